#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "raster/raster.h"
#include "raster/tampon_octets.h"

using namespace tavrin;

TEST(TamponOctets, GrandirGardeLesOctetsRendreDebutLesEfface) {
    // Small and huge-page sizes, grown by remapping: the bytes written stay;
    // giving back the start zeroes whole pages of it only, the rest stays.
    for (const std::size_t debut : {std::size_t{1000}, std::size_t{3} << 20}) {
        SCOPED_TRACE(debut);
        tampon_octets t;
        EXPECT_EQ(t.donnees(), nullptr);
        t.reserver(debut);
        ASSERT_GE(t.capacite(), debut);
        for (std::size_t k = 0; k < debut; ++k) t.donnees()[k] = static_cast<std::uint8_t>(k * 7 + 1);
        t.fixer_taille(debut);
        t.reserver(debut * 5);
        ASSERT_GE(t.capacite(), debut * 5);
        EXPECT_EQ(t.taille(), debut);
        for (std::size_t k = 0; k < debut; ++k) ASSERT_EQ(t.donnees()[k], static_cast<std::uint8_t>(k * 7 + 1)) << k;

        const std::size_t rendus = debut / 2;
        t.rendre_debut(rendus);
        std::size_t zeros = 0;
        while (zeros < debut && t.donnees()[zeros] == 0) ++zeros;
        EXPECT_LE(zeros, rendus);
        EXPECT_EQ(zeros % 4096, 0u);
        // Less than a megabyte is not worth a call.
        EXPECT_EQ(zeros, debut >= (std::size_t{1} << 20) ? rendus / 4096 * 4096 : 0u);
        for (std::size_t k = zeros; k < debut; ++k) ASSERT_EQ(t.donnees()[k], static_cast<std::uint8_t>(k * 7 + 1)) << k;

        tampon_octets autre(std::move(t));
        EXPECT_EQ(t.donnees(), nullptr);
        EXPECT_EQ(autre.taille(), debut);
        autre.liberer();
        EXPECT_EQ(autre.capacite(), 0u);
    }
}

// Asking for a raster's pages ahead of its writer changes none of its bytes,
// written or not yet written, whether the rows end on a page boundary or
// not; rows outside the raster are refused without touching anything.
TEST(PreparerPages, NeChangeAucunOctet) {
    for (const auto& [larg, haut] : {std::pair{1024, 1024}, std::pair{333, 251}, std::pair{3, 2}}) {
        raster r;
        r.redimensionner(larg, haut);
        const std::size_t moitie = r.taille_octets() / 2;
        for (std::size_t k = 0; k < moitie; ++k) r.donnees()[k] = static_cast<std::uint8_t>(k * 7 + 1);
        const std::vector<std::uint8_t> avant(r.donnees(), r.donnees() + moitie);
        // Rows already written, rows half written, rows not written.
        preparer_pages(r, 0, haut / 3);
        preparer_pages(r, haut / 3, haut);
        EXPECT_TRUE(std::equal(avant.begin(), avant.end(), r.donnees())) << larg << " x " << haut;
        EXPECT_FALSE(preparer_pages(r, haut, 1));
        EXPECT_FALSE(preparer_pages(r, -1, 2));
        EXPECT_FALSE(preparer_pages(r, 0, 0));
    }
    raster vide;
    EXPECT_FALSE(preparer_pages(vide, 0, 1));
}
