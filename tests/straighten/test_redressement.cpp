#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "frame/cadre.h"
#include "raster/echantillonneur.h"
#include "shell/commandes.h"
#include "straighten/geometrie.h"
#include "straighten/redressement.h"
#include "support/formes.h"
#include "support/jeu_memoire.h"

using namespace tavrin;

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

std::uint32_t pixel(const raster& r, std::int32_t x, std::int32_t y) {
    std::uint32_t v;
    std::memcpy(&v, r.ligne(y) + 4 * x, 4);
    return v & 0xFFFFFF;
}

void poser(raster& r, std::int32_t x, std::int32_t y, std::uint32_t v) { std::memcpy(r.ligne(y) + 4 * x, &v, 4); }

raster uni(std::int32_t larg, std::int32_t haut, std::uint32_t v) {
    raster r;
    r.redimensionner(larg, haut);
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg; ++x) poser(r, x, y, v);
    return r;
}

// Every pixel different: blue = x, green = y, red = x + y.
raster degrade(std::int32_t larg, std::int32_t haut) {
    raster r;
    r.redimensionner(larg, haut);
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg; ++x)
            poser(r, x, y, static_cast<std::uint32_t>((x + y) & 0xFF) << 16 | static_cast<std::uint32_t>(y & 0xFF) << 8 |
                               static_cast<std::uint32_t>(x & 0xFF));
    return r;
}

using test::forme;
using test::forme_centrale;
using test::installer_cadre;
using test::point_entier;
using test::quadrilatere;

const point_entier cadre_initial_points[4] = {{246, 138}, {476, 159}, {383, 370}, {4, 316}};

}  // namespace

TEST(RedresserDefaut, CadreInitialSurUneImage640x480) {
    etat_tavrin e;
    test::installer_image(e.images, quadrilatere(640, 480, cadre_initial_points));
    // Margins without a source keep what travail1 held: make that white, so
    // that the dark shape found afterwards is the straightened one alone.
    e.images.travail1 = uni(640, 480, 0xFFFFFF);
    tables_lignes(e.images);
    const raster avant = e.images.image;
    cadre_initial(e.cadre);
    e.cadre.trace_en_cours = true;

    ASSERT_TRUE(redresser_defaut(e));
    const etat_geometrie& g = e.geo;
    const std::vector<std::string> attendu = {"",
                                              "xp[1]:=246; yp[1]:=138; ",
                                              "xp[2]:=476; yp[2]:=159; ",
                                              "xp[3]:=383; yp[3]:=370; ",
                                              "xp[4]:=4; yp[4]:=316; ",
                                              "centre : 294,219",
                                              "c2=1.8431528177733"};
    EXPECT_EQ(e.journal.lignes, attendu);

    EXPECT_NEAR(g.pente_horizon, 0.026, 0.001);
    EXPECT_EQ(g.xc, 320.0);  // the picture centre replaces the frame's
    EXPECT_EQ(g.yc, 240.0);
    EXPECT_NEAR(g.ydg, -130, 1);
    // Top corners of the reference trapezoid on y = 0, from its left and
    // right side lines (held relative to the reference point).
    EXPECT_NEAR(g.ag * -g.yref + g.bg + g.xref, 252, 1);
    EXPECT_NEAR(g.ad * -g.yref + g.bd + g.xref, 388, 1);
    EXPECT_NEAR(g.xref, 320, 1);
    EXPECT_NEAR(g.yref, 84, 1);
    EXPECT_NEAR(g.c_aspect, 1.7, 0.01);
    EXPECT_EQ(g.c2, 0x1.d7d8dcf1ddd7bp+0);
    const point_reel coins[4] = {{222, 48}, {418, 48}, {418, 432}, {222, 432}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(g.coins[k + 1].x, coins[k].x, 0.5) << k + 1;
        EXPECT_NEAR(g.coins[k + 1].y, coins[k].y, 0.5) << k + 1;
    }

    // The traced quadrilateral is now an upright rectangle centred in the
    // picture, 384 rows computed, 384 / 1.02 drawn.
    const raster& resultat = e.images.travail1;
    const forme f = forme_centrale(resultat, 320, 240);
    EXPECT_NEAR(f.gauche, 222, 2);
    EXPECT_NEAR(f.droite, 418, 2);
    EXPECT_NEAR(f.haut, 240 - 192 / 1.02, 2);
    EXPECT_NEAR(f.bas, 240 + 192 / 1.02, 2);
    // The drawn edges are staircases of whole source pixels; one step,
    // enlarged by c2 (1.84) and the aspect factor (1.7), spans up to 4
    // output pixels. A side still leaning would be off by tens.
    EXPECT_LE(f.ecart, 4);

    // Flags, the picture shown and saved, and the picture as prepared.
    EXPECT_TRUE(e.cadre.redresse);
    EXPECT_FALSE(e.cadre.trace_en_cours);
    EXPECT_EQ(e.cadre.nb_points, 5);
    ASSERT_TRUE(e.images.image2_separee);
    ASSERT_EQ(e.images.image2().taille_octets(), resultat.taille_octets());
    EXPECT_EQ(std::memcmp(e.images.image2().donnees(), resultat.donnees(), resultat.taille_octets()), 0);
    EXPECT_EQ(std::memcmp(e.images.image.donnees(), avant.donnees(), avant.taille_octets()), 0);
    EXPECT_EQ(pixel(e.images.affichage, 320, 240), pixel(resultat, 320, 240));

    // A second run straightens the picture as prepared again: same result.
    const raster premier = resultat;
    ASSERT_TRUE(redresser_defaut(e));
    EXPECT_EQ(std::memcmp(e.images.travail1.donnees(), premier.donnees(), premier.taille_octets()), 0);
}

TEST(RedresserDefaut, QuadrilatereQuelconqueDevientUnRectangleDroit) {
    // A shape seen from below and to the left, wider than tall.
    const point_entier q[4] = {{150, 90}, {700, 140}, {660, 520}, {110, 430}};
    etat_tavrin e;
    test::installer_image(e.images, quadrilatere(800, 600, q));
    e.images.travail1 = uni(800, 600, 0xFFFFFF);
    tables_lignes(e.images);
    installer_cadre(e.cadre, q);
    ASSERT_TRUE(redresser_defaut(e));
    const raster& r = e.images.travail1;
    const forme f = forme_centrale(r, 400, 300);
    // Upright, centred, and the tighter dimension at 80 % (less the 2 % of
    // the rows). Tolerance: one staircase step of the drawn edges, enlarged.
    EXPECT_LE(f.ecart, 3);
    EXPECT_NEAR((f.gauche + f.droite) / 2.0, 400, 2);
    EXPECT_NEAR((f.haut + f.bas) / 2.0, 300, 2);
    const bool par_la_hauteur = std::abs((f.bas - f.haut + 1) * 1.02 - 480) < 4;
    const bool par_la_largeur = std::abs(f.droite - f.gauche + 1 - 640) < 4;
    EXPECT_TRUE(par_la_hauteur || par_la_largeur) << f.gauche << " " << f.droite << " " << f.haut << " " << f.bas;
}

TEST(RedresserDefaut, RefusSansCadreFerme) {
    for (int n : {0, 4}) {
        etat_tavrin e;
        test::installer_image(e.images, degrade(20, 10));
        e.cadre.nb_points = n;
        e.cadre.trace_en_cours = true;
        EXPECT_FALSE(redresser_defaut(e));
        EXPECT_EQ(e.journal.lignes.size(), 1u);
        EXPECT_FALSE(e.cadre.redresse);
        EXPECT_TRUE(e.cadre.trace_en_cours);
        EXPECT_FALSE(e.images.image2_separee);
        EXPECT_EQ(e.geo.xc, 0.0);
    }
}

TEST(RedresserDefaut, RectangleDroitEchoueSansToucherTravail1) {
    const point_entier q[4] = {{100, 50}, {300, 50}, {300, 250}, {100, 250}};
    etat_tavrin e;
    test::installer_image(e.images, degrade(400, 300));
    e.images.travail1 = uni(400, 300, 0x123456);
    test::installer_image(e.images, degrade(400, 300));
    const raster travail_avant = e.images.travail1;
    installer_cadre(e.cadre, q);
    EXPECT_EQ(message_de([&] { redresser_defaut(e); }), "Division par zéro en virgule flottante");
    ASSERT_EQ(e.journal.lignes.size(), 6u);
    EXPECT_EQ(e.journal.lignes[5], "centre : 200,150");
    EXPECT_EQ(std::memcmp(e.images.travail1.donnees(), travail_avant.donnees(), travail_avant.taille_octets()), 0);
    EXPECT_FALSE(e.cadre.redresse);
    EXPECT_FALSE(e.images.image2_separee);
}

TEST(RedresserDefaut, PremiereDivisionEnEchec) {
    etat_tavrin e;
    test::installer_image(e.images, degrade(50, 40));
    const point_entier q[4] = {{5, 10}, {45, 8}, {40, 35}, {3, 10}};
    installer_cadre(e.cadre, q);
    e.geo.ag = 7.25;
    EXPECT_EQ(message_de([&] { redresser_defaut(e); }), "Division par zéro en virgule flottante");
    EXPECT_EQ(e.journal.lignes.size(), 5u);  // the four corners, no centre line
    EXPECT_EQ(e.geo.ag, 7.25);
}

TEST(RedresserDefaut, SansImageNiLectureNiEcriture) {
    // A frame but no picture (W = H = 0): the steps run, the loop has no row.
    etat_tavrin e;
    cadre_initial(e.cadre);
    EXPECT_TRUE(redresser_defaut(e));
    EXPECT_EQ(e.journal.lignes.back(), "c2=1");
    EXPECT_TRUE(e.images.image2().vide());
}

TEST(EchelleFinale, CadreDejaAssezGrandDonneC2EgalUn) {
    etat_tavrin e;
    test::installer_image(e.images, degrade(640, 480));
    const point_entier q[4] = {{20, 40}, {620, 30}, {600, 450}, {40, 460}};
    installer_cadre(e.cadre, q);
    e.journal.separateur = ',';
    ASSERT_TRUE(redresser_defaut(e));
    EXPECT_EQ(e.geo.c2, 1.0);
    EXPECT_EQ(e.journal.lignes.back(), "c2=1");
}

TEST(EchelleFinale, LigneC2AvecLeSeparateurDuJournal) {
    magasin_cadre c;
    cadre_initial(c);
    etat_geometrie g;
    journal_trace j;
    j.separateur = ',';
    trouver_axes(c, g, j);
    rotation_horizon(c, 640, 480, g);
    constantes_perspective(640, 480, g);
    facteur_aspect(g);
    rotation_cadre(g);
    echelle_finale(640, 480, g, j);
    EXPECT_EQ(j.lignes.back(), "c2=1,8431528177733");
}

TEST(ConstantesPerspective, LargeurImpairePivotEtSommetDistincts) {
    // W = 641: the first rotation turns about W div 2 = 320, while the
    // apex of the reference trapezoid stands over W/2 = 320.5.
    for (std::int32_t larg : {640, 641}) {
        SCOPED_TRACE(larg);
        magasin_cadre c;
        cadre_initial(c);
        etat_geometrie g;
        journal_trace j;
        trouver_axes(c, g, j);
        rotation_horizon(c, larg, 480, g);
        EXPECT_EQ(g.xc, 320.0);
        const double ydg = g.ydg;
        constantes_perspective(larg, 480, g);
        // The side lines (relative to the reference point) cross at the apex.
        const double y = (g.bd - g.bg) / (g.ag - g.ad);
        EXPECT_NEAR(g.ag * y + g.bg + g.xref, larg / 2.0, 1e-9);
        EXPECT_NEAR(y + g.yref, ydg, 1e-9);
    }
}

// Hand-made chains that make the source position a simple function of the
// output column, to put it exactly on the bounds of the loop.
namespace {

etat_geometrie chaine_simple() {
    etat_geometrie g;
    g.c2 = 4;  // the source moves a quarter pixel per output column
    g.cos_rot2 = 1;
    g.sin_rot2 = 0;
    g.c_aspect = 1;
    g.xref = g.yref = 0;
    g.xc1 = 0;      // height map: dy = yc1 whenever dv is not zero
    g.ym = 1000;    // dv is never zero
    g.pente_lg = 0;
    g.lg01 = 1;     // no width map
    g.xc = g.yc = 0;
    return g;
}

}  // namespace

TEST(BoucleDefaut, BornesDesPositionsSources) {
    const std::int32_t larg = 16, haut = 4;
    struct cas {
        const char* nom;
        etat_geometrie g;
        std::vector<int> colonnes_ecrites;
    };
    // xs = (j - 8)/4 + xm and ys = yc1: columns 0..14 reach xs = 11.5 .. 15 = W - 1.
    etat_geometrie en_x = chaine_simple();
    en_x.cos_rot = 1;
    en_x.sin_rot = 0;
    en_x.xm = 13.5;
    en_x.yc1 = 2;
    // A quarter turn: ys = (j - 8)/4 + 3 runs from 1 to 4.75, xs = -yc1 = 2.
    // Columns 10 and 12 sample at ys = H - 0.5 and ys = H exactly; 13..15
    // lie beyond H.
    etat_geometrie en_y = chaine_simple();
    en_y.cos_rot = 0;
    en_y.sin_rot = 1;
    en_y.xm = 3;
    en_y.yc1 = -2;
    const cas table[] = {
        {"x jusqu'a W - 1", en_x, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {"y jusqu'a H", en_y, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        jeu_images images;
        test::installer_image(images, degrade(larg, haut));
        const std::uint32_t marque = 0xABCDEF;
        for (std::int32_t y = 0; y < haut; ++y)
            for (std::int32_t x = 0; x < larg; ++x) poser(images.travail1, x, y, marque);
        passe_defaut(images, t.g);
        for (std::int32_t i = 0; i < haut; ++i)
            for (std::int32_t j = 0; j < larg; ++j) {
                const bool ecrite = std::find(t.colonnes_ecrites.begin(), t.colonnes_ecrites.end(), j) !=
                                    t.colonnes_ecrites.end();
                const position_source p = source_defaut(t.g, larg, haut, i, j);
                const std::uint32_t attendu =
                    ecrite ? echantillon_bicubique(images, source_image, p.ys, p.xs) & 0xFFFFFF : marque;
                ASSERT_EQ(pixel(images.travail1, j, i), attendu) << "ligne " << i << " colonne " << j;
            }
    }
    // The positions the table relies on.
    EXPECT_EQ(source_defaut(en_x, larg, haut, 1, 14).xs, 15.0);
    EXPECT_EQ(source_defaut(en_x, larg, haut, 1, 15).xs, 15.25);
    EXPECT_EQ(source_defaut(en_y, larg, haut, 3, 10).ys, 3.5);
    EXPECT_EQ(source_defaut(en_y, larg, haut, 3, 12).ys, 4.0);
    EXPECT_EQ(source_defaut(en_y, larg, haut, 3, 13).ys, 4.25);
    EXPECT_EQ(source_defaut(en_y, larg, haut, 3, 0).xs, 2.0);
}

TEST(BoucleDefaut, EchecEnCoursLaisseLesLignesDejaEcrites) {
    // dv is zero on row H div 2 when ym = yref = 0, and xc1 = 0 makes the
    // height map 0/0 there. The rows above sample source row yc1 = 2 at
    // whole positions: exact copies.
    const std::int32_t larg = 8, haut = 6;
    etat_geometrie g = chaine_simple();
    g.c2 = 1;
    g.ym = 0;
    g.yc1 = 2;
    g.xm = 4;  // xs = j
    g.cos_rot = 1;
    g.sin_rot = 0;
    jeu_images images;
    const raster source = degrade(larg, haut);
    test::installer_image(images, source);
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg; ++x) poser(images.travail1, x, y, 0x777777);
    EXPECT_EQ(message_de([&] { passe_defaut(images, g); }), "Opération en virgule flottante incorrecte");
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg; ++x)
            ASSERT_EQ(pixel(images.travail1, x, y), y < 3 ? pixel(source, x, 2) : 0x777777u) << x << "," << y;
}

TEST(BoucleDefaut, TablesQuiNeCouvrentPlusLesRastersRefusees) {
    etat_geometrie g = chaine_simple();
    g.cos_rot = 1;
    g.xm = 4;
    g.yc1 = 1;
    jeu_images images;
    test::installer_image(images, degrade(8, 6));
    // travail1 replaced by a smaller picture after the tables were built.
    images.travail1 = uni(4, 3, 0x010203);
    EXPECT_EQ(message_de([&] { passe_defaut(images, g); }), "Indice ligne hors limites");
    EXPECT_EQ(pixel(images.travail1, 0, 0), 0x010203u);
    // The same size but new storage: the table points into the old block.
    test::installer_image(images, degrade(8, 6));
    images.travail1 = uni(8, 6, 0x010203);
    EXPECT_EQ(message_de([&] { passe_defaut(images, g); }), "Indice ligne hors limites");
    tables_lignes(images);
    EXPECT_NO_THROW(passe_defaut(images, g));
}

TEST(RotationCadre, PremierCoinResteEnHautAGauche) {
    // Frames whose top edge points left once the aspect step is done (sx < 0
    // in rotation_cadre): the arctangent alone would turn them half a turn,
    // the first corner ending bottom-right. A dark quadrilateral with a white
    // spot near its first corner: the spot must come out in the top-left
    // quarter of the straightened shape.
    struct cas {
        std::int32_t larg, haut;
        point_entier q[4];
    };
    const cas table[] = {
        {640, 480, {{120, 100}, {470, 110}, {430, 440}, {90, 380}}},
        {800, 600, {{150, 90}, {700, 140}, {660, 520}, {110, 430}}},  // sx > 0: unchanged
    };
    for (const cas& c : table) {
        SCOPED_TRACE(c.q[0].x);
        etat_tavrin e;
        raster photo = quadrilatere(c.larg, c.haut, c.q);
        // The spot: a fifth of the way from P1 towards P3.
        const int sx = c.q[0].x + (c.q[2].x - c.q[0].x) / 5, sy = c.q[0].y + (c.q[2].y - c.q[0].y) / 5;
        for (int y = sy - 6; y <= sy + 6; ++y)
            for (int x = sx - 6; x <= sx + 6; ++x) poser(photo, x, y, 0xFFFFFF);
        test::installer_image(e.images, photo);
        e.images.travail1 = uni(c.larg, c.haut, 0xFFFFFF);
        tables_lignes(e.images);
        installer_cadre(e.cadre, c.q);
        ASSERT_TRUE(redresser_defaut(e));

        const etat_geometrie& g = e.geo;
        EXPECT_LT(g.coins[1].x, g.coins[2].x);
        EXPECT_LT(g.coins[1].y, g.coins[4].y);
        EXPECT_LT(g.coins[4].x, g.coins[3].x);
        EXPECT_LT(g.coins[2].y, g.coins[3].y);

        const raster& r = e.images.travail1;
        const forme f = forme_centrale(r, c.larg / 2, c.haut / 2);
        ASSERT_LT(f.ecart, 1 << 30);
        // Where the spot went: the white pixels inside the dark box.
        long long somme_x = 0, somme_y = 0, n = 0;
        for (int y = f.haut + 3; y <= f.bas - 3; ++y)
            for (int x = f.gauche + 3; x <= f.droite - 3; ++x)
                if (!test::sombre(r, x, y)) {
                    somme_x += x;
                    somme_y += y;
                    ++n;
                }
        ASSERT_GT(n, 0);
        EXPECT_LT(somme_x / n, (f.gauche + f.droite) / 2);
        EXPECT_LT(somme_y / n, (f.haut + f.bas) / 2);
    }
}
