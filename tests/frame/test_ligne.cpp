#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "frame/ligne.h"
#include "support/toile_raster.h"

using namespace tavrin;
using tavrin::test::toile_raster;

namespace {

using pixel_xy = std::pair<std::int32_t, std::int32_t>;

std::vector<pixel_xy> pixels(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                             std::int32_t larg = 1000, std::int32_t haut = 1000) {
    std::vector<pixel_xy> v;
    pour_chaque_pixel_ligne(x0, y0, x1, y1, larg, haut,
                            [&](std::int32_t x, std::int32_t y) { v.emplace_back(x, y); });
    return v;
}

std::set<pixel_xy> ensemble(const std::vector<pixel_xy>& v) { return {v.begin(), v.end()}; }

}  // namespace

TEST(Ligne, PixelsExactsDansLesDeuxSens) {
    struct cas {
        std::int32_t x0, y0, x1, y1;
        std::vector<pixel_xy> attendus;  // in (x, y) order
    };
    const cas table[] = {
        // shallow: minor offset floor((2·i·2 + 5) / 10) = 0 0 1 1 2 2
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {5, 2, 0, 0, {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        // a tie (half a pixel) goes away from the first end in (x, y) order,
        // whichever end the line is drawn from
        {0, 0, 2, 1, {{0, 0}, {1, 1}}},
        {2, 1, 0, 0, {{1, 1}, {2, 1}}},
        // steep, going up
        {10, 10, 11, 7, {{10, 9}, {10, 10}, {11, 8}}},
        {11, 7, 10, 10, {{10, 9}, {11, 7}, {11, 8}}},
        // horizontal, vertical, diagonal
        {3, 4, 6, 4, {{3, 4}, {4, 4}, {5, 4}}},
        {3, 7, 3, 4, {{3, 5}, {3, 6}, {3, 7}}},
        {3, 3, 0, 6, {{1, 5}, {2, 4}, {3, 3}}},
        // a line to the pen position draws nothing
        {4, 4, 4, 4, {}},
        // one step: the start pixel alone
        {4, 4, 5, 5, {{4, 4}}},
    };
    for (const auto& c : table) {
        auto v = pixels(c.x0, c.y0, c.x1, c.y1);
        std::sort(v.begin(), v.end());
        EXPECT_EQ(v, c.attendus) << c.x0 << ',' << c.y0 << " -> " << c.x1 << ',' << c.y1;
    }
}

// Seeded random lines: start drawn, end left out, same segment from both
// ends, one pixel per step of the major axis, each within half a pixel of
// the true line, and clipping gives exactly the pixels inside the clip.
TEST(Ligne, ProprietesSurDesLignesAuHasard) {
    std::mt19937 gen(20240611);
    std::uniform_int_distribution<std::int32_t> coord(0, 60);
    for (int essai = 0; essai < 2000; ++essai) {
        const std::int32_t x0 = coord(gen), y0 = coord(gen), x1 = coord(gen), y1 = coord(gen);
        SCOPED_TRACE(testing::Message() << x0 << ',' << y0 << " -> " << x1 << ',' << y1);
        const auto aller = pixels(x0, y0, x1, y1);
        const auto retour = pixels(x1, y1, x0, y0);
        const std::int64_t dx = x1 - x0, dy = y1 - y0;
        const std::int64_t n = std::max(std::abs(dx), std::abs(dy));
        ASSERT_EQ(static_cast<std::int64_t>(aller.size()), n);
        ASSERT_EQ(ensemble(aller).size(), aller.size());
        if (n == 0) continue;

        auto segment_aller = ensemble(aller), segment_retour = ensemble(retour);
        EXPECT_TRUE(segment_aller.count({x0, y0}));
        EXPECT_FALSE(segment_aller.count({x1, y1}));
        segment_aller.insert({x1, y1});
        segment_retour.insert({x0, y0});
        EXPECT_EQ(segment_aller, segment_retour);

        for (const auto& [x, y] : segment_aller) {
            // distance to the true line along the minor axis, times n
            const bool x_majeur = std::abs(dx) >= std::abs(dy);
            const std::int64_t ecart = x_majeur ? (y - y0) * n - (x - x0) * dy * (dx < 0 ? -1 : 1)
                                                : (x - x0) * n - (y - y0) * dx * (dy < 0 ? -1 : 1);
            EXPECT_LE(2 * std::abs(ecart), n) << x << ',' << y;
        }

        std::vector<pixel_xy> dedans;
        for (const auto& p : aller)
            if (p.first >= 7 && p.first < 7 + 30 && p.second < 25) dedans.push_back(p);
        // clip of 37 × 25 seen from the origin, less the first 7 columns
        auto coupe = pixels(x0, y0, x1, y1, 37, 25);
        coupe.erase(std::remove_if(coupe.begin(), coupe.end(), [](const pixel_xy& p) { return p.first < 7; }),
                    coupe.end());
        EXPECT_EQ(ensemble(coupe), ensemble(dedans));
    }
}

TEST(Ligne, ExtremitesLointainesCoupeesSansParcourirToutLeSegment) {
    constexpr std::int32_t mini = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t maxi = std::numeric_limits<std::int32_t>::max();
    // Shallow line across the whole 32-bit range: at x = 0 to 9 the minor
    // offset is floor((2·(2^31 + x)·3 + 2^32 − 1) / (2^33 − 2)) = 2.
    std::vector<pixel_xy> attendus;
    for (std::int32_t x = 0; x < 10; ++x) attendus.emplace_back(x, 2);
    auto v = pixels(mini, 0, maxi, 3, 10, 10);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, attendus);
    v = pixels(maxi, 3, mini, 0, 10, 10);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, attendus);

    // Steep line from far above to far below.
    v = pixels(5, mini, 5, maxi, 10, 4);
    EXPECT_EQ(ensemble(v), (std::set<pixel_xy>{{5, 0}, {5, 1}, {5, 2}, {5, 3}}));
    // Entirely off the clip.
    EXPECT_TRUE(pixels(-100, -5, 100, -1, 10, 10).empty());
    EXPECT_TRUE(pixels(0, 0, 5, 5, 0, 10).empty());
}

TEST(ToileRaster, LigneInverseeDeuxFoisRestaureLaToile) {
    toile_raster t(20, 12, 0x123456);
    const toile_raster avant = t;
    t.mode(mode_crayon::inverse);
    t.deplacer_vers(2, 3);
    t.ligne_vers(17, 9);
    EXPECT_EQ(t.couleur(2, 3), 0xEDCBA9u);
    EXPECT_EQ(t.couleur(17, 9), 0x123456u);  // end pixel left out
    EXPECT_NE(test::differences(t, avant), "");
    t.deplacer_vers(2, 3);
    t.ligne_vers(17, 9);
    EXPECT_EQ(test::differences(t, avant), "");

    // Back along the same line from the other end: every pixel is restored
    // but the two ends, each inverted once.
    t.ligne_vers(2, 3);   // pen at (17, 9)
    t.ligne_vers(17, 9);
    toile_raster attendu = avant;
    attendu.inverser(2, 3);
    attendu.inverser(17, 9);
    EXPECT_EQ(test::differences(t, attendu), "");
}

TEST(ToileRaster, CopieAvecLaCouleurDuCrayonEtPixelsHorsToileIgnores) {
    toile_raster t(8, 6, 0x000000);
    t.couleur_crayon(couleur_jaune);
    t.mode(mode_crayon::copie);
    t.deplacer_vers(-3, 2);
    t.ligne_vers(12, 2);  // crosses the whole raster
    for (std::int32_t x = 0; x < 8; ++x) EXPECT_EQ(t.couleur(x, 2), couleur_jaune) << x;
    EXPECT_EQ(t.couleur(0, 1), 0u);
    EXPECT_EQ(t.x_crayon, 12);
    t.pixel(8, 0, couleur_rouge);
    t.pixel(-1, 0, couleur_rouge);
    t.pixel(0, 6, couleur_rouge);
    t.pixel(7, 5, couleur_rouge);
    t.mode(mode_crayon::inverse);
    t.pixel(0, 0, couleur_rouge);  // whatever the pen mode
    EXPECT_EQ(t.couleur(7, 5), couleur_rouge);
    EXPECT_EQ(t.couleur(0, 0), couleur_rouge);
    int rouges = 0;
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 8; ++x) rouges += t.couleur(x, y) == couleur_rouge;
    EXPECT_EQ(rouges, 2);
}
