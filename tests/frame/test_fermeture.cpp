#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/erreur.h"
#include "frame/fermeture.h"
#include "frame/ligne.h"
#include "support/toile_raster.h"

using namespace tavrin;
using tavrin::test::toile_raster;

namespace {

struct point {
    std::int32_t x, y;
    bool operator==(const point&) const = default;
};

std::ostream& operator<<(std::ostream& o, const point& p) { return o << '(' << p.x << ", " << p.y << ')'; }

// The upright rectangle of the examples, in a display of 800 × 600.
constexpr point HG{100, 100}, HD{700, 100}, BD{700, 500}, BG{100, 500};

// Its cosines against the picture's diagonals: 720000 / √(520000 · 10^6) and
// 240000 / √(520000 · 10^6), as stored doubles printed with 15 digits.
const std::string A = "0.998460353205412", B = "0.332820117735137";

constexpr std::uint32_t fond = 0x204060;

void placer(magasin_cadre& m, std::initializer_list<point> points) {
    int i = 1;
    for (const point& p : points) {
        m.xp[i] = p.x;
        m.yp[i] = p.y;
        ++i;
    }
}

std::vector<point> coins(const magasin_cadre& m, int n = 4) {
    std::vector<point> v;
    for (int i = 1; i <= n; ++i) v.push_back({m.xp[i], m.yp[i]});
    return v;
}

std::vector<std::string> depuis(const journal_trace& j, std::size_t debut) {
    return {j.lignes.begin() + static_cast<std::ptrdiff_t>(debut), j.lignes.end()};
}

std::vector<std::string> cosinus(const std::string& c1, const std::string& c2, const std::string& c3,
                                 const std::string& c4) {
    return {"cos_u1v1 : " + c1, "cos_u1v2 : " + c2, "cos_u2v2 : " + c3, "cos_u2v1 : " + c4};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int pixels_de_couleur(const toile_raster& t, std::uint32_t c) {
    int n = 0;
    for (std::int32_t y = 0; y < t.image.hauteur(); ++y)
        for (std::int32_t x = 0; x < t.image.largeur(); ++x) n += t.couleur(x, y) == c;
    return n;
}

class Fermeture : public ::testing::Test {
protected:
    Fermeture() : toile_(800, 600, fond) {
        images_.echelle = 1;
        images_.larg_aff = 800;
        images_.haut_aff = 600;
    }
    magasin_cadre m_;
    jeu_images images_;
    toile_raster toile_;
    journal_trace j_;
};

}  // namespace

TEST(CosinusAngle, ValeursEtVecteurNul) {
    EXPECT_EQ(cosinus_angle({3, 4}, {4, 3}), 0x1.eb851eb851eb8p-1);  // 24/25
    EXPECT_EQ(cosinus_angle({1, 0}, {-1, 0}), -1.0);
    EXPECT_EQ(cosinus_angle({-600, -400}, {800, 600}), -0x1.ff363206bd5dap-1);
    try {
        cosinus_angle({0, 0}, {800, 600});
        ADD_FAILURE() << "0/0 accepted";
    } catch (const erreur& e) {
        EXPECT_EQ(e.message(), messages::operation_incorrecte);
    }
    EXPECT_THROW(cosinus_angle({5, 1}, {0, 0}), erreur);
}

// The rectangle clicked from each corner, clockwise and anticlockwise, ends
// top-left, top-right, bottom-right, bottom-left, with these trace lines.
TEST(OrdonnerCoins, DepuisChaqueCoinDansLesDeuxSens) {
    struct cas {
        const char* nom;
        std::vector<point> clics;
        std::vector<std::string> lignes;
    };
    const auto paire13 = std::vector<std::string>{"1 , 3"}, paire24 = std::vector<std::string>{"2 , 4"};
    const cas table[] = {
        // clockwise
        {"depuis haut gauche", {HG, HD, BD, BG}, cosinus(A, "-" + B, A, "-" + B) + paire13},
        {"depuis haut droite", {HD, BD, BG, HG},
         cosinus("-" + B, A, B, "-" + A) + paire24 + cosinus(A, "-" + B, A, "-" + B)},
        {"depuis bas droite", {BD, BG, HG, HD},
         cosinus("-" + A, B, "-" + A, B) + paire13 + cosinus("-" + A, B, "-" + A, B)},
        {"depuis bas gauche", {BG, HG, HD, BD},
         cosinus(B, "-" + A, "-" + B, A) + paire24 + cosinus("-" + A, B, "-" + A, B)},
        // anticlockwise: exactly one swap
        {"inverse depuis haut gauche", {HG, BG, BD, HD},
         cosinus(A, "-" + B, "-" + A, B) + paire13 + cosinus(A, "-" + B, "-" + A, B)},
        {"inverse depuis bas gauche", {BG, BD, HD, HG},
         cosinus(B, "-" + A, B, "-" + A) + paire24 + cosinus(A, "-" + B, "-" + A, B)},
        {"inverse depuis bas droite", {BD, HD, HG, BG},
         cosinus("-" + A, B, A, "-" + B) + paire13 + cosinus("-" + A, B, A, "-" + B)},
        {"inverse depuis haut droite", {HD, HG, BG, BD},
         cosinus("-" + B, A, "-" + B, A) + paire24 + cosinus("-" + A, B, A, "-" + B)},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.nom);
        magasin_cadre m;
        placer(m, {c.clics[0], c.clics[1], c.clics[2], c.clics[3], {11, 12}});
        journal_trace j;
        ordonner_coins(m, 800, 600, &j);
        EXPECT_EQ(coins(m), (std::vector<point>{HG, HD, BD, BG}));
        EXPECT_EQ(m.xp[5], 11);  // the closing point is not reordered
        EXPECT_EQ(depuis(j, 1), c.lignes);

        magasin_cadre sans_journal;
        placer(sans_journal, {c.clics[0], c.clics[1], c.clics[2], c.clics[3]});
        ordonner_coins(sans_journal, 800, 600, nullptr);
        EXPECT_EQ(coins(sans_journal), coins(m));
    }
}

// Equal magnitudes: the first cosine keeps the lead; a picture of zero width
// leaves every cosine 0 against a level frame and the pair is (0, 2).
TEST(OrdonnerCoins, PremierCosinusDominantEtPaireZero) {
    // Both diagonals vertical: all four cosines are 0.6; c1 wins, so the
    // pair is (1, 3) and the corners stay (with c4 winning it would be (2, 4)).
    magasin_cadre m;
    placer(m, {{100, 100}, {300, 100}, {100, 500}, {300, 500}});
    journal_trace j;
    ordonner_coins(m, 800, 600, &j);
    EXPECT_EQ(depuis(j, 1), cosinus("0.6", "0.6", "0.6", "0.6") + std::vector<std::string>{"1 , 3"});
    EXPECT_EQ(coins(m), (std::vector<point>{{100, 100}, {300, 100}, {100, 500}, {300, 500}}));

    magasin_cadre plat;
    placer(plat, {{100, 100}, {300, 100}, {500, 100}, {0, 100}});
    journal_trace j2;
    ordonner_coins(plat, 0, 600, &j2);
    EXPECT_EQ(depuis(j2, 1), cosinus("0", "0", "0", "0") + std::vector<std::string>{"0 , 2"} +
                                 cosinus("0", "0", "0", "0"));
    EXPECT_EQ(coins(plat), (std::vector<point>{{100, 100}, {300, 100}, {500, 100}, {0, 100}}));
}

// Clockwise from the top-left, closed on the first corner, under French
// settings: count line, outline lines, one block of cosines, the pair.
TEST_F(Fermeture, CadreDansLOrdreJournalEtContourJaune) {
    placer(m_, {HG, HD, BD, BG, HG});
    m_.nb_points = 6;
    m_.trace_en_cours = true;
    j_.separateur = ',';
    fermer_cadre(m_, images_, toile_, j_);

    EXPECT_FALSE(m_.trace_en_cours);
    EXPECT_EQ(m_.nb_points, 6);
    EXPECT_EQ(coins(m_, 5), (std::vector<point>{HG, HD, BD, BG, HG}));
    const std::string a = "0,998460353205412", b = "0,332820117735137";
    EXPECT_EQ(j_.lignes, (std::vector<std::string>{"", "6", "2:700,100", "3:700,500", "4:100,500",
                                                   "5:100,100"} +
                          cosinus(a, "-" + b, a, "-" + b) + std::vector<std::string>{"1 , 3"}));

    // The outline replaces the pixels with yellow: the closed rectangle's
    // 2 × 600 + 2 × 400 border pixels, each drawn once.
    EXPECT_EQ(toile_.mode_actuel, mode_crayon::copie);
    EXPECT_EQ(toile_.couleur_actuelle, couleur_jaune);
    EXPECT_EQ(pixels_de_couleur(toile_, couleur_jaune), 2000);
    for (const point p : {HG, HD, BD, BG, point{400, 100}, point{700, 300}, point{400, 500}, point{100, 300}})
        EXPECT_EQ(toile_.couleur(p.x, p.y), couleur_jaune) << p;
    EXPECT_EQ(toile_.couleur(400, 300), fond);
}

// Closed on the fourth corner with echelle 0.5: P5 takes P1 before the
// conversion, so the merge leaves P1 as converted; only entries 1 to 5 are
// converted.
TEST_F(Fermeture, QuatriemeCoinEtEchelleUnDemi) {
    images_.echelle = 0.5;
    images_.larg_aff = 400;
    images_.haut_aff = 300;
    placer(m_, {{120, 45}, {300, 45}, {300, 200}, {120, 200}, {77, 77}, {7, 9}});
    m_.nb_points = 5;
    fermer_cadre(m_, images_, toile_, j_);
    EXPECT_EQ(coins(m_, 6), (std::vector<point>{{240, 90}, {600, 90}, {600, 400}, {240, 400}, {240, 90}, {7, 9}}));
    EXPECT_EQ(j_.lignes[5], "5:120,45");  // outline drawn back to P1, in display pixels
}

TEST_F(Fermeture, ConversionArrondiAuPairEtTousLesPointsJusquANbPoints) {
    // A scale above 1 never comes from a picture; it is the only way to make
    // quotients that fall exactly on a half.
    images_.echelle = 2;
    placer(m_, {{200, 200}, {1400, 200}, {1400, 1000}, {200, 1000}, {200, 200}});
    const std::int32_t x[] = {5, 7, -5, -3, 1, 3};  // 2.5 3.5 -2.5 -1.5 0.5 1.5
    for (int i = 0; i < 6; ++i) {
        m_.xp[10 + i] = x[i];
        m_.yp[10 + i] = 2 * x[i];
    }
    m_.xp[16] = 9;
    m_.nb_points = 15;
    fermer_cadre(m_, images_, toile_, j_);
    const std::int32_t attendus[] = {2, 4, -2, -2, 0, 2};
    for (int i = 0; i < 6; ++i) {  // entry 15 = nb_points is converted too
        EXPECT_EQ(m_.xp[10 + i], attendus[i]) << x[i];
        EXPECT_EQ(m_.yp[10 + i], x[i]);
    }
    EXPECT_EQ(m_.xp[16], 9);  // beyond nb_points: untouched
    EXPECT_EQ(coins(m_), (std::vector<point>{HG, {700, 100}, {700, 500}, {100, 500}}));
}

// The first corner is the middle of the first click and the closing click;
// the half goes toward zero.
TEST_F(Fermeture, FusionDuPremierCoinAvecLeClicDeFermeture) {
    struct cas {
        point p1, p5, fusion;
    };
    const cas table[] = {
        {{100, 100}, {103, 99}, {101, 99}},
        {{-3, -3}, {0, 0}, {-1, -1}},      // -1.5 toward zero, not -2
        {{-4, 7}, {1, -8}, {-1, 0}},       // -1.5 and -0.5
    };
    for (const auto& c : table) {
        magasin_cadre m;
        placer(m, {c.p1, HD, BD, BG, c.p5});
        m.nb_points = 6;
        journal_trace j;
        fermer_cadre(m, images_, toile_, j);
        EXPECT_EQ(coins(m)[0], c.fusion) << c.p1 << " + " << c.p5;
        EXPECT_EQ(j.lignes.back(), "1 , 3");
    }
}

// Before any picture is loaded echelle is 0: the first quotient fails. The
// trace has ended, the outline is drawn and the points stay in display pixels.
TEST_F(Fermeture, AvantToutChargementEchelleNulle) {
    struct cas {
        point p1;
        const char* message;
    };
    const cas table[] = {
        {{120, 45}, messages::division_par_zero},
        {{120, 0}, messages::division_par_zero},
        {{0, 45}, messages::operation_incorrecte},  // 0/0
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message() << c.p1);
        images_ = jeu_images{};
        magasin_cadre m;
        placer(m, {c.p1, {300, 45}, {300, 200}, {120, 200}, {123, 47}});
        m.nb_points = 6;
        m.trace_en_cours = true;
        toile_raster t(800, 600, fond);
        journal_trace j;
        try {
            fermer_cadre(m, images_, t, j);
            ADD_FAILURE() << "no error";
        } catch (const erreur& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_FALSE(m.trace_en_cours);
        EXPECT_EQ(coins(m, 5), (std::vector<point>{c.p1, {300, 45}, {300, 200}, {120, 200}, {123, 47}}));
        EXPECT_EQ(depuis(j, 1), (std::vector<std::string>{"6", "2:300,45", "3:300,200", "4:120,200", "5:123,47"}));
        EXPECT_EQ(t.couleur(300, 100), couleur_jaune);
        EXPECT_EQ(t.couleur(200, 200), couleur_jaune);
        EXPECT_EQ(t.couleur(123, 47), fond);   // the outline ends before P5
        EXPECT_EQ(t.couleur(120, 100), fond);  // and never goes back to P1
    }
}

// A diagonal of zero length after the merge makes a cosine 0/0: the points
// keep their conversion and merge, no swap is made, and the log stops before
// that cosine's line.
TEST_F(Fermeture, DiagonaleDeLongueurNulle) {
    struct cas {
        const char* nom;
        std::vector<point> affichage;  // P1..P5 in display pixels
        std::vector<point> apres;      // P1..P4 when the closing stops
        std::size_t lignes_cosinus;
    };
    const cas table[] = {
        // P1 merged with P5 lands on P3
        {"P3 = P1", {{100, 100}, {300, 50}, {101, 101}, {50, 300}, {102, 102}},
         {{202, 202}, {600, 100}, {202, 202}, {100, 600}}, 0},
        // P4 = P2: c1 and c2 are written, c3 fails
        {"P4 = P2", {{300, 50}, {50, 300}, {100, 100}, {50, 300}, {300, 50}},
         {{600, 100}, {100, 600}, {200, 200}, {100, 600}}, 2},
    };
    images_.echelle = 0.5;
    for (const auto& c : table) {
        SCOPED_TRACE(c.nom);
        magasin_cadre m;
        placer(m, {c.affichage[0], c.affichage[1], c.affichage[2], c.affichage[3], c.affichage[4]});
        m.nb_points = 6;
        journal_trace j;
        try {
            fermer_cadre(m, images_, toile_, j);
            ADD_FAILURE() << "no error";
        } catch (const erreur& e) {
            EXPECT_EQ(e.message(), messages::operation_incorrecte);
        }
        EXPECT_EQ(coins(m), c.apres);
        // count line and four outline lines, then the cosines before the failure
        ASSERT_EQ(j.lignes.size(), 1 + 5 + c.lignes_cosinus);
        if (c.lignes_cosinus) {
            EXPECT_EQ(j.lignes[6].rfind("cos_u1v1 : ", 0), 0u);
        }
    }
}

TEST_F(Fermeture, ConversionHorsDesEntiers32BitsRefusee) {
    images_.echelle = 1e-10;  // 1 / 1e-10 is far beyond 2^31
    placer(m_, {{1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 1}});
    m_.nb_points = 6;
    try {
        fermer_cadre(m_, images_, toile_, j_);
        ADD_FAILURE() << "no error";
    } catch (const erreur& e) {
        EXPECT_EQ(e.message(), messages::operation_incorrecte);
    }
    EXPECT_EQ(m_.xp[1], 1);  // not wrapped around to some other value
}
