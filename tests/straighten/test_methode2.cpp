#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "frame/cadre.h"
#include "raster/echantillonneur.h"
#include "shell/commandes.h"
#include "straighten/methode2.h"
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

void attendre_coins(const magasin_cadre& c, const point_entier (&q)[4]) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(c.xp[k + 1], q[k].x) << "coin " << k + 1;
        EXPECT_EQ(c.yp[k + 1], q[k].y) << "coin " << k + 1;
    }
}

}  // namespace

TEST(Methode2, CoinsEtConstantesDesDeuxPerspectives) {
    // The built-in frame: rotation_points gives the corners of the example,
    // then the two perspective steps.
    magasin_cadre cadre;
    cadre_initial(cadre);
    etat_geometrie g;
    journal_trace j;
    trouver_axes(cadre, g, j);
    rotation_points(cadre, g);
    attendre_coins(cadre, {{-111, -76}, {117, -80}, {205, 140}, {-187, 128}});
    EXPECT_EQ(j.lignes.size(), 2u);  // rotation_points writes no line

    perspective_points(cadre, g, j);
    EXPECT_NEAR(g.xc1, 402, 0.5);
    EXPECT_NEAR(g.yc1, -374, 0.5);
    EXPECT_NEAR(g.lg01, 288, 0.5);
    EXPECT_NEAR(g.pente_lg, 0.77, 0.005);
    // The corner listing between the two steps: y now points up.
    EXPECT_EQ(j.lignes, (std::vector<std::string>{"", "centre : 294,219", "xp[1]:=-139; yp[1]:=103; ",
                                                  "xp[2]:=149; yp[2]:=109; ", "xp[3]:=149; yp[3]:=-109; ",
                                                  "xp[4]:=-139; yp[4]:=-102; "}));
    // Horizontal step: left and right sides at x = -139 and 149.
    EXPECT_NEAR(g.xc2, -4150, 5);
    EXPECT_NEAR(g.yc2, -4150, 10);
    EXPECT_NEAR(g.xc2 - g.yc2, -5, 1e-9);
    EXPECT_NEAR(g.ht01, 211, 0.5);
    EXPECT_NEAR(g.pente_ht, 0.045, 0.0005);
    // Final corners: y through the column scale; x the column differences
    // that the pass's horizontal step sends onto -139 and 149.
    attendre_coins(cadre, {{-144, 106}, {144, 106}, {144, -106}, {-144, -105}});
    for (int k = 1; k <= 4; ++k) {
        const double x0 = -static_cast<double>(cadre.xp[k]);
        const double p = g.xc2 * x0 / (x0 - g.yc2);
        EXPECT_NEAR(p, k == 1 || k == 4 ? -139 : 149, 0.6) << k;
    }
}

TEST(Methode2, CadreInitialSurUneImage640x480) {
    etat_tavrin e;
    test::installer_image(e.images, test::motif(640, 480));
    const raster source = e.images.image;
    cadre_initial(e.cadre);
    e.cadre.trace_en_cours = true;
    ASSERT_TRUE(redresser_methode2(e));
    EXPECT_EQ(e.journal.lignes.size(), 10u);  // listing, centre, listing
    EXPECT_EQ(e.journal.lignes[9], "xp[4]:=-139; yp[4]:=-102; ");
    EXPECT_TRUE(e.cadre.redresse);
    EXPECT_FALSE(e.cadre.trace_en_cours);
    EXPECT_EQ(e.cadre.nb_points, 5);
    ASSERT_TRUE(e.images.image2_separee);
    EXPECT_TRUE(memes_octets(e.images.image2(), e.images.travail1));
    EXPECT_TRUE(memes_octets(e.images.image, source));  // kind 2 untouched
    EXPECT_TRUE(memes_octets(e.images.affichage, e.images.travail1));

    // Whole centre: the output centre samples the source centre exactly.
    etat_geometrie g = e.geo;
    g.xc = 300;
    g.yc = 200;
    const position_source p = source_methode2(g, 300, 200);
    EXPECT_EQ(p.xs, 300.0);
    EXPECT_EQ(p.ys, 200.0);
}

TEST(Methode2, BornesInclusivesJusquALaLigneH) {
    // On a black picture, with the built-in frame's mapping: pixels whose
    // source row lies between H - 1 and H are written (a grey), pixels whose
    // source column lies beyond W - 1 keep the mark, which no grey equals.
    etat_tavrin e;
    const std::int32_t larg = 640, haut = 480;
    test::installer_image(e.images, test::uni(larg, haut, 0));
    const std::uint32_t marque = 0x3377AA;
    e.images.travail1 = test::uni(larg, haut, marque);
    tables_lignes(e.images);
    cadre_initial(e.cadre);
    ASSERT_TRUE(redresser_methode2(e));
    int sous_la_derniere_ligne = 0, au_dela_de_la_derniere_colonne = 0;
    for (std::int32_t row = 0; row < haut; ++row)
        for (std::int32_t col = 0; col < larg; ++col) {
            const position_source p = source_methode2(e.geo, col, row);
            const std::uint32_t v = lire_rgb(e.images.travail1, col, row);
            const bool x_dedans = p.xs >= 0 && p.xs <= larg - 1;
            if (x_dedans && p.ys > haut - 1 && p.ys <= haut) {
                ++sous_la_derniere_ligne;
                // Written: a grey between the black last row and the white
                // beyond it.
                ASSERT_EQ(v, (v & 0xFF) * 0x010101u) << col << "," << row;
            }
            if (p.xs > larg - 1 && p.xs < larg && p.ys >= 0 && p.ys <= haut) {
                ++au_dela_de_la_derniere_colonne;
                ASSERT_EQ(v, marque) << col << "," << row;
            }
        }
    EXPECT_GT(sous_la_derniere_ligne, 0);
    EXPECT_GT(au_dela_de_la_derniere_colonne, 0);
}

TEST(Methode2, PixelSurLePoleArreteLaBoucle) {
    // xc2 = 0: every output pixel samples the centre (5, 2) of the source,
    // except that the column whose x0 = xc - col equals yc2 = 2 (column 3)
    // divides 0 by 0. The loop stops there, on row 0.
    const std::int32_t larg = 8, haut = 4;
    jeu_images images;
    raster source;
    source.redimensionner(larg, haut);
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg; ++x) test::poser_rgb(source, x, y, 0x010101u * static_cast<std::uint32_t>(10 * y + x));
    test::installer_image(images, source);
    images.travail1 = test::uni(larg, haut, 0xABCDEF);
    tables_lignes(images);
    etat_geometrie g;
    g.xc = 5;
    g.yc = 2;
    g.xc2 = 0;
    g.yc2 = 2;
    g.ht01 = 1;
    g.yc1 = 0;
    g.xc1 = -100;
    g.lg01 = 1;
    g.cos_rot = 1;
    EXPECT_EQ(message_de([&] { passe_methode2(images, g); }), "Opération en virgule flottante incorrecte");
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg; ++x)
            ASSERT_EQ(lire_rgb(images.travail1, x, y), y == 0 && x < 3 ? lire_rgb(source, 5, 2) : 0xABCDEFu)
                << x << "," << y;
}

TEST(Methode2, QuadrilatereDevientUnRectangleDroitAutourDuCentre) {
    const point_entier q[4] = {{150, 90}, {700, 140}, {660, 520}, {110, 430}};
    etat_tavrin e;
    test::installer_image(e.images, test::quadrilatere(800, 600, q));
    e.images.travail1 = test::uni(800, 600, 0xFFFFFF);
    tables_lignes(e.images);
    test::installer_cadre(e.cadre, q);
    ASSERT_TRUE(redresser_methode2(e));
    const int cx = static_cast<int>(e.geo.xc), cy = static_cast<int>(e.geo.yc);
    const test::forme f = test::forme_centrale(e.images.image2(), cx, cy);
    EXPECT_LE(f.ecart, 2);
    EXPECT_NEAR(f.gauche, e.geo.xc + e.cadre.xp[1], 2);
    EXPECT_NEAR(f.droite, e.geo.xc + e.cadre.xp[2], 2);
    EXPECT_NEAR(f.haut, e.geo.yc - e.cadre.yp[2], 2);
    EXPECT_NEAR(f.bas, e.geo.yc - e.cadre.yp[3], 2);
    EXPECT_GT(f.droite - f.gauche, 500);
    EXPECT_GT(f.bas - f.haut, 330);
}
