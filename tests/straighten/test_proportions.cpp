#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "frame/cadre.h"
#include "raster/noyau_bicubique.h"
#include "shell/commandes.h"
#include "straighten/proportions.h"
#include "support/camera.h"
#include "support/jeu_memoire.h"
#include "support/jeux_simd.h"

using namespace tavrin;
using test::photo_feuille;
using test::vue_feuille;

namespace {

coins_cadre coins_arrondis(const photo_feuille& p) {
    coins_cadre q;
    const auto e = test::coins_entiers(p.coins());
    for (std::size_t k = 0; k < 4; ++k) q[k] = {static_cast<double>(e[k][0]), static_cast<double>(e[k][1])};
    return q;
}

void installer_coins(magasin_cadre& c, const coins_cadre& q) {
    for (int k = 0; k < 4; ++k) {
        c.xp[k + 1] = static_cast<std::int32_t>(q[static_cast<std::size_t>(k)].x);
        c.yp[k + 1] = static_cast<std::int32_t>(q[static_cast<std::size_t>(k)].y);
    }
    c.xp[5] = c.xp[1];
    c.yp[5] = c.yp[1];
    c.nb_points = 5;
}

std::uint32_t rgb(const raster& r, std::int32_t x, std::int32_t y) {
    std::uint32_t v;
    std::memcpy(&v, r.ligne(y) + 4 * x, 4);
    return v & 0xFFFFFF;
}

// Every pixel different and none white: blue = x, green = y, red = 64 + (x + y) % 128.
raster degrade(std::int32_t larg, std::int32_t haut) {
    raster r;
    r.redimensionner(larg, haut);
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg; ++x) {
            const std::uint32_t v = static_cast<std::uint32_t>(64 + (x + y) % 128) << 16 |
                                    static_cast<std::uint32_t>(y & 0xFF) << 8 | static_cast<std::uint32_t>(x & 0xFF);
            std::memcpy(r.ligne(y) + 4 * x, &v, 4);
        }
    return r;
}

double ecart_relatif(double a, double b) { return std::fabs(a / b - 1); }

// Views of sheets of every shape, lens and tilt used below.
const vue_feuille vues[] = {
    {1600, 1200, 210.0 / 297.0, 35, 40, 0, 5, 0, 0, 0.6},
    {1600, 1200, 297.0 / 210.0, 24, 50, 20, -10, 0, 0, 0.6},
    {1600, 1200, 1.0, 50, 30, 25, 15, 0.1, -0.1, 0.6},
    {1600, 1200, 16.0 / 9.0, 85, 25, -30, 0, 0, 0, 0.6},
    {1200, 1600, 3.0 / 4.0, 28, 55, 10, -20, 0, 0, 0.6},
    {1600, 1200, 210.0 / 297.0, 70, 45, 35, 30, 0, 0, 0.6},
};

}  // namespace

TEST(Proportions, RapportDansLeDemiPourCentAvecLaBonneFocale) {
    for (const vue_feuille& v : vues) {
        SCOPED_TRACE(::testing::Message() << v.rapport << " " << v.focale_mm << " mm " << v.inclinaison << "/"
                                          << v.panoramique << "/" << v.roulis);
        const photo_feuille p(v);
        const coins_cadre q = coins_arrondis(p);
        verifier_cadre_proportions(q);
        demande_proportions d;
        d.focale_mm = v.focale_mm;
        const estimation_proportions e = estimer_proportions(q, v.larg, v.haut, d);
        EXPECT_EQ(e.origine, origine_focale::option);
        EXPECT_NEAR(e.focale_mm, v.focale_mm, 1e-9);
        EXPECT_LT(ecart_relatif(e.rapport, v.rapport), 0.005) << e.rapport;
        // The same focal length read from the file, in pixels.
        demande_proportions df;
        df.focale_fichier_px = p.focale_px();
        const estimation_proportions ef = estimer_proportions(q, v.larg, v.haut, df);
        EXPECT_EQ(ef.origine, origine_focale::fichier);
        EXPECT_NEAR(ef.rapport, e.rapport, 1e-12);
    }
}

TEST(Proportions, FocaleEstimeeQuandLaVueEstBienConditionnee) {
    // With the exact corners the model finds the focal length itself.
    for (const vue_feuille& v : vues) {
        const photo_feuille p(v);
        coins_cadre exacts;
        for (std::size_t k = 0; k < 4; ++k) exacts[k] = {p.coins()[k].x, p.coins()[k].y};
        const std::optional<double> f = focale_du_modele(modele_du_cadre(exacts, v.larg, v.haut));
        ASSERT_TRUE(f.has_value());
        EXPECT_LT(ecart_relatif(*f, p.focale_px()), 1e-6);
        EXPECT_LT(ecart_relatif(rapport_du_modele(modele_du_cadre(exacts, v.larg, v.haut), *f), v.rapport), 1e-9);
    }
    // With whole-pixel corners: strong perspective is well conditioned, and
    // then within 1 %; a mild one is not, and falls back on the default.
    int estimees = 0;
    for (const vue_feuille& v : vues) {
        SCOPED_TRACE(::testing::Message() << v.rapport << " " << v.focale_mm << " mm " << v.inclinaison);
        const photo_feuille p(v);
        const coins_cadre q = coins_arrondis(p);
        const estimation_proportions e = estimer_proportions(q, v.larg, v.haut, {});
        if (estimation_bien_conditionnee(q, v.larg, v.haut)) {
            ++estimees;
            EXPECT_EQ(e.origine, origine_focale::estimee);
            EXPECT_LT(ecart_relatif(e.rapport, v.rapport), 0.01) << e.rapport;
            EXPECT_GE(e.focale_mm, focale_estimee_min_mm);
            EXPECT_LE(e.focale_mm, focale_estimee_max_mm);
        } else {
            EXPECT_EQ(e.origine, origine_focale::defaut);
            EXPECT_NEAR(e.focale_mm, focale_defaut_mm, 1e-9);
        }
    }
    EXPECT_GE(estimees, 3);
    // A sheet tilted about its horizontal axis alone: its top and bottom
    // edges stay parallel, the corners cannot tell the focal length.
    const vue_feuille bascule{1600, 1200, 210.0 / 297.0, 50, 10, 0, 0, 0, 0, 0.6};
    EXPECT_FALSE(estimation_bien_conditionnee(coins_arrondis(photo_feuille(bascule)), 1600, 1200));
}

TEST(Proportions, VueDeFaceEtCotesParallelesSansFocale) {
    struct cas {
        const char* nom;
        coins_cadre q;
        bool affine;
        double rapport;  // expected, 0: not checked
    };
    const cas table[] = {
        {"de face", {{{400, 300}, {1100, 300}, {1100, 800}, {400, 800}}}, true, 1.4},
        {"parallélogramme", {{{400, 300}, {1000, 350}, {1100, 850}, {500, 800}}}, true, 0},
        {"cadre de toute l'image", {{{0, 0}, {1599, 0}, {1599, 1199}, {0, 1199}}}, true, 1599.0 / 1199.0},
        {"petit cadre", {{{800, 600}, {802, 600}, {802, 601}, {800, 601}}}, true, 2},
        {"haut et bas parallèles", {{{500, 300}, {1100, 300}, {1300, 900}, {300, 900}}}, false, 0},
        {"côtés presque parallèles", {{{400, 300}, {1100, 300}, {1101, 800}, {400, 801}}}, false, 0},
    };
    for (const cas& c : table) {
        SCOPED_TRACE(c.nom);
        ASSERT_NO_THROW(verifier_cadre_proportions(c.q));
        const estimation_proportions e = estimer_proportions(c.q, 1600, 1200, {});
        EXPECT_EQ(modele_du_cadre(c.q, 1600, 1200).affine, c.affine);
        EXPECT_TRUE(std::isfinite(e.rapport) && e.rapport > 0);
        if (c.affine) {
            EXPECT_EQ(e.origine, origine_focale::aucune);
            EXPECT_TRUE(e.affine);
        }
        if (c.rapport > 0) {
            EXPECT_NEAR(e.rapport, c.rapport, 1e-12);
        }
        for (bool recadrer : {false, true}) {
            const plan_proportions plan = planifier_proportions(c.q, 1600, 1200, e.rapport, recadrer);
            EXPECT_GE(plan.larg, 1);
            EXPECT_GE(plan.haut, 1);
            for (double v : {plan.h.a, plan.h.b, plan.h.c, plan.h.d, plan.h.e, plan.h.f, plan.h.g, plan.h.h, plan.h.k})
                EXPECT_TRUE(std::isfinite(v));
        }
    }
    // The square-on photo has a known ratio through the whole command.
    const vue_feuille face{1600, 1200, 210.0 / 297.0, 35, 0, 0, 0, 0, 0, 0.6};
    const photo_feuille p(face);
    etat_tavrin e;
    test::installer_image(e.images, p.rendre());
    installer_coins(e.cadre, coins_arrondis(p));
    demande_proportions d;
    d.recadrer = true;
    ASSERT_TRUE(redresser_proportions(e, d));
    EXPECT_LT(ecart_relatif(static_cast<double>(e.images.image2().largeur()) / e.images.image2().hauteur(), face.rapport),
              0.005);
}

TEST(Proportions, LesCoinsDuCadreArriventAuxCoinsDuRectangle) {
    // The map sends the rectangle's corners (pixel edges) onto P1..P4, the
    // first at the top left, whatever way the frame turns.
    const coins_cadre cadres[] = {
        {{{300, 200}, {1200, 260}, {1150, 1000}, {250, 900}}},
        {{{1150, 1000}, {250, 900}, {300, 200}, {1200, 260}}},  // the sheet seen upside down
        {{{300, 200}, {250, 900}, {1150, 1000}, {1200, 260}}},  // counter-clockwise: seen from behind
    };
    for (const coins_cadre& q : cadres) {
        for (bool recadrer : {false, true}) {
            const plan_proportions plan = planifier_proportions(q, 1600, 1200, 0.8, recadrer);
            const double coin_x[4] = {plan.x0, plan.x1, plan.x1, plan.x0};
            const double coin_y[4] = {plan.y0, plan.y0, plan.y1, plan.y1};
            for (std::size_t k = 0; k < 4; ++k) {
                const homographie& m = plan.h;
                // Pixel (i, j) has its centre at (j + 1/2, i + 1/2).
                const double j = coin_x[k] - 0.5, i = coin_y[k] - 0.5;
                const double w = m.g * j + m.h * i + m.k;
                EXPECT_GT(w, 0);
                EXPECT_NEAR((m.a * j + m.b * i + m.c) / w, q[k].x, 1e-6) << k;
                EXPECT_NEAR((m.d * j + m.e * i + m.f) / w, q[k].y, 1e-6) << k;
            }
            EXPECT_NEAR((plan.x1 - plan.x0) / (plan.y1 - plan.y0), recadrer ? static_cast<double>(plan.larg) / plan.haut : 0.8,
                        1e-9);
        }
    }
}

TEST(Proportions, TailleDuResultat) {
    // Without cropping: the picture's size, the rectangle centred and
    // filling 80 % of the tighter dimension; a frame already larger keeps
    // its size, made smaller only to fit. Cropped: the longest side of the
    // frame becomes the longer side.
    const coins_cadre petit{{{700, 500}, {900, 500}, {900, 600}, {700, 600}}};
    plan_proportions p = planifier_proportions(petit, 1600, 1200, 0.5, false);
    EXPECT_EQ(p.larg, 1600);
    EXPECT_EQ(p.haut, 1200);
    EXPECT_DOUBLE_EQ(p.y1 - p.y0, 960);
    EXPECT_DOUBLE_EQ(p.x1 - p.x0, 480);
    EXPECT_DOUBLE_EQ(p.x0 + p.x1, 1600);
    EXPECT_DOUBLE_EQ(p.y0 + p.y1, 1200);
    p = planifier_proportions(petit, 1600, 1200, 2.0, true);
    EXPECT_EQ(p.larg, 200);
    EXPECT_EQ(p.haut, 100);
    p = planifier_proportions(petit, 1600, 1200, 0.7071, true);
    EXPECT_EQ(p.larg, 141);
    EXPECT_EQ(p.haut, 200);

    const coins_cadre grand{{{100, 100}, {1450, 100}, {1450, 1000}, {100, 1000}}};  // 1350 x 900
    p = planifier_proportions(grand, 1600, 1200, 1.5, false);
    EXPECT_DOUBLE_EQ(p.x1 - p.x0, 1350);
    EXPECT_DOUBLE_EQ(p.y1 - p.y0, 900);
    p = planifier_proportions(grand, 1600, 1200, 1.0, false);  // 1350 x 1350: shrunk to fit
    EXPECT_DOUBLE_EQ(p.x1 - p.x0, 1200);
    EXPECT_DOUBLE_EQ(p.y1 - p.y0, 1200);
}

TEST(Proportions, RapportImposeExactementEtJournal) {
    const vue_feuille v{1600, 1200, 210.0 / 297.0, 35, 40, 10, 5, 0, 0, 0.6};
    const photo_feuille p(v);
    const coins_cadre q = coins_arrondis(p);
    struct cas {
        demande_proportions d;
        std::vector<std::string> lignes;  // after the four corner lines
    };
    demande_proportions impose;
    impose.rapport = 0.5;
    impose.focale_mm = 50;  // a ratio given wins over a focal length
    demande_proportions option;
    option.focale_mm = 35;
    demande_proportions fichier;
    fichier.focale_fichier_px = 2000;
    demande_proportions rien;
    const cas table[] = {
        {impose, {"rapport=0,5 (imposé)"}},
        {option, {"focale=35 mm, 1617,75 px (option)", "rapport=" + format_reel(estimer_proportions(q, 1600, 1200, option).rapport, ',') + " (modèle)"}},
        {fichier, {"focale=43,27 mm, 2000 px (fichier)", "rapport=" + format_reel(estimer_proportions(q, 1600, 1200, fichier).rapport, ',') + " (modèle)"}},
    };
    for (const cas& c : table) {
        etat_tavrin e;
        e.journal.separateur = ',';
        test::installer_image(e.images, degrade(1600, 1200));
        installer_coins(e.cadre, q);
        demande_proportions d = c.d;
        d.recadrer = true;
        ASSERT_TRUE(redresser_proportions(e, d));
        ASSERT_EQ(e.journal.taille(), 5 + c.lignes.size());
        EXPECT_EQ(std::vector<std::string>(e.journal.lignes.begin() + 5, e.journal.lignes.end()), c.lignes);
        if (c.d.rapport > 0) {
            // The longer side is the frame's longest side, the other one
            // follows the ratio given.
            const raster& r = e.images.image2();
            EXPECT_EQ(r.largeur(), std::lround(r.hauteur() * 0.5));
        }
    }
    // Nothing known (top and bottom edges parallel): the default focal
    // length and a warning.
    const vue_feuille faible{1600, 1200, 210.0 / 297.0, 50, 10, 0, 0, 0, 0, 0.6};
    etat_tavrin e;
    test::installer_image(e.images, degrade(1600, 1200));
    installer_coins(e.cadre, coins_arrondis(photo_feuille(faible)));
    ASSERT_TRUE(redresser_proportions(e, rien));
    ASSERT_EQ(e.journal.taille(), 8u);
    EXPECT_EQ(e.journal.lignes[5].rfind("focale=28 mm, ", 0), 0u) << e.journal.lignes[5];
    EXPECT_NE(e.journal.lignes[5].find(" px (défaut)"), std::string::npos);
    EXPECT_EQ(e.journal.lignes[7], "proportions incertaines : focale inconnue");
}

TEST(Proportions, FeuilleRedresseeALEndroitEtAuxBonnesProportions) {
    // Rendered photos; the sheet is black with a red mark near its top-left
    // corner. Cropped to the rectangle with the right focal length, the
    // result is the sheet alone: black to its four corners, the mark in the
    // top-left quarter, the shape within 0.5 % of the sheet's.
    const vue_feuille table[] = {
        {800, 600, 210.0 / 297.0, 35, 45, 15, 10, 0, 0, 0.6},
        {800, 600, 297.0 / 210.0, 28, 35, -20, 170, 0, 0, 0.6},  // the sheet upside down in the photo
        {600, 800, 1.0, 50, 50, 0, -95, 0, 0, 0.6},              // on its side
    };
    for (const vue_feuille& v : table) {
        SCOPED_TRACE(v.roulis);
        const photo_feuille p(v);
        etat_tavrin e;
        test::installer_image(e.images, p.rendre());
        installer_coins(e.cadre, coins_arrondis(p));
        demande_proportions d;
        d.focale_mm = v.focale_mm;
        d.recadrer = true;
        ASSERT_TRUE(redresser_proportions(e, d));
        const raster& r = e.images.image2();
        EXPECT_LT(ecart_relatif(static_cast<double>(r.largeur()) / r.hauteur(), v.rapport), 0.005);
        const std::int32_t w = r.largeur(), h = r.hauteur();
        for (auto [x, y] : {std::pair{3, 3}, std::pair{w - 4, 3}, std::pair{w - 4, h - 4}, std::pair{3, h - 4}})
            EXPECT_LT(rgb(r, x, y) & 0xFF, 64) << x << "," << y;  // blue: dark, sheet or mark
        long long sx = 0, sy = 0, n = 0;
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint32_t c = rgb(r, x, y);
                if ((c >> 16) > 200 && (c & 0xFF) < 60) {
                    sx += x;
                    sy += y;
                    ++n;
                }
            }
        ASSERT_GT(n, 0);
        // The mark spans 8 % to 20 % of the sheet in from its top-left corner.
        EXPECT_NEAR(static_cast<double>(sx) / n / w, 0.14, 0.02);
        EXPECT_NEAR(static_cast<double>(sy) / n / h, 0.14, 0.02);
    }
}

TEST(Proportions, FondBlancOuLaCorrespondanceNAtteintPasLaPhoto) {
    // Without cropping the result has the picture's size: the straightened
    // photo where the map reaches it, white where it does not (beyond the
    // picture, or beyond the horizon of a steep view) - nothing of the
    // unstraightened picture.
    const coins_cadre q{{{790, 400}, {810, 400}, {1300, 1000}, {300, 1000}}};
    etat_tavrin e;
    test::installer_image(e.images, degrade(1600, 1200));
    installer_coins(e.cadre, q);
    ASSERT_TRUE(redresser_proportions(e));
    const plan_proportions plan = planifier_proportions(q, 1600, 1200, estimer_proportions(q, 1600, 1200, {}).rapport, false);
    const raster& r = e.images.image2();
    ASSERT_EQ(r.largeur(), 1600);
    ASSERT_EQ(r.hauteur(), 1200);
    int blancs = 0, derriere = 0;
    for (std::int32_t i = 0; i < 1200; ++i)
        for (std::int32_t j = 0; j < 1600; ++j) {
            position_source s;
            const bool atteint = position_proportions(plan.h, 1600, 1200, i, j, s);
            const bool blanc = rgb(r, j, i) == 0xFFFFFF;
            ASSERT_EQ(blanc, !atteint) << i << "," << j;
            blancs += blanc;
            derriere += (plan.h.g * j + plan.h.h * i + plan.h.k) <= 0;
        }
    EXPECT_GT(blancs, 0);
    EXPECT_GT(derriere, 0);  // the top of this steep view lies beyond its horizon
}

namespace {

// The fast pass against the literal one, on one and two threads under each
// instruction set the processor has (jeux_simd.h), its raster filled with
// another value first.
void comparer_partout(const jeu_images& j, const plan_proportions& plan) {
    raster lit, rap;
    lit.redimensionner(plan.larg, plan.haut);
    rap.redimensionner(plan.larg, plan.haut);
    passe_proportions(j, plan, lit);
    for (const test::jeu js : test::jeux_simd) {
        const test::jeu_simd choix(js);
        for (int fils : {1, 2}) {
            reglages_boucle r;
            r.fils = fils;
            std::memset(rap.donnees(), 0x5A, rap.taille_octets());
            passe_proportions_rapide(j, plan, rap, r);
            EXPECT_EQ(std::memcmp(lit.donnees(), rap.donnees(), lit.taille_octets()), 0) << test::nom_jeu(js) << " " << fils;
        }
    }
}

}  // namespace

TEST(Proportions, PasseRapideEtLitteraleMemesOctets) {
    struct cas {
        coins_cadre q;
        bool recadrer;
    };
    const cas table[] = {
        {{{{60, 40}, {250, 55}, {230, 170}, {40, 150}}}, false},
        {{{{60, 40}, {250, 55}, {230, 170}, {40, 150}}}, true},
        {{{{0, 0}, {319, 0}, {319, 199}, {0, 199}}}, false},
        {{{{150, 100}, {152, 100}, {152, 101}, {150, 101}}}, true},
        {{{{100, 80}, {220, 85}, {310, 195}, {10, 190}}}, false},
    };
    for (const cas& c : table) {
        const plan_proportions plan = planifier_proportions(c.q, 320, 200, 0.75, c.recadrer);
        jeu_images j;
        test::installer_image(j, degrade(320, 200));
        comparer_partout(j, plan);
    }
}

TEST(Proportions, PasseRapideMemesOctetsLargeursImpairesDeuxNiveaux) {
    // Odd widths (the last columns of a row after the groups of four and of
    // eight), a tiny picture, strong perspective, and two-level pictures
    // (exact ties in many rows).
    struct cas {
        const char* nom;
        std::int32_t larg, haut;
        coins_cadre q;
    };
    const cas table[] = {
        {"largeur impaire", 323, 201, {{{60, 40}, {250, 55}, {230, 170}, {40, 150}}}},
        {"petite image", 13, 11, {{{2, 2}, {10, 3}, {9, 9}, {3, 8}}}},
        {"perspective forte", 321, 200, {{{150, 60}, {171, 60}, {310, 190}, {10, 190}}}},
    };
    for (const cas& c : table) {
        SCOPED_TRACE(c.nom);
        const plan_proportions plan = planifier_proportions(c.q, c.larg, c.haut, 0.75, false);
        EXPECT_NE(plan.larg % 4, 0);
        jeu_images j;
        raster image;
        image.redimensionner(c.larg, c.haut);
        for (std::int32_t y = 0; y < c.haut; ++y)
            for (std::int32_t x = 0; x < c.larg; ++x)
                for (int k = 0; k < 4; ++k)
                    image.ligne(y)[4 * x + k] = static_cast<std::uint8_t>(((x / 2 + y / 3 + k) % 3 == 0) * 255);
        test::installer_image(j, image);
        comparer_partout(j, plan);
    }
}

// Row by row: every row as the pass writes it, and the source rows below the
// bound a row's preparation gives are never read (they are scrambled after
// the preparation, and the row comes out the same), on frames that reach the
// bottom of the picture, stay away from it, or reach nothing in some rows.
TEST(Proportions, LignesUneAUneMemesOctetsEtBorneDesLignesLues) {
    struct cas {
        const char* nom;
        std::int32_t larg, haut;
        coins_cadre q;
        bool recadrer;
    };
    const cas table[] = {
        {"photo entiere", 323, 201, {{{60, 40}, {250, 55}, {230, 170}, {40, 150}}}, false},
        {"rectangle seul", 323, 201, {{{60, 40}, {250, 55}, {230, 170}, {40, 150}}}, true},
        {"perspective forte", 321, 200, {{{150, 60}, {171, 60}, {310, 190}, {10, 190}}}, false},
        {"jusqu'au bord", 64, 48, {{{0, 0}, {63, 2}, {60, 47}, {1, 45}}}, false},
    };
    for (const cas& c : table) {
        SCOPED_TRACE(c.nom);
        const plan_proportions plan = planifier_proportions(c.q, c.larg, c.haut, 0.75, c.recadrer);
        raster image = degrade(c.larg, c.haut);
        jeu_images j;
        test::installer_image(j, image);
        raster attendu;
        attendu.redimensionner(plan.larg, plan.haut);
        passe_proportions(j, plan, attendu);
        for (const test::jeu js : test::jeux_simd) {
            const test::jeu_simd choix(js);
            bool borne_utile = false;
            const lignes_proportions lignes(j, plan);
            const boucle_en_lignes::tampon_ptr t = lignes.nouveau_tampon();
            statistiques_boucle stats;
            for (std::int32_t i = 0; i < plan.haut; ++i) {
                const std::int32_t borne = lignes.preparer(*t, i, true, nullptr);
                ASSERT_GE(borne, -1);
                ASSERT_LT(borne, c.haut);
                for (std::int32_t y = borne + 1; y < c.haut; ++y)
                    for (std::int32_t x = 0; x < 4 * c.larg; ++x)
                        j.image.ligne(y)[x] = static_cast<std::uint8_t>(x * 31 + y * 17);
                borne_utile = borne_utile || borne + 1 < c.haut;
                std::vector<std::uint8_t> ligne(4 * static_cast<std::size_t>(plan.larg), 0x5A);
                lignes.ecrire(*t, i, ligne.data(), stats);
                ASSERT_EQ(std::memcmp(ligne.data(), attendu.ligne(i), ligne.size()), 0) << "ligne " << i << " " << test::nom_jeu(js);
                for (std::int32_t y = borne + 1; y < c.haut; ++y)
                    std::memcpy(j.image.ligne(y), image.ligne(y), 4 * static_cast<std::size_t>(c.larg));
            }
            EXPECT_TRUE(borne_utile);
        }
    }
}

TEST(Proportions, CadresDegeneresRefusesSansRienChanger) {
    struct cas {
        const char* nom;
        coins_cadre q;
        const char* message;
    };
    const cas table[] = {
        {"trois coins alignés", {{{100, 100}, {200, 100}, {300, 100}, {150, 200}}}, message_coins_alignes},
        {"coins confondus", {{{100, 100}, {100, 100}, {300, 250}, {100, 250}}}, message_coins_alignes},
        {"tous confondus", {{{100, 100}, {100, 100}, {100, 100}, {100, 100}}}, message_coins_alignes},
        {"noeud papillon", {{{100, 100}, {300, 250}, {300, 100}, {100, 250}}}, message_cadre_croise},
        {"coin rentrant", {{{100, 100}, {300, 100}, {180, 150}, {100, 250}}}, message_cadre_croise},
    };
    for (const cas& c : table) {
        SCOPED_TRACE(c.nom);
        etat_tavrin e;
        test::installer_image(e.images, degrade(400, 300));
        installer_coins(e.cadre, c.q);
        const raster avant = e.images.travail1;
        std::string message;
        try {
            redresser_proportions(e);
        } catch (const erreur& x) {
            message = x.message();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(e.journal.taille(), 1u);
        EXPECT_FALSE(e.cadre.redresse);
        EXPECT_FALSE(e.images.image2_separee);
        EXPECT_EQ(std::memcmp(e.images.travail1.donnees(), avant.donnees(), avant.taille_octets()), 0);
    }
    // Without a closed frame: the refusal, nothing else.
    etat_tavrin e;
    test::installer_image(e.images, degrade(400, 300));
    e.cadre.nb_points = 4;
    EXPECT_FALSE(redresser_proportions(e));
    EXPECT_EQ(e.journal.taille(), 1u);
}

TEST(Proportions, Formats) {
    EXPECT_DOUBLE_EQ(*rapport_format("A4"), 210.0 / 297.0);
    EXPECT_DOUBLE_EQ(*rapport_format("A4-paysage"), 297.0 / 210.0);
    EXPECT_DOUBLE_EQ(*rapport_format("lettre"), 8.5 / 11.0);
    EXPECT_DOUBLE_EQ(*rapport_format("lettre-paysage"), 11.0 / 8.5);
    EXPECT_DOUBLE_EQ(*rapport_format("carre"), 1.0);
    EXPECT_FALSE(rapport_format("a4").has_value());
    EXPECT_FALSE(rapport_format("").has_value());
}

TEST(Proportions, RecadrageApresCoupOuDirectMemesOctets) {
    // The crop step after a full-size run makes the same picture as a run
    // asked for the rectangle alone, and does nothing after such a run.
    const coins_cadre q{{{60, 40}, {250, 55}, {230, 170}, {40, 150}}};
    auto lancer = [&](bool recadrer) {
        etat_tavrin e;
        test::installer_image(e.images, degrade(320, 200));
        installer_coins(e.cadre, q);
        demande_proportions d;
        d.focale_mm = 35;
        d.recadrer = recadrer;
        EXPECT_TRUE(redresser_proportions(e, d));
        return e;
    };
    etat_tavrin apres = lancer(false);
    const raster entier = apres.images.image2();
    recadrer_proportions(apres);
    etat_tavrin direct = lancer(true);
    const raster seul = direct.images.image2();
    recadrer_proportions(direct);
    ASSERT_EQ(apres.images.image2().largeur(), seul.largeur());
    ASSERT_EQ(apres.images.image2().hauteur(), seul.hauteur());
    EXPECT_NE(seul.largeur(), 320);
    EXPECT_EQ(std::memcmp(apres.images.image2().donnees(), seul.donnees(), seul.taille_octets()), 0);
    EXPECT_EQ(std::memcmp(direct.images.image2().donnees(), seul.donnees(), seul.taille_octets()), 0);
    // The uncut result stays in travail1.
    EXPECT_EQ(std::memcmp(apres.images.travail1.donnees(), entier.donnees(), entier.taille_octets()), 0);
}
