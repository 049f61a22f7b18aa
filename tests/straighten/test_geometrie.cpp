#include <gtest/gtest.h>

#include <string>

#include "common/erreur.h"
#include "frame/cadre.h"
#include "straighten/geometrie.h"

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

const std::string division_par_zero = "Division par zéro en virgule flottante";
const std::string operation_incorrecte = "Opération en virgule flottante incorrecte";

magasin_cadre cadre_de(std::initializer_list<std::pair<int, int>> coins) {
    magasin_cadre c;
    int i = 1;
    for (auto [x, y] : coins) {
        c.xp[i] = x;
        c.yp[i] = y;
        ++i;
    }
    c.nb_points = 5;
    return c;
}

// A geometry state whose every value is a recognisable sentinel, to tell
// which values a failing call has written.
etat_geometrie etat_sentinelle() {
    etat_geometrie g;
    double* champs[] = {&g.ag, &g.bg, &g.ad, &g.bd, &g.ah, &g.bh, &g.ab, &g.bb, &g.pente_axe_h,
                        &g.b_axe_h, &g.pente_axe_v, &g.b_axe_v, &g.xc, &g.yc, &g.pente_horizon,
                        &g.xdg, &g.ydg};
    for (double* c : champs) *c = 12345.5;
    return g;
}

}  // namespace

TEST(Intersection, CasDocumentesEtLignesParallelesOuConfondues) {
    const point_reel p = intersection(0, 0, 1, 2, 0, 3, 3, 0);
    EXPECT_EQ(p.x, 1.0);
    EXPECT_EQ(p.y, 2.0);
    // A vertical line x = 2 and a horizontal one y = -5, points given in any order.
    const point_reel q = intersection(2, 10, 2, -7, 40, -5, -3, -5);
    EXPECT_EQ(q.x, 2.0);
    EXPECT_EQ(q.y, -5.0);
    // The determinant is formed in extended precision and stored; the two
    // numerators are divided by it: 1/3 is the double nearest to a third.
    const point_reel r = intersection(0, 0, 3, 1, 1, 0, 1, 1);
    EXPECT_EQ(r.x, 1.0);
    EXPECT_EQ(r.y, 0x1.5555555555555p-2);

    EXPECT_EQ(message_de([] { intersection(0, 0, 1, 1, 0, 1, 1, 2); }), division_par_zero);
    EXPECT_EQ(message_de([] { intersection(0, 0, 1, 1, 2, 2, 5, 5); }), operation_incorrecte);
}

TEST(TrouverAxes, CadreInitial) {
    magasin_cadre c;
    cadre_initial(c);
    etat_geometrie g;
    journal_trace j;
    trouver_axes(c, g, j);

    ASSERT_EQ(j.lignes.size(), 2u);
    EXPECT_EQ(j.lignes[1], "centre : 294,219");
    // Left and right sides cross above the picture, right of the frame.
    EXPECT_LT(g.ydg, 0);
    EXPECT_GT(g.xdg, 476);
    EXPECT_NEAR(g.pente_axe_v, -0.9, 0.01);
    EXPECT_NEAR(g.pente_axe_h, 0.11, 0.01);
    EXPECT_NEAR(g.pente_horizon, 0.026, 0.001);
    // The side lines pass through their corners.
    EXPECT_NEAR(g.ag * 138 + g.bg, 246, 1e-12);
    EXPECT_NEAR(g.ag * 316 + g.bg, 4, 1e-12);
    EXPECT_NEAR(g.ah * 476 + g.bh, 159, 1e-12);
    EXPECT_NEAR(g.ab * 383 + g.bb, 370, 1e-12);
    // Both axes go through the centre.
    EXPECT_NEAR(g.pente_axe_v * g.yc + g.b_axe_v, g.xc, 1e-12);
    EXPECT_NEAR(g.pente_axe_h * g.xc + g.b_axe_h, g.yc, 1e-12);
    // Every later step starts from this slope; pin its bits so that a change
    // in the order of operations anywhere above shows.
    EXPECT_EQ(g.pente_horizon, 0x1.af8f85f8870ccp-6);
}

TEST(TrouverAxes, CentreArrondiAuPairEtNegatif) {
    // Diagonals x = y - 3 and x = -y - 2 cross at (-2.5, 0.5): both round
    // to the even integer.
    magasin_cadre c = cadre_de({{-10, -7}, {6, -8}, {5, 8}, {-11, 9}});
    etat_geometrie g;
    journal_trace j;
    try {
        trouver_axes(c, g, j);
    } catch (const erreur&) {
        // A later step may fail for this frame; the centre line comes first.
    }
    ASSERT_GE(j.lignes.size(), 2u);
    EXPECT_EQ(g.xc, -2.5);
    EXPECT_EQ(g.yc, 0.5);
    EXPECT_EQ(j.lignes[1], "centre : -2,0");
}

TEST(TrouverAxes, RectangleDroitEchoueApresLaLigneDuCentre) {
    magasin_cadre c = cadre_de({{100, 50}, {300, 50}, {300, 250}, {100, 250}});
    etat_geometrie g = etat_sentinelle();
    journal_trace j;
    EXPECT_EQ(message_de([&] { trouver_axes(c, g, j); }), division_par_zero);
    ASSERT_EQ(j.lignes.size(), 2u);
    EXPECT_EQ(j.lignes[1], "centre : 200,150");
    // Left and right sides parallel (0 and -0 compare equal): the crossing
    // starts from zero whatever an earlier run left, and the axes take the
    // side slopes.
    EXPECT_EQ(g.xdg, 0.0);
    EXPECT_EQ(g.ydg, 0.0);
    EXPECT_EQ(g.pente_axe_v, 0.0);
    EXPECT_EQ(g.pente_axe_h, 0.0);
    EXPECT_EQ(g.b_axe_v, 200.0);
    EXPECT_EQ(g.b_axe_h, 150.0);
    // The failure is at the first vanishing point: the horizon keeps its value.
    EXPECT_EQ(g.pente_horizon, 12345.5);
}

TEST(TrouverAxes, EtatLaisseParUnEchec) {
    struct cas {
        const char* nom;
        magasin_cadre cadre;
        std::string message;
        bool cotes_calcules;  // ag..bb hold new values
        bool ligne_centre;    // the centre line was written
    };
    const cas table[] = {
        // First division: yp[1] = yp[4].
        {"cote gauche horizontal", cadre_de({{0, 10}, {100, 0}, {110, 90}, {5, 10}}), division_par_zero, false, false},
        // Top side vertical: fails at ah, after ag, bg, ad, bd.
        {"cote haut vertical", cadre_de({{0, 0}, {0, -50}, {100, 90}, {5, 80}}), division_par_zero, false, false},
        // Diagonal P1-P3 horizontal: every side line is new, the centre is not.
        {"diagonale horizontale", cadre_de({{0, 50}, {100, 0}, {200, 50}, {100, 100}}), division_par_zero, true, false},
        // A parallelogram: fails at the first vanishing point.
        {"parallelogramme", cadre_de({{10, 10}, {110, 30}, {130, 130}, {30, 110}}), division_par_zero, true, true},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        etat_geometrie g = etat_sentinelle();
        journal_trace j;
        EXPECT_EQ(message_de([&] { trouver_axes(t.cadre, g, j); }), t.message);
        EXPECT_EQ(j.lignes.size(), t.ligne_centre ? 2u : 1u);
        EXPECT_EQ(g.bb != 12345.5, t.cotes_calcules);
        EXPECT_EQ(g.xc != 12345.5, t.ligne_centre);
        EXPECT_EQ(g.pente_horizon, 12345.5);
    }
    // The first case fails before anything is stored.
    etat_geometrie g = etat_sentinelle();
    journal_trace j;
    EXPECT_ANY_THROW(trouver_axes(table[0].cadre, g, j));
    EXPECT_EQ(g.ag, 12345.5);
}
