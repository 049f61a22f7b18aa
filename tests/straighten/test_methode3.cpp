#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "frame/cadre.h"
#include "raster/echantillonneur.h"
#include "shell/commandes.h"
#include "straighten/methode3.h"
#include "straighten/passes_rapides.h"
#include "support/fabrique_jpeg.h"
#include "support/formes.h"
#include "support/jeu_memoire.h"

using namespace tavrin;
using test::lire_rgb;
using test::point_entier;

namespace {

template <class F>
std::string message_de(F f) {
    try {
        f();
    } catch (const erreur& e) {
        return e.message();
    }
    return "";
}

bool memes_octets(const raster& a, const raster& b) {
    return a.largeur() == b.largeur() && a.hauteur() == b.hauteur() &&
           std::memcmp(a.donnees(), b.donnees(), a.taille_octets()) == 0;
}

void poser_coins(magasin_cadre& c, const point_entier (&q)[4]) {
    for (int k = 0; k < 4; ++k) {
        c.xp[k + 1] = q[k].x;
        c.yp[k + 1] = q[k].y;
    }
}

const std::vector<std::string> trace_cadre_initial = {
    "",
    "xp[1]:=246; yp[1]:=138; ",
    "xp[2]:=476; yp[2]:=159; ",
    "xp[3]:=383; yp[3]:=370; ",
    "xp[4]:=4; yp[4]:=316; ",
    "centre : 294,219",
    "1 : 243 140",
    "2 : 474 155",
    "3 : 386 368",
    "4 : 6 324",
    "ydg=-130",
    "xc1=369",
    "yc1=-214",
    "lg01=224",
    "1 : 259 161",
    "2 : 436 176",
    "3 : 348 295",
    "4 : 172 279",
    "c= 1.70284719603316",
    "1 : -26 -112",
    "2 : 78 -87",
    "3 : 26 116",
    "4 : -77 89",
};

}  // namespace

TEST(Methode3, CadreInitialSurUneImage640x480) {
    etat_tavrin e;
    test::installer_image(e.images, test::motif(640, 480));
    const raster source = e.images.image;
    cadre_initial(e.cadre);
    e.cadre.trace_en_cours = true;
    ASSERT_TRUE(redresser_methode3(e));
    EXPECT_EQ(e.journal.lignes, trace_cadre_initial);
    EXPECT_EQ(e.geo.xc, 320.0);
    EXPECT_EQ(e.geo.yc, 240.0);
    EXPECT_NEAR(e.geo.ydg, -130, 0.5);
    // The second rotation: sx = 207, sy = 52 from the corners after the
    // aspect step, which the command does not turn.
    EXPECT_DOUBLE_EQ(std::atan2(e.geo.sin_rot, e.geo.cos_rot), std::atan(52.0 / 207.0));
    EXPECT_TRUE(e.cadre.redresse);
    EXPECT_FALSE(e.cadre.trace_en_cours);
    EXPECT_EQ(e.cadre.nb_points, 5);
    ASSERT_TRUE(e.images.image2_separee);
    EXPECT_TRUE(memes_octets(e.images.image2(), e.images.travail2));
    EXPECT_TRUE(memes_octets(e.images.image, source));
    // The display copy is redrawn from the result: the figure is gone.
    EXPECT_TRUE(memes_octets(e.images.affichage, e.images.travail2));

    // The aspect factor with the locale's separator; the means of the
    // corners after the perspective step are whole: 1215 / 4 and 911 / 4.
    magasin_cadre c;
    poser_coins(c, {{259, 161}, {436, 176}, {348, 295}, {172, 279}});
    journal_trace j;
    j.separateur = ',';
    const aspect_points a = facteur_aspect_points(c, j);
    EXPECT_EQ(a.mx, 303);
    EXPECT_EQ(a.my, 227);
    EXPECT_EQ(j.lignes.back(), "c= 1,70284719603316");
}

TEST(Methode3, FigureNoireDuTrapezeDeReference) {
    // The moved trapezoid A (-68,-84), B (68,-84), C (319,395), D (-320,395)
    // drawn A-C-D-B-A relative to the reference point: only the diagonal
    // A-C and the bottom edge C-D fall on the display copy.
    jeu_images images;
    test::installer_image(images, test::uni(640, 480, 0xFFFFFF));
    magasin_cadre cadre;
    cadre_initial(cadre);
    etat_geometrie g;
    journal_trace j;
    trouver_axes(cadre, g, j);
    rotation_horizon_points(cadre, 640, 480, g, j);
    trapeze_reference(images, g, j);
    EXPECT_EQ(std::vector<std::string>(j.lignes.end() - 4, j.lignes.end()),
              (std::vector<std::string>{"ydg=-130", "xc1=369", "yc1=-214", "lg01=224"}));

    const raster& r = images.affichage;
    // Bottom edge: from C leftwards, C itself drawn, nothing right of it.
    for (std::int32_t x = 0; x < 640; ++x)
        ASSERT_EQ(lire_rgb(r, x, 395), x <= 319 ? 0u : 0xFFFFFFu) << x;
    // Diagonal A-C: one pixel per row, on the line.
    for (std::int32_t y = 1; y < 395; ++y) {
        int noirs = 0;
        for (std::int32_t x = 0; x < 640; ++x)
            if (lire_rgb(r, x, y) == 0) {
                ++noirs;
                ASSERT_NEAR(x, -68 + 387.0 * (y + 84) / 479, 1) << y;
            }
        ASSERT_EQ(noirs, 1) << y;
    }
    // Nothing below the bottom edge.
    for (std::int32_t y = 396; y < 480; ++y)
        for (std::int32_t x = 0; x < 640; ++x) ASSERT_EQ(lire_rgb(r, x, y), 0xFFFFFFu);
}

TEST(Methode3, FacteurDAspectSansGarde) {
    struct cas {
        const char* nom;
        point_entier coins[4];
        const char* erreur;  // "" when it succeeds
        const char* ligne;   // the "c= " line, when it succeeds
        double c;            // the factor kept
    };
    const cas table[] = {
        // sy1 = 0 (level top and bottom, sx2 = -20): division by zero.
        {"bords plats", {{100, 100}, {300, 100}, {320, 200}, {100, 200}}, "Division par zéro en virgule flottante", "", 0},
        // sy1 = 0 and sx2 = 0: 0 / 0.
        {"rectangle droit", {{100, 100}, {300, 100}, {300, 200}, {100, 200}},
         "Opération en virgule flottante incorrecte", "", 0},
        // (-410 * -10) / 20 / -180 < 0: no absolute value, the square root fails.
        {"radicande negatif", {{100, 100}, {300, 120}, {310, 200}, {100, 200}},
         "Opération en virgule flottante incorrecte", "", 0},
        // (801 / 6100 / 4100)^(1/4) = 0.07522803294655701...: the line shows
        // the factor before its guard, which then makes it 1.
        {"garde", {{0, 0}, {400, 100}, {401, 1000}, {0, -5000}}, "", "c= 0.075228032946557", 1.0},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        magasin_cadre c;
        poser_coins(c, t.coins);
        journal_trace j;
        aspect_points a;
        EXPECT_EQ(message_de([&] { a = facteur_aspect_points(c, j); }), t.erreur);
        if (*t.erreur) {
            EXPECT_EQ(j.lignes.size(), 1u);
        } else {
            EXPECT_EQ(j.lignes.back(), t.ligne);
            EXPECT_EQ(a.c, t.c);
        }
    }
}

TEST(Methode3, BornesDesPasses) {
    // Pass 1 admits source rows up to H, pass 3 up to H - 1.
    const std::int32_t larg = 8, haut = 4;
    const std::uint32_t marque = 0xABCDEF;
    auto ecrites = [&](const raster& r) {
        std::vector<std::string> l;
        for (std::int32_t y = 0; y < haut; ++y) {
            std::string s;
            for (std::int32_t x = 0; x < larg; ++x) s += lire_rgb(r, x, y) == marque ? '.' : '#';
            l.push_back(s);
        }
        return l;
    };
    jeu_images images;
    test::installer_image(images, test::motif(larg, haut));
    images.travail1 = test::uni(larg, haut, marque);
    images.travail2 = test::motif(larg, haut, 7);
    tables_lignes(images);

    // A quarter turn about (3, 0.5): xs = 3.5 - i, ys = j - 2.5; columns 3
    // to 6 reach rows 0.5 to 3.5, the last beyond H - 1.
    etat_geometrie g;
    g.cos_rot = 0;
    g.sin_rot = 1;
    g.xc = 3;
    g.yc = 0.5;
    passe_rotation_horizon(images, g);
    EXPECT_EQ(ecrites(images.travail1), (std::vector<std::string>(4, "...####.")));

    // Aspect c = 2 onto (7, 3): xs = 2 (j - 4) + 7, ys = (i - 2) / 2 + 3;
    // columns 1 to 4 reach x 1 to 7 = W - 1, rows 0 to 2 reach y 2 to 3 =
    // H - 1, row 3 reaches 3.5 and is left.
    images.travail1 = test::uni(larg, haut, marque);
    tables_lignes(images);
    aspect_points a;
    a.c = 2;
    a.mx = 7;
    a.my = 3;
    passe_aspect(images, a);
    EXPECT_EQ(ecrites(images.travail1), (std::vector<std::string>{".####...", ".####...", ".####...", "........"}));
}

TEST(Methode3, DeuxiemeAppuiRepartDesCoinsDeplaces) {
    etat_tavrin e;
    test::installer_image(e.images, test::motif(640, 480));
    cadre_initial(e.cadre);
    ASSERT_TRUE(redresser_methode3(e));
    const std::size_t n = e.journal.taille();
    try {
        redresser_methode3(e);
    } catch (const erreur&) {
        // Whatever the moved corners lead to, the run starts from them.
    }
    ASSERT_GT(e.journal.taille(), n + 4);
    EXPECT_EQ(e.journal.lignes[n], "xp[1]:=-26; yp[1]:=-112; ");
    EXPECT_EQ(e.journal.lignes[n + 3], "xp[4]:=-77; yp[4]:=89; ");
}

TEST(Methode3, QuadrilatereDevientUnRectangleDroitCentre) {
    const point_entier q[4] = {{200, 100}, {620, 160}, {600, 470}, {180, 520}};
    etat_tavrin e;
    test::installer_image(e.images, test::quadrilatere(800, 600, q));
    e.images.travail1 = test::uni(800, 600, 0xFFFFFF);
    e.images.travail2 = test::uni(800, 600, 0xFFFFFF);
    tables_lignes(e.images);
    test::installer_cadre(e.cadre, q);
    ASSERT_TRUE(redresser_methode3(e));
    // Centred on the picture centre (the corner means), no enlargement.
    const test::forme f = test::forme_centrale(e.images.image2(), 400, 300);
    EXPECT_LE(f.ecart, 2);
    EXPECT_NEAR((f.gauche + f.droite) / 2.0, 400, 3);
    EXPECT_NEAR((f.haut + f.bas) / 2.0, 300, 3);
    EXPECT_GT(f.droite - f.gauche, 300);
    EXPECT_GT(f.bas - f.haut, 250);
}

TEST(Methode3, PixelsLaissesParLesPassesJamaisLus) {
    // The command-line tool has passes 1 and 2 leave the pixels the later
    // passes will not use. Here every pixel they leave is spoilt after its
    // pass (each byte inverted): the result must still be the window's.
    const std::int32_t larg = 96, haut = 72;
    const point_entier cadres[][4] = {
        {{37, 21}, {71, 24}, {57, 55}, {1, 47}},   // strong perspective, aspect factor above 1
        {{20, 12}, {80, 18}, {74, 60}, {10, 52}},  // moderate
        {{4, 30}, {92, 20}, {90, 44}, {6, 50}},    // wide and flat
        {{40, 2}, {58, 4}, {60, 70}, {38, 66}},    // tall and narrow
        {{26, 6}, {86, 22}, {76, 64}, {12, 50}},   // turned
    };
    std::int64_t laisses = 0;
    int facteurs_au_dessus = 0, facteurs_au_dessous = 0;
    for (const auto& q : cadres) {
        SCOPED_TRACE(testing::Message() << q[0].x << "," << q[0].y << " " << q[2].x << "," << q[2].y);
        etat_tavrin ref;
        test::installer_image(ref.images, test::motif(larg, haut, 11));
        poser_coins(ref.cadre, q);
        ref.cadre.nb_points = 5;
        ASSERT_TRUE(redresser_methode3(ref));

        etat_tavrin e;
        test::installer_image(e.images, test::motif(larg, haut, 11));
        poser_coins(e.cadre, q);
        e.cadre.nb_points = 5;
        jeu_images& j = e.images;
        etat_geometrie& g = e.geo;
        lister_points(e.cadre, e.journal);
        trouver_axes(e.cadre, g, e.journal);
        rotation_horizon_points(e.cadre, larg, haut, g, e.journal);
        trapeze_reference(j, g, e.journal);
        colonnes_ignorees i1, i2;
        ASSERT_TRUE(colonnes_inutiles_methode3(e.cadre, g, larg, haut, i1, i2));
        // The aspect factor, from the window's trace.
        for (const std::string& l : ref.journal.lignes)
            if (l.rfind("c= ", 0) == 0) (std::stod(l.substr(3)) > 1 ? facteurs_au_dessus : facteurs_au_dessous)++;
        auto gater = [&](raster& r, const colonnes_ignorees& c) {
            for (std::int32_t y = 0; y < haut; ++y)
                for (const auto& p : c.lignes[static_cast<std::size_t>(y)])
                    for (std::int32_t x = std::max(p.debut, 0); x < std::min(p.fin, larg); ++x) {
                        test::poser_rgb(r, x, y, ~lire_rgb(r, x, y) & 0xFFFFFF);
                        ++laisses;
                    }
        };
        passe_rotation_horizon_rapide(j, g, {}, &i1);
        gater(j.travail1, i1);
        passe_perspective_rapide(j, g, {}, &i2);
        gater(j.travail2, i2);
        perspective_coins(e.cadre, g, e.journal);
        const aspect_points a = facteur_aspect_points(e.cadre, e.journal);
        passe_aspect_rapide(j, a, {});
        aspect_coins(e.cadre, a, e.journal);
        angle_cadre_points(e.cadre, g);
        passe_rotation_cadre_rapide(j, g, {});
        EXPECT_TRUE(memes_octets(j.travail2, ref.images.travail2));
    }
    // The frames leave pixels, on both sides of an aspect factor of 1.
    EXPECT_GT(laisses, larg * haut / 4);
    EXPECT_GT(facteurs_au_dessus, 0);
    EXPECT_GT(facteurs_au_dessous, 0);
}
