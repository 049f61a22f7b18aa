#include "straighten/methode2.h"

#include <cmath>
#include <exception>
#include <vector>

#include "straighten/passes.h"
#include "straighten/passes_rapides.h"

namespace tavrin {

void rotation_points(magasin_cadre& cadre, etat_geometrie& g) {
    const double theta = stocker(std::atan(static_cast<reel>(g.pente_axe_h)));
    g.sin_rot = stocker(std::sin(static_cast<reel>(theta)));
    g.cos_rot = stocker(std::cos(static_cast<reel>(theta)));
    const double phi = stocker(std::atan(static_cast<reel>(g.pente_axe_v)) + theta);
    g.tan_incl = stocker(std::tan(static_cast<reel>(phi)));
    // Unlike method 1, the centre is not rounded.
    for (int n = 1; n <= 4; ++n) {
        const double dx = stocker(cadre.xp[n] - static_cast<reel>(g.xc));
        const double dy = stocker(cadre.yp[n] - static_cast<reel>(g.yc));
        const double u = stocker(static_cast<reel>(dx) * g.cos_rot + static_cast<reel>(dy) * g.sin_rot);
        const double v = stocker(-static_cast<reel>(dx) * g.sin_rot + static_cast<reel>(dy) * g.cos_rot);
        cadre.xp[n] = arrondir32(static_cast<reel>(u) - static_cast<reel>(v) * g.tan_incl);
        cadre.yp[n] = arrondir32(v);
    }
}

void perspective_points(magasin_cadre& cadre, etat_geometrie& g, journal_trace& j) {
    // Vertical step.
    cotes_coins(cadre, g);
    {
        const reel bh = g.bh, bb = g.bb;
        const double d = stocker((bh - bb) / 2);
        g.xc1 = stocker(diviser(bh - bb, bh + bb) * d);
        g.yc1 = stocker(diviser(2 * bb * bh, bh + bb));
        g.lg01 = stocker(static_cast<reel>(g.bd) - g.bg);
        g.pente_lg = stocker(static_cast<reel>(g.ad) - g.ag);
    }
    for (int n = 1; n <= 4; ++n) {
        const reel x = cadre.xp[n], y = cadre.yp[n];
        const double yp = stocker(diviser(y * g.xc1, static_cast<reel>(g.yc1) - y));
        const double s = stocker(diviser(g.pente_lg, g.lg01) * y + 1);
        const double xp = stocker(diviser(x, s));
        cadre.xp[n] = arrondir32(xp);
        cadre.yp[n] = arrondir32(yp);
    }
    lister_points(cadre, j);

    // Horizontal step.
    cotes_coins(cadre, g);
    {
        const reel bd = g.bd, bg = g.bg;
        const double d = stocker(-(bd - bg) / 2);
        g.xc2 = stocker(diviser(bd - bg, bd + bg) * d);
        g.yc2 = stocker(diviser(2 * bg * bd, bd + bg));
        g.ht01 = stocker(static_cast<reel>(g.bh) - g.bb);
        g.pente_ht = stocker(static_cast<reel>(g.ah) - g.ab);
    }
    // x through the exact inverse of the column mapping of source_methode2,
    // so that it is the straightened position relative to the centre.
    for (int n = 1; n <= 4; ++n) {
        const std::int32_t x = cadre.xp[n];
        const reel y = cadre.yp[n];
        const double s = stocker(diviser(g.pente_ht, g.ht01) * x + 1);
        const std::int32_t yp = arrondir32(diviser(y, s));
        const std::int32_t xp = arrondir32(x_apres_horizontale(x, g.xc2, g.yc2));
        cadre.xp[n] = xp;
        cadre.yp[n] = yp;
    }
}

namespace {

// The one pass, described once (passes.h): rows in order, sampled rows up to
// H. What depends on a column alone is computed once per column before the
// first pixel, each part's failure kept to be raised where the per-pixel
// mapping raises it: at that column's pixel of the first row, in the order
// x0, y0, the column's part, the rest.
struct description_methode2 {
    static constexpr int source = source_image, cible = source_travail1;
    static constexpr ordre_passe ordre = ordre_passe::lignes;
    static constexpr bornes regle = bornes::ligne_blanche;

    struct colonne {
        colonne_methode2 c{};
        double x0 = 0;
        std::exception_ptr echec_x0, echec;
    };

    description_methode2(const etat_geometrie& geo, std::int32_t largeur) : g(geo), larg(largeur) {}

    const etat_geometrie& g;
    std::int32_t larg;
    std::vector<colonne> colonnes;

    void preparer() {
        colonnes.resize(static_cast<std::size_t>(larg));
        for (std::int32_t col = 0; col < larg; ++col) {
            colonne& k = colonnes[static_cast<std::size_t>(col)];
            try {
                k.x0 = x0_methode2(g, col);
            } catch (...) {
                k.echec_x0 = std::current_exception();
                continue;
            }
            try {
                k.c = colonne_source_methode2(g, k.x0);
            } catch (...) {
                k.echec = std::current_exception();
            }
        }
    }

    // The row's y0 at its first pixel, after that pixel's x0; the same at
    // every column.
    auto ligne(std::int32_t row) const {
        if (colonnes[0].echec_x0) std::rethrow_exception(colonnes[0].echec_x0);
        return [this, y0 = y0_methode2(g, row)](std::int32_t col, position_source& p) {
            const colonne& k = colonnes[static_cast<std::size_t>(col)];
            if (k.echec_x0) std::rethrow_exception(k.echec_x0);
            if (k.echec) std::rethrow_exception(k.echec);
            p = source_methode2_reste(g, y0, k.c);
            return true;
        };
    }
};

}  // namespace

void boucle_methode2(jeu_images& images, const etat_geometrie& g) {
    description_methode2 d{g, images.larg_img};
    passe_litterale(images, d);
}

void boucle_methode2_rapide(jeu_images& images, const etat_geometrie& g, const reglages_boucle& r) {
    description_methode2 d{g, images.larg_img};
    lancer_passe(images, d, r, {0, 1});
}

}  // namespace tavrin
