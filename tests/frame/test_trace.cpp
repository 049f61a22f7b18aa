#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/erreur.h"
#include "frame/ligne.h"
#include "frame/trace.h"
#include "support/horloge_test.h"
#include "support/toile_raster.h"

using namespace tavrin;
using tavrin::test::horloge_test;
using tavrin::test::toile_raster;

namespace {

constexpr std::uint32_t fond = 0x204060;
constexpr std::uint32_t fond_inverse = 0xDFBF9F;
constexpr std::uint32_t jaune_inverse = 0x0000FF;

struct point {
    std::int32_t x, y;
    bool operator==(const point&) const = default;
};

std::ostream& operator<<(std::ostream& o, const point& p) { return o << '(' << p.x << ", " << p.y << ')'; }

constexpr point HG{100, 100}, HD{700, 100}, BD{700, 500}, BG{100, 500};

auto champs(const magasin_cadre& c) {
    return std::tie(c.xp, c.yp, c.nb_points, c.trace_en_cours, c.redresse, c.x_ancre, c.y_ancre,
                    c.x_souris, c.y_souris, c.t_dernier_clic);
}

// Pixels of the line a→b (b left out), as every canvas draws them.
std::vector<point> segment(point a, point b, std::int32_t larg = 800, std::int32_t haut = 600) {
    std::vector<point> v;
    pour_chaque_pixel_ligne(a.x, a.y, b.x, b.y, larg, haut,
                            [&](std::int32_t x, std::int32_t y) { v.push_back({x, y}); });
    return v;
}

// A display of 800 × 600 at full size, a canvas over it, a scripted clock.
class Trace : public ::testing::Test {
protected:
    Trace() : toile_(800, 600, fond) {
        images_.echelle = 1;
        images_.larg_aff = 800;
        images_.haut_aff = 600;
    }

    void appui(point p, std::int32_t t) {
        horloge_.heure = t;
        appui_souris(c_, images_, toile_, horloge_, j_, p.x, p.y);
    }
    void deplacement(point p) { deplacement_souris(c_, images_, toile_, j_, p.x, p.y); }
    void relachement(point p) { relachement_souris(c_, images_, toile_, j_, p.x, p.y); }
    void clic(point p, std::int32_t t) {
        appui(p, t);
        relachement(p);
    }
    std::vector<point> points(int n) const {
        std::vector<point> v;
        for (int i = 1; i <= n; ++i) v.push_back({c_.xp[i], c_.yp[i]});
        return v;
    }

    magasin_cadre c_;
    jeu_images images_;
    toile_raster toile_;
    horloge_test horloge_;
    journal_trace j_;
};

}  // namespace

// The first release is measured from (0, 0); later ones from the previous
// point. Only a city-block distance above 2 places a new point.
TEST_F(Trace, AcceptationAuDelaDeDeuxPixels) {
    struct cas {
        point precedent;  // {-1, -1}: first release of a trace
        point relache;
        bool accepte;
    };
    const cas table[] = {
        {{-1, -1}, {1, 1}, false},
        {{-1, -1}, {2, 1}, true},
        {{-1, -1}, {0, 2}, false},
        {{-1, -1}, {0, -3}, true},  // outside the surface, button held
        {{50, 50}, {51, 51}, false},
        {{50, 50}, {52, 51}, true},
        {{50, 50}, {48, 50}, false},
        {{50, 50}, {47, 50}, true},
        {{50, 50}, {49, 49}, false},
        {{50, 50}, {50, 53}, true},
    };
    for (const auto& k : table) {
        SCOPED_TRACE(testing::Message() << k.precedent << " -> " << k.relache);
        c_ = magasin_cadre{};
        std::int32_t attendu = 1;
        if (k.precedent.x >= 0) {
            clic(k.precedent, 1000);
            ASSERT_EQ(c_.nb_points, 2);
            attendu = 2;
            appui(k.relache, 2000);
        } else {
            appui(k.relache, 1000);
        }
        relachement(k.relache);
        // the release is stored whether accepted or not
        EXPECT_EQ((point{c_.xp[attendu], c_.yp[attendu]}), k.relache);
        EXPECT_EQ(c_.nb_points, attendu + (k.accepte ? 1 : 0));
        EXPECT_TRUE(c_.trace_en_cours);
    }
}

// Every press and release is logged; the first line of a release always
// names entry 1.
TEST_F(Trace, LignesDuJournal) {
    clic({10, 10}, 1000);
    clic({60, 10}, 2000);
    ASSERT_EQ(c_.nb_points, 3);
    clic({120, 45}, 3000);  // accepted
    clic({121, 46}, 4000);  // 2 pixels from P3: stored in entry 4, not accepted
    EXPECT_EQ(j_.lignes, (std::vector<std::string>{
                             "",
                             "xp[1]:=10; yp[1]:=10", "xp[1]:=10; yp[1]:=10", "xp[2]:=10; yp[2]:=10",
                             "xp[2]:=60; yp[2]:=10", "xp[1]:=60; yp[1]:=10", "xp[3]:=60; yp[3]:=10",
                             "xp[3]:=120; yp[3]:=45", "xp[1]:=120; yp[1]:=45", "xp[4]:=120; yp[4]:=45",
                             "xp[4]:=121; yp[4]:=46", "xp[1]:=121; yp[1]:=46", "xp[4]:=121; yp[4]:=46",
                         }));
    EXPECT_EQ(points(4), (std::vector<point>{{10, 10}, {60, 10}, {120, 45}, {121, 46}}));
    EXPECT_EQ(c_.t_dernier_clic, 4000);

    const std::size_t avant = j_.taille();
    deplacement({200, 200});  // moves write nothing
    EXPECT_EQ(j_.taille(), avant);
    relachement({-7, -300});
    EXPECT_EQ(j_.lignes.back(), "xp[5]:=-7; yp[5]:=-300");
}

// While the button is held the rubber band follows the mouse and every
// previous mouse position is marked yellow; releasing where the last move
// was removes the band.
TEST_F(Trace, ElastiqueEtMarquesJaunes) {
    const point a{10, 10}, m1{40, 25}, m2{60, 12};
    appui(a, 1000);
    EXPECT_EQ(toile_.mode_actuel, mode_crayon::inverse);
    const toile_raster vierge(800, 600, fond);
    EXPECT_EQ(test::differences(toile_, vierge), "");

    deplacement(m1);
    toile_raster attendu = vierge;
    for (point p : segment(a, m1)) attendu.ecrire(p.x, p.y, fond_inverse);
    attendu.ecrire(a.x, a.y, jaune_inverse);  // marked yellow, then inverted by the band
    EXPECT_EQ(test::differences(toile_, attendu), "");

    deplacement(m2);
    attendu = vierge;
    for (point p : segment(a, m2)) attendu.ecrire(p.x, p.y, fond_inverse);
    attendu.ecrire(a.x, a.y, couleur_jaune);
    attendu.ecrire(m1.x, m1.y, couleur_jaune);
    EXPECT_EQ(test::differences(toile_, attendu), "");

    relachement(m2);
    attendu = vierge;
    attendu.ecrire(a.x, a.y, jaune_inverse);
    attendu.ecrire(m1.x, m1.y, couleur_jaune);
    EXPECT_EQ(test::differences(toile_, attendu), "");
    EXPECT_EQ(c_.nb_points, 2);
    EXPECT_EQ(points(1), std::vector<point>{m2});  // the first release rewrites P1

    // Without a trace in progress, moves draw nothing.
    c_.trace_en_cours = false;
    const toile_raster avant = toile_;
    deplacement({300, 300});
    relachement({300, 300});
    EXPECT_EQ(test::differences(toile_, avant), "");
}

// Four corners clicked at least 500 ms apart, then a double click on the
// first corner: nb_points 6, P1 merged with the closing click, the sides
// drawn inverted and then replaced by the yellow outline.
TEST_F(Trace, TraceNormalFermeSurLePremierCoin) {
    clic(HG, 1000);
    clic(HD, 2000);
    clic(BD, 3000);
    clic(BG, 4000);
    EXPECT_EQ(c_.nb_points, 5);
    toile_raster attendu(800, 600, fond);
    for (auto [a, b] : {std::pair{HG, HD}, {HD, BD}, {BD, BG}})
        for (point p : segment(a, b)) attendu.ecrire(p.x, p.y, fond_inverse);
    EXPECT_EQ(test::differences(toile_, attendu), "");

    const point fermeture{101, 99};
    clic(fermeture, 5000);
    EXPECT_EQ(c_.nb_points, 6);
    const std::size_t avant = j_.taille();
    appui(fermeture, 5499);  // double press
    relachement(fermeture);  // the trace has ended: nothing
    EXPECT_FALSE(c_.trace_en_cours);
    EXPECT_EQ(c_.nb_points, 6);
    EXPECT_EQ(c_.t_dernier_clic, 5000);
    EXPECT_EQ(points(5), (std::vector<point>{{100, 99}, HD, BD, BG, fermeture}));
    ASSERT_GT(j_.taille(), avant);
    EXPECT_EQ(j_.lignes[avant], "6");
    EXPECT_EQ(j_.lignes[avant + 4], "5:101,99");
    EXPECT_EQ(j_.lignes.back(), "1 , 3");
    EXPECT_EQ(j_.taille(), avant + 10);

    attendu = toile_raster(800, 600, fond);
    for (auto [a, b] : {std::pair{HG, HD}, {HD, BD}, {BD, BG}, {BG, fermeture}})
        for (point p : segment(a, b)) attendu.ecrire(p.x, p.y, couleur_jaune);
    EXPECT_EQ(test::differences(toile_, attendu), "");
}

// A double click on the fourth corner: its first release lies within 2
// pixels of P4 and is not accepted, so the closing runs with nb_points 5 and
// P5 becomes P1.
TEST_F(Trace, TraceFermeSurLeQuatriemeCoin) {
    clic(HG, 1000);
    clic(HD, 2000);
    clic(BD, 3000);
    clic(BG, 4000);
    clic({101, 501}, 5000);
    EXPECT_EQ(c_.nb_points, 5);
    appui({101, 501}, 5300);
    relachement({101, 501});
    EXPECT_FALSE(c_.trace_en_cours);
    EXPECT_EQ(c_.nb_points, 5);
    EXPECT_EQ(points(5), (std::vector<point>{HG, HD, BD, BG, HG}));

    // The yellow outline is the closed rectangle, nothing else.
    toile_raster attendu(800, 600, fond);
    for (auto [a, b] : {std::pair{HG, HD}, {HD, BD}, {BD, BG}, {BG, HG}})
        for (point p : segment(a, b)) attendu.ecrire(p.x, p.y, couleur_jaune);
    EXPECT_EQ(test::differences(toile_, attendu), "");
}

// A third press within 500 ms of the last accepted one finds no trace in
// progress: it does nothing (the closed frame is not converted again).
// The next press 500 ms after the last accepted one starts a new trace.
TEST_F(Trace, TripleClicNeFaitRienDePlus) {
    clic(HG, 1000);
    clic(HD, 2000);
    clic(BD, 3000);
    clic(BG, 4000);
    images_.echelle = 0.5;
    clic(HG, 5000);
    appui(HG, 5200);
    relachement(HG);
    ASSERT_FALSE(c_.trace_en_cours);
    ASSERT_EQ(points(4), (std::vector<point>{{200, 200}, {1400, 200}, {1400, 1000}, {200, 1000}}));

    const magasin_cadre ferme = c_;
    const std::vector<std::string> journal = j_.lignes;
    const toile_raster toile = toile_;
    appui(HG, 5400);
    relachement(HG);
    EXPECT_EQ(champs(c_), champs(ferme));
    EXPECT_EQ(j_.lignes, journal);
    EXPECT_EQ(test::differences(toile_, toile), "");

    appui({300, 300}, 5500);
    EXPECT_TRUE(c_.trace_en_cours);
    EXPECT_EQ(c_.nb_points, 1);
    EXPECT_EQ(c_.t_dernier_clic, 5500);
    EXPECT_EQ(j_.lignes.back(), "xp[1]:=300; yp[1]:=300");
    EXPECT_EQ(points(2), (std::vector<point>{{300, 300}, {1400, 200}}));
}

// While the picture is straightened, presses neither start nor close a
// trace, read no time and write nothing.
TEST_F(Trace, AppuisIgnoresApresRedressement) {
    cadre_initial(c_);
    c_.redresse = true;
    c_.t_dernier_clic = 1000;
    const magasin_cadre avant = c_;
    const toile_raster toile = toile_;
    for (std::int32_t t : {1100, 1200, 9000}) {
        appui({50, 50}, t);
        deplacement({60, 60});
        relachement({60, 60});
    }
    EXPECT_EQ(champs(c_), champs(avant));
    EXPECT_EQ(j_.taille(), 1u);
    EXPECT_EQ(horloge_.lectures, 0);
    EXPECT_EQ(test::differences(toile_, toile), "");
}

// Two presses less than 500 ms apart at the very start: the first starts
// the trace, its release is P1, the second closes with nb_points 2. On an
// empty store P2 = P4 = (0, 0), so the second diagonal has zero length and
// the closing fails at its third cosine.
TEST_F(Trace, DoubleClicDesLeDebut) {
    clic({50, 50}, 1000);
    try {
        appui({50, 50}, 1200);
        ADD_FAILURE() << "no error";
    } catch (const erreur& e) {
        EXPECT_EQ(e.message(), messages::operation_incorrecte);
    }
    EXPECT_EQ(c_.nb_points, 2);
    EXPECT_FALSE(c_.trace_en_cours);
    EXPECT_EQ(points(1), (std::vector<point>{{25, 25}}));  // merged with P5 = (0, 0)
    EXPECT_EQ(j_.lignes[4], "2");
    EXPECT_EQ(j_.lignes.back().rfind("cos_u1v2 : ", 0), 0u);
}

// The clock starts at 0 for the last press, and times of day are compared by
// a plain difference: in the first 500 ms after midnight a press with no
// trace in progress is a double press, which now does nothing (before, it
// would have closed the stored frame again).
TEST_F(Trace, PremierAppuiDansLes500msApresMinuit) {
    cadre_initial(c_);
    images_.echelle = 0.5;
    const magasin_cadre initial = c_;
    appui({50, 50}, 0);
    relachement({50, 50});
    appui({50, 50}, 499);
    relachement({50, 50});
    EXPECT_EQ(champs(c_), champs(initial));
    EXPECT_EQ(j_.taille(), 1u);

    appui({50, 50}, 500);
    EXPECT_TRUE(c_.trace_en_cours);
    EXPECT_EQ(c_.nb_points, 1);
    EXPECT_EQ(c_.t_dernier_clic, 500);
}

// Time is counted forward across midnight: a press 300 ms after the last
// accepted one, with midnight in between, is a double press that closes the
// frame; a press later in the next day starts a new trace as usual.
TEST_F(Trace, MinuitEntreDeuxAppuis) {
    clic(HG, 86'398'000);
    clic(HD, 86'398'600);
    clic(BD, 86'399'200);
    clic(BG, 86'399'800);
    appui({101, 501}, 100);  // 00:00:00.100 the next day, 300 ms later
    EXPECT_FALSE(c_.trace_en_cours);
    EXPECT_EQ(c_.nb_points, 5);
    EXPECT_EQ(points(4), (std::vector<point>{HG, HD, BD, BG}));
    EXPECT_EQ(c_.t_dernier_clic, 86'399'800);

    appui({300, 300}, 1000);  // 1200 ms after the last accepted press
    EXPECT_TRUE(c_.trace_en_cours);
    EXPECT_EQ(c_.nb_points, 1);
    EXPECT_EQ(c_.t_dernier_clic, 1000);
}

// Before the mend above, every press of the next day was a double press;
// presses far from the last one, before or after it in the day, start a trace.
TEST_F(Trace, AppuiLeLendemainPlusTotDansLaJournee) {
    c_.t_dernier_clic = 50'000'000;
    appui({300, 300}, 40'000'000);
    EXPECT_TRUE(c_.trace_en_cours);
    EXPECT_EQ(c_.t_dernier_clic, 40'000'000);
}

// The store holds 40 points: once nb_points is 40, an accepted release
// replaces point 40 and the count stays; closing then converts 40 entries.
TEST_F(Trace, QuaranteePointsAuPlus) {
    std::vector<point> clics;
    for (int i = 0; i < 45; ++i) clics.push_back({10 + 15 * i, 100 + 100 * (i % 3)});
    for (int i = 0; i < 45; ++i) clic(clics[i], 1000 * (i + 1));
    EXPECT_EQ(c_.nb_points, 40);
    std::vector<point> attendus(clics.begin(), clics.begin() + 39);
    attendus.push_back(clics[44]);
    EXPECT_EQ(points(40), attendus);
    EXPECT_EQ(j_.lignes.back(), "xp[40]:=670; yp[40]:=300");

    // A release within 2 pixels of point 39 also lands in entry 40.
    clic({clics[38].x + 1, clics[38].y + 1}, 60'000);
    EXPECT_EQ(c_.nb_points, 40);
    EXPECT_EQ((point{c_.xp[40], c_.yp[40]}), (point{clics[38].x + 1, clics[38].y + 1}));

    images_.echelle = 0.5;
    appui(clics[0], 60'100);
    EXPECT_FALSE(c_.trace_en_cours);
    EXPECT_EQ(c_.nb_points, 40);
    EXPECT_EQ((point{c_.xp[40], c_.yp[40]}), (point{2 * (clics[38].x + 1), 2 * (clics[38].y + 1)}));
}
