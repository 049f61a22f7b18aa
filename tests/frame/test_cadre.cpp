/*
 * Checks the frame that cadre_initial sets up and the exact text lister_points appends to the
 * trace log.
 */
#include <gtest/gtest.h>

#include "frame/cadre.h"

using namespace tavrin;

TEST(CadreInitial, CinqPointsEtP1Inchange) {
    magasin_cadre c;
    cadre_initial(c);
    EXPECT_EQ(c.nb_points, 5);
    // The fifth point repeats the first, which closes the outline; entry i here is stored at i +
    // 1.
    const int x[] = {246, 476, 383, 4, 246}, y[] = {138, 159, 370, 316, 138};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(c.xp[i + 1], x[i]);
        EXPECT_EQ(c.yp[i + 1], y[i]);
    }
    EXPECT_EQ(c.xp[0], 0);
    EXPECT_FALSE(c.trace_en_cours);
    EXPECT_FALSE(c.redresse);
}

TEST(ListerPoints, QuatreLignesAvecBlancFinalEtSigneMoins) {
    magasin_cadre c;
    cadre_initial(c);
    journal_trace j;
    lister_points(c, j);
    ASSERT_EQ(j.lignes.size(), 5u);
    EXPECT_EQ(j.lignes[1], "xp[1]:=246; yp[1]:=138; ");
    EXPECT_EQ(j.lignes[2], "xp[2]:=476; yp[2]:=159; ");
    EXPECT_EQ(j.lignes[4], "xp[4]:=4; yp[4]:=316; ");
    c.xp[3] = -12;
    c.yp[3] = -7;
    lister_points(c, j);
    // The second call appends after the five existing lines, so point 3 lands at 4 + 3 = 7.
    EXPECT_EQ(j.lignes[7], "xp[3]:=-12; yp[3]:=-7; ");
}
