#include "straighten/methode1.h"

#include <algorithm>
#include <cmath>

#include "straighten/passes.h"
#include "straighten/passes_rapides.h"

namespace tavrin {

namespace {

// Angles are written in degrees through the decimal 3.1416, not pi: the
// extended value nearest to 3.1416, the division before the product, and the
// extended result formatted as it is (a copy rounded to double would change
// the fifteenth digit).
inline constexpr reel pi_approche = 3.1416L;

std::string degres(double angle, const journal_trace& j) { return j.reel_(static_cast<reel>(angle) / pi_approche * 180); }

// The five lines that precede passes 2 and 3.
void tracer_passe(const magasin_cadre& cadre, double d, const etat_geometrie& g, journal_trace& j) {
    j.ajouter("xp[1]:" + j.reel_(cadre.xp[1]));
    j.ajouter("yp[1]:" + j.reel_(cadre.yp[1]));
    j.ajouter("d:" + j.reel_(d));
    j.ajouter("bh:" + j.reel_(g.bh));
    j.ajouter("bb:" + j.reel_(g.bb));
}

// The three passes, described once (passes.h). Bounds strict at the upper
// ends.

// Pass 1: rows, what depends on the row alone first, as at the row's first
// pixel.
struct description_inclinaison {
    static constexpr int source = source_image, cible = source_travail1;
    static constexpr ordre_passe ordre = ordre_passe::lignes;
    static constexpr bornes regle = bornes::strictes;
    const constantes_inclinaison& k;
    std::int32_t larg;
    auto ligne(std::int32_t i) const {
        return [this, l = ligne_source_inclinaison(k, i)](std::int32_t j, position_source& p) {
            return source_inclinaison_ligne(k, l, larg, j, p);
        };
    }
};

// Pass 2: rows, the row's mapping once per row.
struct description_verticale {
    static constexpr int source = source_travail1, cible = source_travail2;
    static constexpr ordre_passe ordre = ordre_passe::lignes;
    static constexpr bornes regle = bornes::strictes;
    const constantes_verticales& k;
    auto ligne(std::int32_t i) const {
        return [this, l = ligne_perspective_verticale(k, i)](std::int32_t j, position_source& p) {
            p = source_perspective_verticale(k, l, j);
            return true;
        };
    }
};

// Pass 3: column by column, the column's mapping once per column; a failure
// at a column's mapping leaves the columns before it written and none after.
struct description_horizontale {
    static constexpr int source = source_travail2, cible = source_image;
    static constexpr ordre_passe ordre = ordre_passe::colonnes;
    static constexpr bornes regle = bornes::strictes;
    const constantes_horizontales& k;
    auto ligne(std::int32_t j) const {
        return [this, c = colonne_perspective_horizontale(k, j)](std::int32_t i, position_source& p) {
            p = source_perspective_horizontale(k, c, i);
            return true;
        };
    }
};

}  // namespace

void passe_inclinaison(jeu_images& images, const constantes_inclinaison& k) {
    description_inclinaison d{k, images.larg_img};
    passe_litterale(images, d);
}

void passe_verticale(jeu_images& images, const constantes_verticales& k) {
    description_verticale d{k};
    passe_litterale(images, d);
}

void passe_horizontale(jeu_images& images, const constantes_horizontales& k) {
    description_horizontale d{k};
    passe_litterale(images, d);
}

void passe_inclinaison_rapide(jeu_images& images, const constantes_inclinaison& k, const reglages_boucle& r) {
    description_inclinaison d{k, images.larg_img};
    lancer_passe(images, d, r, {0, 3});
}

void passe_verticale_rapide(jeu_images& images, const constantes_verticales& k, const reglages_boucle& r) {
    description_verticale d{k};
    lancer_passe(images, d, r, {1, 3});
}

void passe_horizontale_rapide(jeu_images& images, const constantes_horizontales& k, const reglages_boucle& r) {
    description_horizontale d{k};
    lancer_passe(images, d, r, {2, 3});
}

void rotation_inclinaison(magasin_cadre& cadre, jeu_images& images, const etat_geometrie& g, journal_trace& j,
                          const reglages_boucle& r) {
    constantes_inclinaison k;
    const double theta = stocker(std::atan(static_cast<reel>(g.pente_axe_h)));
    k.s = stocker(std::sin(static_cast<reel>(theta)));
    k.c = stocker(std::cos(static_cast<reel>(theta)));
    k.xr = arrondir32(g.xc);
    k.yr = arrondir32(g.yc);
    const double phi = stocker(std::atan(static_cast<reel>(g.pente_axe_v)) + theta);
    k.t = stocker(std::tan(static_cast<reel>(phi)));
    j.ajouter(degres(theta, j));
    j.ajouter(degres(phi, j));

    passe_inclinaison_rapide(images, k, r);

    // The corners in travail1, relative to (xr, yr): the inverse of the
    // pass's mapping. They are not shifted back by (xr, yr).
    for (int n = 1; n <= 4; ++n) {
        const reel dx = difference32(cadre.xp[n], k.xr);
        const reel dy = difference32(cadre.yp[n], k.yr);
        const double u = stocker(dx * k.c + dy * k.s);
        const double v = stocker(-dx * k.s + dy * k.c);
        cadre.xp[n] = arrondir32(static_cast<reel>(u) - static_cast<reel>(v) * k.t);
        cadre.yp[n] = arrondir32(v);
    }
}

void correction_perspective(magasin_cadre& cadre, jeu_images& images, etat_geometrie& g, journal_trace& j,
                            const reglages_boucle& r) {
    // Vertical pass: the top and bottom sides cut the centre column at bh
    // and bb; rows are remapped so that they come at +d and -d.
    cotes_coins(cadre, g);
    {
        const reel bh = g.bh, bb = g.bb;
        const double d = stocker((bh - bb) / 2);
        constantes_verticales k;
        k.xc = g.xc;
        k.yc = g.yc;
        k.xc1 = stocker(diviser(bh - bb, bh + bb) * d);
        k.yc1 = stocker(diviser(2 * bb * bh, bh + bb));
        k.lg01 = stocker(static_cast<reel>(g.bd) - g.bg);
        k.ad = g.ad;
        k.ag = g.ag;
        tracer_passe(cadre, d, g, j);

        passe_verticale_rapide(images, k, r);

        // Corners: the inverse of the row mapping with its sign reversed (y
        // now points up), and of the column scaling at that row.
        for (int n = 1; n <= 4; ++n) {
            const reel x = cadre.xp[n], y = cadre.yp[n];
            const double yp = stocker(diviser(y * k.xc1, static_cast<reel>(k.yc1) - y));
            const double s2 = stocker(diviser(static_cast<reel>(k.ad) - k.ag, k.lg01) * y + 1);
            const double xp = stocker(diviser(x, s2));
            cadre.xp[n] = arrondir32(xp);
            cadre.yp[n] = arrondir32(yp);
        }
        lister_points(cadre, j);
    }

    // Horizontal pass: the same with rows and columns exchanged, from the
    // corners the vertical pass left.
    cotes_coins(cadre, g);
    const reel bd = g.bd, bg = g.bg;
    const double d = stocker(-(bd - bg) / 2);
    constantes_horizontales k;
    k.xc = g.xc;
    k.yc = g.yc;
    k.xc2 = stocker(diviser(bd - bg, bd + bg) * d);
    k.yc2 = stocker(diviser(2 * bg * bd, bd + bg));
    k.ht01 = stocker(static_cast<reel>(g.bh) - g.bb);
    k.ah = g.ah;
    k.ab = g.ab;
    tracer_passe(cadre, d, g, j);

    passe_horizontale_rapide(images, k, r);

    // Corners: y through the column's scale; x through the exact inverse of
    // the column mapping, so that it is the straightened position relative
    // to the centre (the crop uses it as the frame's left and right edges).
    for (int n = 1; n <= 4; ++n) {
        const std::int32_t x = cadre.xp[n];
        const reel y = cadre.yp[n];
        const double s3 = stocker(diviser(static_cast<reel>(k.ah) - k.ab, k.ht01) * x + 1);
        const std::int32_t yp = arrondir32(diviser(y, s3));
        const std::int32_t xp = arrondir32(x_apres_horizontale(x, k.xc2, k.yc2));
        cadre.xp[n] = xp;
        cadre.yp[n] = yp;
    }
}

}  // namespace tavrin
