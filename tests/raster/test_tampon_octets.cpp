#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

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
