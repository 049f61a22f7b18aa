#include "straighten/methode1.h"

#include <algorithm>
#include <cmath>

#include "raster/echantillonneur.h"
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

// Bounds of the passes of this method: strict at the upper ends.
inline bool dans_image(const position_source& p, std::int32_t larg, std::int32_t haut) {
    return p.xs >= 0 && p.xs < static_cast<double>(larg - 1) && p.ys >= 0 && p.ys < static_cast<double>(haut - 1);
}

// The five lines that precede passes 2 and 3.
void tracer_passe(const magasin_cadre& cadre, double d, const etat_geometrie& g, journal_trace& j) {
    j.ajouter("xp[1]:" + j.reel_(cadre.xp[1]));
    j.ajouter("yp[1]:" + j.reel_(cadre.yp[1]));
    j.ajouter("d:" + j.reel_(d));
    j.ajouter("bh:" + j.reel_(g.bh));
    j.ajouter("bb:" + j.reel_(g.bb));
}

}  // namespace

void passe_inclinaison(jeu_images& images, const constantes_inclinaison& k) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    passe_par_lignes(images, source_image, source_travail1, [&](std::int32_t i) {
        return [&, i](std::int32_t jc, position_source& p) {
            return source_inclinaison(k, larg, i, jc, p) && dans_image(p, larg, haut);
        };
    });
}

void passe_verticale(jeu_images& images, const constantes_verticales& k) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    passe_par_lignes(images, source_travail1, source_travail2, [&](std::int32_t i) {
        // The row mapping once per row: the same values as per pixel.
        return [&, l = ligne_perspective_verticale(k, i)](std::int32_t jc, position_source& p) {
            p = source_perspective_verticale(k, l, jc);
            return dans_image(p, larg, haut);
        };
    });
}

void passe_horizontale(jeu_images& images, const constantes_horizontales& k) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;
    verifier_source(images, source_travail2);
    verifier_source(images, source_image);
    // Column by column: a failure at a column's mapping leaves the columns
    // before it written and none after.
    for (std::int32_t jc = 0; jc < larg; ++jc) {
        const colonne_horizontale c = colonne_perspective_horizontale(k, jc);
        for (std::int32_t i = 0; i < haut; ++i) {
            const position_source p = source_perspective_horizontale(k, c, i);
            if (dans_image(p, larg, haut))
                poser_pixel(ligne_ecriture(images, source_image, i), jc,
                            echantillon_bicubique(images, source_travail2, p.ys, p.xs));
        }
    }
}

// Columns per unit of the fast column pass: a cache line of each output row.
inline constexpr std::int32_t colonnes_par_unite = 16;

void passe_inclinaison_rapide(jeu_images& images, const constantes_inclinaison& k, const reglages_boucle& r) {
    if (passes_litterales(r)) return passe_inclinaison(images, k);
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;
    verifier_source(images, source_image);
    verifier_source(images, source_travail1);
    executer_passe(images, source_image, haut, static_cast<std::size_t>(larg),
                   [&](std::int32_t i, tampon_passe& t) {
                       std::uint8_t* ligne = ligne_ecriture(images, source_travail1, i);
                       // The row's part first, as at the literal's first pixel.
                       const ligne_inclinaison l = ligne_source_inclinaison(k, i);
                       for (std::int32_t jc = 0; jc < larg; ++jc) {
                           position_source p;
                           if (!source_inclinaison_ligne(k, l, larg, jc, p)) continue;
                           if (dans_image(p, larg, haut)) t.poser(ligne + 4 * static_cast<std::size_t>(jc), p.ys, p.xs);
                       }
                   },
                   r, {0, 3});
}

void passe_verticale_rapide(jeu_images& images, const constantes_verticales& k, const reglages_boucle& r) {
    if (passes_litterales(r)) return passe_verticale(images, k);
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;
    verifier_source(images, source_travail1);
    verifier_source(images, source_travail2);
    executer_passe(images, source_travail1, haut, static_cast<std::size_t>(larg),
                   [&](std::int32_t i, tampon_passe& t) {
                       const ligne_verticale l = ligne_perspective_verticale(k, i);
                       std::uint8_t* ligne = ligne_ecriture(images, source_travail2, i);
                       for (std::int32_t jc = 0; jc < larg; ++jc) {
                           const position_source p = source_perspective_verticale(k, l, jc);
                           if (dans_image(p, larg, haut)) t.poser(ligne + 4 * static_cast<std::size_t>(jc), p.ys, p.xs);
                       }
                   },
                   r, {1, 3});
}

void passe_horizontale_rapide(jeu_images& images, const constantes_horizontales& k, const reglages_boucle& r) {
    if (passes_litterales(r)) return passe_horizontale(images, k);
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;
    verifier_source(images, source_travail2);
    verifier_source(images, source_image);
    // Units of consecutive columns, each column in full before the next, as
    // the literal loop goes.
    const std::int32_t nb_unites = (larg + colonnes_par_unite - 1) / colonnes_par_unite;
    executer_passe(images, source_travail2, nb_unites,
                   static_cast<std::size_t>(colonnes_par_unite) * static_cast<std::size_t>(haut),
                   [&](std::int32_t u, tampon_passe& t) {
                       const std::int32_t debut = u * colonnes_par_unite;
                       const std::int32_t fin = std::min(larg, debut + colonnes_par_unite);
                       for (std::int32_t jc = debut; jc < fin; ++jc) {
                           const colonne_horizontale c = colonne_perspective_horizontale(k, jc);
                           for (std::int32_t i = 0; i < haut; ++i) {
                               const position_source p = source_perspective_horizontale(k, c, i);
                               if (dans_image(p, larg, haut))
                                   t.poser(ligne_ecriture(images, source_image, i) + 4 * static_cast<std::size_t>(jc),
                                           p.ys, p.xs);
                           }
                       }
                   },
                   r, {2, 3});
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
