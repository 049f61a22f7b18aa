#include "frame/fermeture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/reel.h"

namespace tavrin {

double cosinus_angle(point_reel a, point_reel b) {
    const reel ax = a.x, ay = a.y, bx = b.x, by = b.y;
    const reel produit = ax * bx + ay * by;
    const reel normes = racine((ax * ax + ay * ay) * (bx * bx + by * by));
    // A vector of zero length gives 0/0: the invalid operation.
    return stocker(diviser(produit, normes));
}

namespace {

// Difference of two coordinates, taken in 32-bit integers, as a real.
double ecart(std::int32_t a, std::int32_t b) { return static_cast<double>(difference32(a, b)); }

// c1 = cos(u1, v1), c2 = cos(u1, v2), c3 = cos(u2, v2), c4 = cos(u2, v1),
// with u1 = P3 − P1, u2 = P4 − P2, v1 = (larg, haut), v2 = (−larg, haut),
// computed in this order into c[1..4]. When j is given, each cosine's line is
// written as soon as it is known, so a failing cosine leaves the lines of
// the ones before it.
void calculer_cosinus(const magasin_cadre& m, std::int32_t larg, std::int32_t haut, double (&c)[5],
                      journal_trace* j) {
    const point_reel u1{ecart(m.xp[3], m.xp[1]), ecart(m.yp[3], m.yp[1])};
    const point_reel u2{ecart(m.xp[4], m.xp[2]), ecart(m.yp[4], m.yp[2])};
    const point_reel v1{static_cast<double>(larg), static_cast<double>(haut)};
    const point_reel v2{ecart(0, larg), static_cast<double>(haut)};
    const point_reel* paires[5][2] = {{}, {&u1, &v1}, {&u1, &v2}, {&u2, &v2}, {&u2, &v1}};
    static const char* const noms[5] = {"", "cos_u1v1 : ", "cos_u1v2 : ", "cos_u2v2 : ", "cos_u2v1 : "};
    for (int i = 1; i <= 4; ++i) {
        c[i] = cosinus_angle(*paires[i][0], *paires[i][1]);
        if (j) j->ajouter(noms[i] + j->reel_(c[i]));
    }
}

void journaliser_cosinus(const double (&c)[5], journal_trace* j) {
    if (!j) return;
    j->ajouter("cos_u1v1 : " + j->reel_(c[1]));
    j->ajouter("cos_u1v2 : " + j->reel_(c[2]));
    j->ajouter("cos_u2v2 : " + j->reel_(c[3]));
    j->ajouter("cos_u2v1 : " + j->reel_(c[4]));
}

// Display coordinate to full-size: Round(v / echelle), the quotient in
// extended precision, a tie going to the even integer. echelle 0 divides by
// zero (0/0 when v is 0). A result outside the 32-bit range of the point
// arrays is refused as an invalid operation rather than silently wrapped.
std::int32_t vers_pleine_taille(std::int32_t v, double echelle) {
    const std::int64_t r = arrondir(diviser(static_cast<reel>(v), static_cast<reel>(echelle)));
    if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
        lever_operation_incorrecte();
    return static_cast<std::int32_t>(r);
}

}  // namespace

void ordonner_coins(magasin_cadre& m, std::int32_t larg, std::int32_t haut, journal_trace* j) {
    double c[5];
    calculer_cosinus(m, larg, haut, c, j);

    // The dominant cosine: the first of largest magnitude.
    double meilleur = 0;
    int k = 0;
    for (int i = 1; i <= 4; ++i)
        if (std::fabs(c[i]) > meilleur) {
            meilleur = std::fabs(c[i]);
            k = i;
        }
    // (1, 3): u1 runs along v1 and u2 along v2; (2, 4): the other way round.
    const int premier = k > 2 ? k - 2 : k;
    const int second = k > 2 ? k : k + 2;
    if (j) j->ajouter(format_entier(premier) + " , " + format_entier(second));

    if (premier == 1 && second == 3 && c[1] > 0 && c[3] > 0) return;  // already in order

    std::int32_t tx[5], ty[5];
    auto copier = [&] {
        for (int i = 1; i <= 4; ++i) {
            tx[i] = m.xp[i];
            ty[i] = m.yp[i];
        }
    };
    copier();
    if (premier == 2 && second == 4) {
        // Rotate by one place: the diagonals now run along the picture's.
        for (int i = 1; i <= 4; ++i) {
            const int source = i == 1 ? 4 : i - 1;
            m.xp[i] = tx[source];
            m.yp[i] = ty[source];
        }
        copier();
        calculer_cosinus(m, larg, haut, c, nullptr);
    }
    journaliser_cosinus(c, j);

    // A diagonal running against the picture's has its ends swapped; both
    // swaps read the copy, so neither disturbs the other.
    if (c[1] < 0) {
        m.xp[1] = tx[3];
        m.yp[1] = ty[3];
        m.xp[3] = tx[1];
        m.yp[3] = ty[1];
    }
    if (c[3] < 0) {
        m.xp[2] = tx[4];
        m.yp[2] = ty[4];
        m.xp[4] = tx[2];
        m.yp[4] = ty[2];
    }
}

void fermer_cadre(magasin_cadre& m, const jeu_images& images, toile& t, journal_trace& j) {
    m.trace_en_cours = false;
    j.ajouter(format_entier(m.nb_points));

    // Closed on the fourth corner: the closing point is the first corner.
    if (m.nb_points == 5) {
        m.xp[5] = m.xp[1];
        m.yp[5] = m.yp[1];
    }

    // Outline in yellow over the picture, still in display pixels; entries 2
    // to 5 whatever the count.
    t.couleur_crayon(couleur_jaune);
    t.mode(mode_crayon::copie);
    t.deplacer_vers(m.xp[1], m.yp[1]);
    for (int i = 2; i <= 5; ++i) {
        t.ligne_vers(m.xp[i], m.yp[i]);
        j.ajouter(format_entier(i) + ":" + format_entier(m.xp[i]) + "," + format_entier(m.yp[i]));
    }

    // Display pixels to full-size pixels. The count never exceeds the
    // store; the bound only guards against a store filled by hand.
    const std::int32_t n = std::min(m.nb_points, max_points);
    for (std::int32_t i = 1; i <= n; ++i) {
        m.xp[i] = vers_pleine_taille(m.xp[i], images.echelle);
        m.yp[i] = vers_pleine_taille(m.yp[i], images.echelle);
    }

    // The first corner is the middle of the first click and the closing
    // click; the halves go toward zero. The sum is taken in 64 bits so that
    // far-apart points cannot overflow.
    m.xp[1] = static_cast<std::int32_t>((static_cast<std::int64_t>(m.xp[1]) + m.xp[5]) / 2);
    m.yp[1] = static_cast<std::int32_t>((static_cast<std::int64_t>(m.yp[1]) + m.yp[5]) / 2);

    ordonner_coins(m, images.larg_aff, images.haut_aff, &j);
}

}  // namespace tavrin
