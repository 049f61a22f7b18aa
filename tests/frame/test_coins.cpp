// Correcting a frame: the corner under the mouse, a corner moved, and the
// last point of a trace taken back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "frame/coins.h"
#include "support/toile_raster.h"

using namespace tavrin;
using tavrin::test::toile_raster;

namespace {

magasin_cadre cadre(std::initializer_list<std::pair<std::int32_t, std::int32_t>> coins) {
    magasin_cadre c;
    int i = 1;
    for (const auto& [x, y] : coins) {
        c.xp[i] = x;
        c.yp[i] = y;
        ++i;
    }
    c.nb_points = 5;
    return c;
}

TEST(CoinProche, DansLeRayonEnPixelsAffichesLePlusProcheGagne) {
    // Full-size corners shown at half size: (100, 100) is at display (50, 50).
    const magasin_cadre c = cadre({{100, 100}, {900, 110}, {880, 700}, {106, 690}});
    struct cas {
        double x, y;
        int coin;
    } const table[] = {
        {50, 50, 1},      // on the corner
        {56, 50, 1},      // 6 display pixels away: still grabbed
        {57, 50, 0},      // 7: not
        {54.3, 54.3, 0},  // diagonal, about 6.08 away
        {54.1, 54.1, 1},  // about 5.8 away
        {450, 55, 2},
        {440, 350, 3},
        {53, 345, 4},
        {300, 300, 0},
    };
    for (const cas& k : table) {
        EXPECT_EQ(coin_proche(c, 0.5, k.x, k.y), k.coin) << k.x << ", " << k.y;
    }
    // Two corners within reach: the nearer one, whatever their order.
    const magasin_cadre serre = cadre({{100, 100}, {108, 100}, {300, 300}, {0, 300}});
    EXPECT_EQ(coin_proche(serre, 1, 103, 100), 1);
    EXPECT_EQ(coin_proche(serre, 1, 105, 100), 2);
}

TEST(DeplacerCoin, EcritLaLigneDuCoinEtSaNouvellePosition) {
    magasin_cadre c = cadre({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    journal_trace j;
    deplacer_coin(c, j, 3, -12, 4005);
    deplacer_coin(c, j, 1, 0, 0);
    EXPECT_EQ(c.xp[3], -12);
    EXPECT_EQ(c.yp[3], 4005);
    EXPECT_EQ(c.xp[2], 3);  // the others stay
    EXPECT_EQ(j.lignes, (std::vector<std::string>{"", "coin 3 : -12,4005", "coin 1 : 0,0"}));
}

TEST(VersPleineTaille, ArrondiAuPlusProcheEgaliteVersLePairBorne) {
    struct cas {
        double affichage, echelle;
        std::int32_t attendu;
    } const table[] = {
        {10, 0.5, 20},   {3, 0.25, 12},   {7, 1, 7},   {-30, 0.75, -40},
        {1.875, 0.75, 2},   // 2.5: ties go to the even integer
        {2.625, 0.75, 4},   // 3.5
        {-1.875, 0.75, -2}, // -2.5
        {1.9, 0.75, 3},     // 2.53…
        {1e12, 0.5, std::numeric_limits<std::int32_t>::max()},
        {-1e12, 0.5, std::numeric_limits<std::int32_t>::min()},
    };
    for (const cas& k : table) EXPECT_EQ(vers_pleine_taille(k.affichage, k.echelle), k.attendu) << k.affichage;
}

// A trace of three accepted points with one taken back leaves the canvas and
// the store as a trace of the first two would.
TEST(RetirerDernierPoint, LaisseLeTraceDesPointsRestants) {
    constexpr std::uint32_t fond = 0x204060;
    magasin_cadre c;
    c.trace_en_cours = true;
    c.xp[1] = 10, c.yp[1] = 10;
    c.xp[2] = 90, c.yp[2] = 20;
    c.xp[3] = 80, c.yp[3] = 70;
    c.nb_points = 4;
    toile_raster t(100, 100, fond);
    ASSERT_TRUE(retirer_dernier_point(c, t));
    EXPECT_EQ(c.nb_points, 3);
    EXPECT_EQ(c.x_ancre, 90);
    EXPECT_EQ(c.y_ancre, 20);
    EXPECT_EQ(c.x_souris, 90);
    EXPECT_EQ(c.y_souris, 20);
    EXPECT_EQ(t.x_crayon, 90);
    EXPECT_EQ(t.y_crayon, 20);
    EXPECT_EQ(t.mode_actuel, mode_crayon::inverse);

    toile_raster attendu(100, 100, fond);
    attendu.mode(mode_crayon::inverse);
    attendu.deplacer_vers(10, 10);
    attendu.ligne_vers(90, 20);
    EXPECT_EQ(std::memcmp(t.image.donnees(), attendu.image.donnees(), t.image.taille_octets()), 0);

    // Down to the first point alone: nothing is taken back any more.
    ASSERT_TRUE(retirer_dernier_point(c, t));
    EXPECT_EQ(c.nb_points, 2);
    EXPECT_FALSE(retirer_dernier_point(c, t));
    EXPECT_EQ(c.nb_points, 2);
    // Nor without a trace in progress.
    magasin_cadre ferme = cadre({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    EXPECT_FALSE(retirer_dernier_point(ferme, t));
    EXPECT_EQ(ferme.nb_points, 5);
}

}  // namespace
