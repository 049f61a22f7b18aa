#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "raster/echantillonneur.h"
#include "support/fabrique_jpeg.h"
#include "support/jeu_memoire.h"

using namespace tavrin;
using tavrin::test::installer_image;

namespace {

constexpr std::uint32_t blanc = 0x00FFFFFF;

std::uint32_t rgb(std::uint32_t p) { return p & 0x00FFFFFF; }

// A picture whose pixel (x, y) has the three channels of valeurs(x, y).
template <class F>
raster image_de(std::int32_t w, std::int32_t h, F valeurs) {
    raster r;
    r.redimensionner(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const std::array<std::uint8_t, 3> v = valeurs(x, y);
            std::uint8_t* p = r.ligne(y) + 4 * x;
            p[0] = v[0];
            p[1] = v[1];
            p[2] = v[2];
            p[3] = 0x5A;  // the fourth byte must not leak into any channel
        }
    return r;
}

// Every row holds the same four columns (all channels equal), then white.
raster rangee(std::array<std::uint8_t, 4> colonnes) {
    return image_de(6, 6, [&](int x, int) {
        const std::uint8_t v = x < 4 ? colonnes[static_cast<std::size_t>(x)] : 255;
        return std::array<std::uint8_t, 3>{v, v, v};
    });
}

struct EchantillonneurNoir : ::testing::Test {
    void SetUp() override { installer_image(j, test::uni(8, 8, 0)); }
    jeu_images j;
};

}  // namespace

TEST(CoefficientsCubiques, InterpolationDeLagrangeArrondieEnDouble) {
    // Cubic through (-1,10) (0,20) (1,40) (2,80): a = 10/6, b = 5, c = 80/6, d = 20.
    const coefficients k = coefficients_cubiques(10, 20, 40, 80);
    EXPECT_EQ(k.a, 0x1.aaaaaaaaaaaabp+0);
    EXPECT_EQ(k.b, 5.0);
    EXPECT_EQ(k.c, 0x1.aaaaaaaaaaaabp+3);
    EXPECT_EQ(k.d, 20.0);

    const coefficients u = coefficients_cubiques(1, 0, 0, 0);
    EXPECT_EQ(u.a, -0x1.5555555555555p-3);
    EXPECT_EQ(u.b, 0.5);
    EXPECT_EQ(u.c, -0x1.5555555555555p-2);
    EXPECT_EQ(u.d, 0.0);
}

TEST(LirePixel, QuatreOctetsDansLImageFondAilleurs) {
    jeu_images j;
    raster r = test::motif(5, 4);
    installer_image(j, r);
    std::uint32_t attendu;
    std::memcpy(&attendu, r.ligne(3) + 4 * 4, 4);
    for (int kind : {2, 3, 4, 0}) EXPECT_EQ(lire_pixel(j, kind, 3, 4), attendu) << "kind " << kind;
    for (auto [row, col] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 5}, {-2147483647 - 1, 2147483647}})
        EXPECT_EQ(lire_pixel(j, 2, row, col), blanc) << row << ", " << col;
    // Kind 1 has no rows: the background even inside the picture.
    EXPECT_EQ(lire_pixel(j, 1, 1, 1), blanc);
}

TEST(LirePixel, CopieAffichageReduiteBorneeParSaTable) {
    // Kind 0 is tested against the full-size bounds, but its raster is the
    // smaller display copy: what it does not cover reads as the background.
    jeu_images j;
    installer_image(j, test::uni(6, 6, 0x112233));
    j.affichage = test::uni(3, 2, 0x445566);
    j.larg_aff = 3;
    j.haut_aff = 2;
    tables_lignes(j);
    EXPECT_EQ(lire_pixel(j, 0, 1, 2), 0x445566u);
    EXPECT_EQ(lire_pixel(j, 0, 1, 3), blanc);
    EXPECT_EQ(lire_pixel(j, 0, 2, 0), blanc);
    EXPECT_EQ(lire_pixel(j, 2, 5, 5), 0x112233u);
}

TEST(EchantillonBicubique, PositionEntiereRendLePixelSource) {
    jeu_images j;
    const raster r = test::motif(7, 5, 3);
    installer_image(j, r);
    for (int y : {0, 2, 4})
        for (int x : {0, 3, 6}) {
            std::uint32_t p;
            std::memcpy(&p, r.ligne(y) + 4 * x, 4);
            EXPECT_EQ(rgb(echantillon_bicubique(j, 2, y, x)), rgb(p)) << y << ", " << x;
        }
}

TEST(EchantillonBicubique, LoinDehorsBlanc) {
    jeu_images j;
    installer_image(j, test::uni(8, 8, 0));
    EXPECT_EQ(rgb(echantillon_bicubique(j, 2, -10, -10)), blanc);
    EXPECT_EQ(rgb(echantillon_bicubique(j, 2, 20.5, 30.25)), blanc);
    EXPECT_EQ(rgb(echantillon_bicubique(j, 2, 1e12, -1e12)), blanc);
}

// One pass on four columns at x = 1.5 (t = 0.5); the rows are all the same
// and y is an integer, so the vertical pass returns the horizontal byte.
struct CasRangee {
    std::array<std::uint8_t, 4> colonnes;
    std::uint8_t attendu;
    const char* pourquoi;
};

class Rangee : public ::testing::TestWithParam<CasRangee> {};

TEST_P(Rangee, ArrondiEtSaturation) {
    jeu_images j;
    installer_image(j, rangee(GetParam().colonnes));
    const std::uint32_t p = echantillon_bicubique(j, 2, 2, 1.5);
    const std::uint8_t a = GetParam().attendu;
    EXPECT_EQ(rgb(p), std::uint32_t{a} * 0x010101u) << GetParam().pourquoi;
}

INSTANTIATE_TEST_SUITE_P(
    EchantillonBicubique, Rangee,
    ::testing::Values(CasRangee{{0, 255, 255, 0}, 255, "overshoot above 255 clamps to 255"},
                      CasRangee{{255, 0, 0, 255}, 0, "undershoot below 0 clamps to 0"},
                      CasRangee{{0, 0, 255, 255}, 128, "127.5 ties to the even 128"},
                      CasRangee{{0, 0, 21, 21}, 10, "10.5 ties to the even 10, not 11"},
                      CasRangee{{0, 0, 9, 9}, 4, "4.5 ties to the even 4, not 5"},
                      CasRangee{{30, 60, 90, 120}, 75, "a straight line stays straight"}));

TEST_F(EchantillonneurNoir, AbscisseMoinsUnDemiDonne80) {
    // Trunc: columns -1..2 at t = -0.5, the cubic through 255,0,0,0 gives
    // 255*5/16 = 79.6875. A floor-based neighbourhood would give 128.
    EXPECT_EQ(rgb(echantillon_bicubique(j, 2, 5, -0.5)), 0x505050u);
    EXPECT_EQ(rgb(echantillon_bicubique(j, 2, -0.5, 5)), 0x505050u);
}

TEST_F(EchantillonneurNoir, AbscisseMoinsUnEtDemiBlanche) {
    for (double y : {0.0, 3.0, 7.0}) EXPECT_EQ(rgb(echantillon_bicubique(j, 2, y, -1.5)), blanc) << y;
}

TEST_F(EchantillonneurNoir, DerniereColonneEtDerniereLigneRestentNoires) {
    EXPECT_EQ(rgb(echantillon_bicubique(j, 2, 3, 7)), 0u);    // x = W - 1: two white columns, d = 0
    EXPECT_EQ(rgb(echantillon_bicubique(j, 2, 3, 6.5)), 0u);  // x = W - 1.5: pulled below 0, clamped
    EXPECT_EQ(rgb(echantillon_bicubique(j, 2, 7, 7)), 0u);    // last row and column
    EXPECT_EQ(rgb(echantillon_bicubique(j, 2, 8, 3)), blanc);  // y = H: all rows outside but one above
}

TEST(EchantillonBicubique, LignesDAbordPuisColonne) {
    // Exact bytes worked out with rational arithmetic, rows first. Sampling
    // the columns first would give another result at each of these points.
    static const std::uint8_t t[6][6] = {
        {12, 200, 37, 255, 0, 90},   {250, 10, 180, 60, 255, 30}, {0, 255, 0, 255, 128, 64},
        {77, 140, 220, 5, 99, 180},  {33, 66, 250, 250, 17, 3},   {255, 255, 0, 0, 200, 100}};
    jeu_images j;
    installer_image(j, image_de(6, 6, [&](int x, int y) {
        const std::uint8_t b = t[y][x];
        return std::array<std::uint8_t, 3>{b, static_cast<std::uint8_t>(255 - b),
                                           static_cast<std::uint8_t>(b * 7 % 256)};
    }));
    struct {
        double y, x;
        std::uint8_t b, g, r;
    } const cas[] = {{2.25, 2.75, 157, 98, 139}, {4.75, 0.375, 198, 40, 252}, {0.625, 4.875, 47, 185, 165}};
    for (const auto& c : cas) {
        const std::uint32_t attendu = c.b | c.g << 8 | c.r << 16;
        EXPECT_EQ(rgb(echantillon_bicubique(j, 2, c.y, c.x)), attendu) << c.y << ", " << c.x;
    }
}

TEST(EchantillonBicubique, LitLaSourceDemandee) {
    jeu_images j;
    installer_image(j, test::uni(4, 4, 0x102030));
    j.travail1 = test::uni(4, 4, 0x405060);
    j.travail2 = test::uni(4, 4, 0x708090);
    tables_lignes(j);
    EXPECT_EQ(rgb(echantillon_bicubique(j, 2, 1.5, 1.5)), 0x102030u);
    EXPECT_EQ(rgb(echantillon_bicubique(j, 3, 1.5, 1.5)), 0x405060u);
    EXPECT_EQ(rgb(echantillon_bicubique(j, 4, 1.5, 1.5)), 0x708090u);
    EXPECT_EQ(rgb(echantillon_bicubique(j, 1, 1.5, 1.5)), blanc);
}
