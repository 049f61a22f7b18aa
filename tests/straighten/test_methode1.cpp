#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "frame/cadre.h"
#include "raster/echantillonneur.h"
#include "shell/commandes.h"
#include "straighten/methode1.h"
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

void attendre_coins(const magasin_cadre& c, const point_entier (&q)[4]) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(c.xp[k + 1], q[k].x) << "coin " << k + 1;
        EXPECT_EQ(c.yp[k + 1], q[k].y) << "coin " << k + 1;
    }
}

}  // namespace

TEST(Methode1, CadreInitialTraceEtCoins) {
    etat_tavrin e;
    test::installer_image(e.images, test::motif(640, 480));
    const raster source = e.images.image;
    cadre_initial(e.cadre);
    e.cadre.trace_en_cours = true;

    ASSERT_TRUE(redresser_methode1(e));
    // The corners after pass 1 are (-110,-75) (118,-79) (205,140)
    // (-186,128): the side lines of pass 2 give d near -105, bh near -77 and
    // bb near 134, and its corner update turns y upwards.
    const std::vector<std::string> attendu = {
        "",
        "xp[1]:=246; yp[1]:=138; ",
        "xp[2]:=476; yp[2]:=159; ",
        "xp[3]:=383; yp[3]:=370; ",
        "xp[4]:=4; yp[4]:=316; ",
        "centre : 294,219",
        "6.25813204959843",
        "-35.5615371942585",
        "xp[1]:-110",
        "yp[1]:-75",
        "d:-105.319132229551",
        "bh:-76.9298245614035",
        "bb:133.708439897698",
        "xp[1]:=-138; yp[1]:=102; ",
        "xp[2]:=150; yp[2]:=109; ",
        "xp[3]:=149; yp[3]:=-109; ",
        "xp[4]:=-138; yp[4]:=-102; ",
        "xp[1]:-138",
        "yp[1]:102",
        "d:-143.75",
        "bh:105.354166666667",
        "bb:-105.365853658537",
    };
    EXPECT_EQ(e.journal.lignes, attendu);
    // Pass 3: the top and bottom at +-105; x at the straightened edges.
    attendre_coins(e.cadre, {{-143, 105}, {144, 105}, {143, -105}, {-143, -105}});
    // The side lines describe the corners after pass 2: the left side
    // x = -138 through (-138, 102) and (-138, -102), the top side through
    // (-138, 102) and (150, 109).
    EXPECT_EQ(e.geo.ag, 0.0);
    EXPECT_EQ(e.geo.bg, -138.0);
    EXPECT_NEAR(e.geo.bh, 102 + 138 * 7 / 288.0, 1e-12);

    EXPECT_TRUE(e.cadre.redresse);
    EXPECT_FALSE(e.cadre.trace_en_cours);
    EXPECT_EQ(e.cadre.nb_points, 5);
    // The result is in the raster of kind 2, which Image2 still shows.
    EXPECT_FALSE(e.images.image2_separee);
    EXPECT_FALSE(memes_octets(e.images.image, source));
    EXPECT_TRUE(memes_octets(e.images.affichage, e.images.image));
}

TEST(Methode1, AnglesEcritsDepuisLaValeurEtendue) {
    // arctan(0.1) / 3.1416 * 180 = 5.710579783680025099...: the extended
    // value gives ...003 at fifteen digits, a copy rounded to double ...002.
    for (char separateur : {'.', ','}) {
        jeu_images images;
        test::installer_image(images, test::motif(16, 12));
        magasin_cadre cadre;
        etat_geometrie g;
        g.pente_axe_h = 0.1;
        g.pente_axe_v = 0;  // phi = theta
        g.xc = 8;
        g.yc = 6;
        journal_trace j;
        j.separateur = separateur;
        rotation_inclinaison(cadre, images, g, j);
        const std::string angle = separateur == '.' ? "5.71057978368003" : "5,71057978368003";
        EXPECT_EQ(j.lignes, (std::vector<std::string>{"", angle, angle}));
    }
}

TEST(Methode1, CoinsSymetriquesApresPasse1DivisionParZero) {
    // Level axes: pass 1 is the identity about the rounded centre (300, 200)
    // and leaves the corners symmetric about the centre row: bh = -45,
    // bb = 45, and pass 2 divides by bh + bb = 0 before writing anything.
    const std::int32_t larg = 400, haut = 300;
    jeu_images images;
    test::installer_image(images, test::motif(larg, haut));
    const raster source = images.image;
    images.travail1 = test::uni(larg, haut, 0x123456);
    images.travail2 = test::uni(larg, haut, 0x654321);
    tables_lignes(images);
    const raster travail2_avant = images.travail2;
    magasin_cadre cadre;
    poser_coins(cadre, {{200, 150}, {400, 160}, {400, 240}, {200, 250}});
    etat_geometrie g;
    g.xc = 300.25;
    g.yc = 199.75;
    g.pente_axe_h = 0;
    g.pente_axe_v = 0;
    journal_trace j;

    rotation_inclinaison(cadre, images, g, j);
    const point_entier apres_passe1[4] = {{-100, -50}, {100, -40}, {100, 40}, {-100, 50}};
    attendre_coins(cadre, apres_passe1);
    EXPECT_EQ(j.lignes, (std::vector<std::string>{"", "0", "0"}));
    // Pass 1 copied every pixel whose source lies below the upper bounds
    // (strict: the last column and row keep what travail1 held).
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg; ++x)
            ASSERT_EQ(lire_rgb(images.travail1, x, y),
                      x < larg - 1 && y < haut - 1 ? lire_rgb(source, x, y) : 0x123456u)
                << x << "," << y;
    const raster travail1_passe1 = images.travail1;

    EXPECT_EQ(message_de([&] { correction_perspective(cadre, images, g, j); }),
              "Division par zéro en virgule flottante");
    EXPECT_EQ(g.bh, -45.0);
    EXPECT_EQ(g.bb, 45.0);
    EXPECT_EQ(g.ag, 0.0);
    EXPECT_EQ(g.bd, 100.0);
    attendre_coins(cadre, apres_passe1);
    EXPECT_EQ(j.lignes.size(), 3u);  // no pass-2 line
    EXPECT_TRUE(memes_octets(images.travail1, travail1_passe1));
    EXPECT_TRUE(memes_octets(images.travail2, travail2_avant));
    EXPECT_TRUE(memes_octets(images.image, source));
}

TEST(Methode1, Passe3ColonneParColonneJusquAuPole) {
    // xc2 = 0 sends every column to the centre column xc = 5, except the
    // pole dx = xc - j = yc2 = 2, at column 3, where 0/0 stops the pass. The
    // columns before it are written in every row the bounds admit (rows up
    // to H - 2), the columns from the pole on not at all.
    const std::int32_t larg = 8, haut = 5;
    jeu_images images;
    raster source;
    source.redimensionner(larg, haut);
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg; ++x) test::poser_rgb(source, x, y, 0x010101u * static_cast<std::uint32_t>(10 * y + x));
    test::installer_image(images, source);
    images.image = test::uni(larg, haut, 0xABCDEF);
    tables_lignes(images);
    constantes_horizontales k;
    k.xc = 5;
    k.yc = 2;
    k.xc2 = 0;
    k.yc2 = 2;
    k.ht01 = 1;
    EXPECT_EQ(message_de([&] { passe_horizontale(images, k); }), "Opération en virgule flottante incorrecte");
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg; ++x)
            ASSERT_EQ(lire_rgb(images.image, x, y), x < 3 && y < haut - 1 ? lire_rgb(source, 5, y) : 0xABCDEFu)
                << x << "," << y;
}

TEST(Methode1, ResultatMontreQuandImage2TientUneCopie) {
    // After the default method Image2 holds a copy of its result; method 1
    // writes its own into the raster of kind 2 and must show that.
    etat_tavrin e;
    test::installer_image(e.images, test::motif(640, 480));
    cadre_initial(e.cadre);
    ASSERT_TRUE(redresser_defaut(e));
    ASSERT_TRUE(e.images.image2_separee);
    const raster defaut = e.images.image2();
    cadre_initial(e.cadre);
    ASSERT_TRUE(redresser_methode1(e));
    EXPECT_TRUE(memes_octets(e.images.image2(), e.images.image));
    EXPECT_FALSE(memes_octets(e.images.image2(), defaut));
    EXPECT_TRUE(memes_octets(e.images.affichage, e.images.image));
}

TEST(Methode1, QuadrilatereDevientUnRectangleDroitAutourDuCentre) {
    const point_entier q[4] = {{150, 90}, {700, 140}, {660, 520}, {110, 430}};
    etat_tavrin e;
    test::installer_image(e.images, test::quadrilatere(800, 600, q));
    e.images.travail1 = test::uni(800, 600, 0xFFFFFF);
    e.images.travail2 = test::uni(800, 600, 0xFFFFFF);
    tables_lignes(e.images);
    test::installer_cadre(e.cadre, q);
    ASSERT_TRUE(redresser_methode1(e));

    // The frame stays centred on its own centre; the corners are relative
    // to it, y up. The edges of the dark shape are those of the corners:
    // their x is the exact inverse of pass 3's column mapping.
    const int cx = static_cast<int>(e.geo.xc), cy = static_cast<int>(e.geo.yc);
    const test::forme f = test::forme_centrale(e.images.image, cx, cy);
    EXPECT_LE(f.ecart, 2);
    EXPECT_NEAR(f.gauche, e.geo.xc + e.cadre.xp[1], 2);
    EXPECT_NEAR(f.gauche, e.geo.xc + e.cadre.xp[4], 2);
    EXPECT_NEAR(f.droite, e.geo.xc + e.cadre.xp[2], 2);
    EXPECT_NEAR(f.droite, e.geo.xc + e.cadre.xp[3], 2);
    EXPECT_NEAR(f.haut, e.geo.yc - e.cadre.yp[1], 2);
    EXPECT_NEAR(f.bas, e.geo.yc - e.cadre.yp[4], 2);
    EXPECT_GT(f.droite - f.gauche, 500);
    EXPECT_GT(f.bas - f.haut, 330);
}

TEST(Methode1, TablesQuiNeCouvrentPlusLesRastersRefusees) {
    // travail2 replaced after the tables were built: pass 2 refuses before
    // anything, rather than write through a stale table.
    jeu_images images;
    test::installer_image(images, test::motif(20, 10));
    images.travail2 = test::uni(10, 10, 0x010203);
    constantes_verticales k;
    k.xc = 10;
    k.yc = 5;
    k.xc1 = -100;
    k.yc1 = 100;
    EXPECT_EQ(message_de([&] { passe_verticale(images, k); }), "Indice ligne hors limites");
    EXPECT_EQ(lire_rgb(images.travail2, 0, 0), 0x010203u);
}
