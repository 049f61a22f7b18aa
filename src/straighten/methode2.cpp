#include "straighten/methode2.h"

#include <cmath>
#include <exception>
#include <vector>

#include "raster/echantillonneur.h"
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

void redresser_pixel(jeu_images& images, const etat_geometrie& g, std::int32_t col, std::int32_t row) {
    const position_source p = source_methode2(g, col, row);
    if (p.xs >= 0 && p.xs <= static_cast<double>(images.larg_img - 1) && p.ys >= 0 &&
        p.ys <= static_cast<double>(images.haut_img))
        poser_pixel(ligne_ecriture(images, source_travail1, row), col,
                    echantillon_bicubique(images, source_image, p.ys, p.xs));
}

void boucle_methode2(jeu_images& images, const etat_geometrie& g) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;
    verifier_source(images, source_image);
    verifier_source(images, source_travail1);
    for (std::int32_t row = 0; row < haut; ++row)
        for (std::int32_t col = 0; col < larg; ++col) redresser_pixel(images, g, col, row);
}

void boucle_methode2_rapide(jeu_images& images, const etat_geometrie& g, const reglages_boucle& r) {
    if (passes_litterales(r)) return boucle_methode2(images, g);
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;
    verifier_source(images, source_image);
    verifier_source(images, source_travail1);
    // What depends on the column alone, once per column, with the failure
    // of each part kept to be raised where the literal loop raises it: at
    // that column's pixel of the first row that reaches it.
    struct colonne {
        colonne_methode2 c{};
        double x0 = 0;
        std::exception_ptr echec_x0, echec;
    };
    std::vector<colonne> colonnes(static_cast<std::size_t>(larg));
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
    executer_passe(images, source_image, haut, static_cast<std::size_t>(larg),
                   [&](std::int32_t row, tampon_passe& t) {
                       std::uint8_t* ligne = ligne_ecriture(images, source_travail1, row);
                       double y0 = 0;
                       for (std::int32_t col = 0; col < larg; ++col) {
                           // As redresser_pixel: x0, y0, the column's part, the rest.
                           const colonne& k = colonnes[static_cast<std::size_t>(col)];
                           if (k.echec_x0) std::rethrow_exception(k.echec_x0);
                           if (col == 0) y0 = y0_methode2(g, row);  // the row's, the same at every column
                           if (k.echec) std::rethrow_exception(k.echec);
                           const position_source p = source_methode2_reste(g, y0, k.c);
                           if (p.xs >= 0 && p.xs <= static_cast<double>(larg - 1) && p.ys >= 0 &&
                               p.ys <= static_cast<double>(haut))
                               t.poser(ligne + 4 * static_cast<std::size_t>(col), p.ys, p.xs);
                       }
                   },
                   r, {0, 1});
}

}  // namespace tavrin
