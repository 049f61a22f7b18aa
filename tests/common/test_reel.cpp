/*
 * Checks division, storage as a double, square root and conversion to 64-bit integers. Failures
 * arrive as exceptions, which a helper turns into their message so that each error can be compared
 * as text; successful results are compared exactly.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "common/reel.h"

using namespace tavrin;

namespace {

// Runs f and returns the French message it raised, or "" if none.
template <class F>
std::string message_de(F f) {
    // Only erreur is caught here; another exception type would escape and fail the test.
    try {
        f();
    } catch (const erreur& e) {
        return e.message();
    }
    return "";
}

}  // namespace

TEST(Arithmetique, DivisionParZeroEtZeroSurZero) {
    EXPECT_EQ(message_de([] { diviser(1, 0); }), "Division par zéro en virgule flottante");
    EXPECT_EQ(message_de([] { diviser(-3.5L, -0.0L); }), "Division par zéro en virgule flottante");
    // Zero over zero gets a different message from a nonzero value over zero, whatever the signs
    // of the zeros.
    EXPECT_EQ(message_de([] { diviser(0, 0); }), "Opération en virgule flottante incorrecte");
    EXPECT_EQ(message_de([] { diviser(-0.0L, 0); }), "Opération en virgule flottante incorrecte");
    EXPECT_EQ(diviser(1, 4), 0.25L);
}

TEST(Arithmetique, StockerArrondiALaDoubleEtDebordement) {
    // 1/3 in extended, stored, is the double nearest to 1/3.
    EXPECT_EQ(stocker(diviser(1, 3)), 1.0 / 3.0);
    // Twice DBL_MAX still fits in an extended real, so the error comes from narrowing to double,
    // not from the multiplication.
    EXPECT_EQ(message_de([] { stocker(static_cast<reel>(DBL_MAX) * 2); }),
              "Débordement en virgule flottante");
    EXPECT_EQ(message_de([] { stocker(-1e400L); }), "Débordement en virgule flottante");
    // A value just above DBL_MAX that rounds down to it is not an overflow.
    EXPECT_EQ(stocker(static_cast<reel>(DBL_MAX) * (1 + 0x1p-60L)), DBL_MAX);
}

TEST(Arithmetique, RacineNegative) {
    EXPECT_EQ(message_de([] { racine(-1e-300L); }), "Opération en virgule flottante incorrecte");
    EXPECT_EQ(racine(6.25L), 2.5L);
    EXPECT_EQ(racine(-0.0L), 0);
}

TEST(Arithmetique, ArrondiAuPairEtTroncature) {
    struct cas {
        reel v;
        std::int64_t arrondi, tronque;
    };
    // Ties go to the even neighbour: 1.5 and 2.5 both round to 2. Truncation drops the fraction
    // towards zero, so -7.75 rounds to -8 but truncates to -7.
    const cas table[] = {
        {0.5L, 0, 0},   {1.5L, 2, 1},     {2.5L, 2, 2},    {-0.5L, 0, 0},
        {-1.5L, -2, -1}, {-2.5L, -2, -2}, {127.5L, 128, 127}, {500.5L, 500, 500},
        {501.5L, 502, 501}, {2.4999999L, 2, 2}, {-7.75L, -8, -7},
    };
    for (const auto& c : table) {
        EXPECT_EQ(arrondir(c.v), c.arrondi) << static_cast<double>(c.v);
        EXPECT_EQ(tronquer(c.v), c.tronque) << static_cast<double>(c.v);
    }
}

TEST(Arithmetique, ArrondiHorsDesEntiers64Bits) {
    EXPECT_EQ(message_de([] { arrondir(0x1p63L); }), "Opération en virgule flottante incorrecte");
    EXPECT_EQ(message_de([] { tronquer(-1e30L); }), "Opération en virgule flottante incorrecte");
    // The range is lopsided: -2^63 is exactly INT64_MIN and is accepted, while +2^63 is one past
    // INT64_MAX and is refused.
    EXPECT_EQ(arrondir(-0x1p63L), INT64_MIN);
}
