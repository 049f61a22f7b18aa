/*
 * Edits the frame store in place: corners of a closed frame in full-size pixels, points of an
 * unfinished trace in display pixels. The index coin_proche finds and the coordinates
 * vers_pleine_taille converts suit deplacer_coin, which checks neither, so a result of 0 must be
 * stopped before it reaches entry 0.
 */
#include "frame/coins.h"

#include <cmath>
#include <limits>
#include <string>

#include "common/reel.h"

namespace tavrin {

int coin_proche(const magasin_cadre& c, double echelle, double x, double y, double rayon) {
    int meilleur = 0;
    double distance_min = rayon * rayon;
    for (int k = 1; k <= 4; ++k) {
        const double dx = c.xp[k] * echelle - x;
        const double dy = c.yp[k] * echelle - y;
        const double d = dx * dx + dy * dy;
        // The limit itself counts: with rayon 6, a first corner at d = 36 is taken. After that
        // only a strictly nearer one replaces it, so ties keep the lowest index.
        if (d <= distance_min && (meilleur == 0 || d < distance_min)) {
            meilleur = k;
            distance_min = d;
        }
    }
    return meilleur;
}

void deplacer_coin(magasin_cadre& c, journal_trace& j, int k, std::int32_t x, std::int32_t y) {
    c.xp[k] = x;
    c.yp[k] = y;
    j.ajouter("coin " + format_entier(k) + " : " + format_entier(x) + "," + format_entier(y));
}

std::int32_t vers_pleine_taille(double affichage, double echelle) {
    const long double v = std::nearbyint(static_cast<long double>(affichage) / echelle);  // ties to even
    constexpr long double bas = std::numeric_limits<std::int32_t>::min();
    constexpr long double haut = std::numeric_limits<std::int32_t>::max();
    // Negated so that NaN, as from 0/0, also lands here instead of reaching the cast.
    if (!(v >= bas)) return std::numeric_limits<std::int32_t>::min();
    if (v > haut) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

bool retirer_dernier_point(magasin_cadre& c, toile& t) {
    // Accepted points are P1 .. P(nb_points - 1).
    if (!c.trace_en_cours || c.nb_points < 3) return false;
    // From nb_points 4, entry 3 becomes the next to write and dernier is 2, leaving the side P1-P2
    // to redraw.
    c.nb_points -= 1;
    const std::int32_t dernier = c.nb_points - 1;
    t.mode(mode_crayon::inverse);
    t.deplacer_vers(c.xp[1], c.yp[1]);
    for (std::int32_t i = 2; i <= dernier; ++i) t.ligne_vers(c.xp[i], c.yp[i]);
    c.x_ancre = c.x_souris = c.xp[dernier];
    c.y_ancre = c.y_souris = c.yp[dernier];
    return true;
}

}  // namespace tavrin
