/*
 * Checks how real numbers and integers become text, and that a new log starts with one blank line.
 * Each real is formatted with a comma and with a point, and both results are compared with fixed
 * strings.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "common/journal.h"

using namespace tavrin;

TEST(FormatReel, FormatGeneralAvecVirguleEtPoint) {
    struct cas {
        reel v;
        const char* virgule;
        const char* point;
    };
    // Fifteen significant digits are kept, so 2/3 ends in 7. The fifteen-digit 123456789012345
    // stays plain while 1e15 switches to an exponent; at the small end 0.00001 stays plain and
    // 0.0000099 becomes 9.9E-6. Negative zero loses its sign.
    const cas table[] = {
        {1.0L, "1", "1"},
        {0.0L, "0", "0"},
        {-0.0L, "0", "0"},
        {1.84L, "1,84", "1.84"},
        {static_cast<double>(1.84L), "1,84", "1.84"},
        {-2.5L, "-2,5", "-2.5"},
        {1.0L / 3, "0,333333333333333", "0.333333333333333"},
        {2.0L / 3, "0,666666666666667", "0.666666666666667"},
        {100.0L, "100", "100"},
        {123456789012345.0L, "123456789012345", "123456789012345"},
        {1e15L, "1E15", "1E15"},
        {1.5e20L, "1,5E20", "1.5E20"},
        {0.00001L, "0,00001", "0.00001"},
        {0.000123L, "0,000123", "0.000123"},
        {0.0000099L, "9,9E-6", "9.9E-6"},
        {-1.5e-7L, "-1,5E-7", "-1.5E-7"},
        {0.1, "0,1", "0.1"},  // the double nearest 0.1 prints as 0.1 at 15 digits
    };
    for (const auto& c : table) {
        EXPECT_EQ(format_reel(c.v, ','), c.virgule);
        EXPECT_EQ(format_reel(c.v, '.'), c.point);
    }
}

TEST(FormatReel, IndependantDeLaLocaleDuProcessus) {
    // A program that called setlocale(LC_ALL, "") under French settings: the
    // C library's own formatting then writes commas.
    const std::string avant = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) GTEST_SKIP() << "locale fr_FR.UTF-8 absente";
    const std::string virgule = format_reel(1.8431528177733L, ',');
    const std::string point = format_reel(-2.5e-6L, '.');
    // The locale is shared by the whole process, so it is restored for later tests. The old name
    // was copied into a string because another setlocale call may overwrite the returned buffer.
    std::setlocale(LC_NUMERIC, avant.c_str());
    EXPECT_EQ(virgule, "1,8431528177733");
    EXPECT_EQ(point, "-2.5E-6");
}

TEST(FormatEntier, Decimal) {
    EXPECT_EQ(format_entier(0), "0");
    EXPECT_EQ(format_entier(-130), "-130");
    EXPECT_EQ(format_entier(294), "294");
}

TEST(Journal, CommenceParUneLigneVide) {
    journal_trace j;
    ASSERT_EQ(j.lignes.size(), 1u);
    EXPECT_EQ(j.lignes[0], "");
    j.ajouter("centre : 294,219");
    EXPECT_EQ(j.lignes.back(), "centre : 294,219");
}
