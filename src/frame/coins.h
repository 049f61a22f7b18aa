#pragma once
// Correcting a frame once it is traced: finding the corner under the mouse,
// moving a corner, and taking back the last point of a trace in progress.

#include <cstdint>

#include "common/journal.h"
#include "frame/cadre.h"
#include "frame/toile.h"

namespace tavrin {

// A press at most this far (display pixels) from a corner grabs it.
inline constexpr double rayon_saisie_coin = 6;

// The corner (1 to 4) of a closed frame nearest to (x, y), a position in
// display pixels, among those whose display position (full-size position
// times echelle) lies within rayon of it; 0 when none does.
int coin_proche(const magasin_cadre& c, double echelle, double x, double y,
                double rayon = rayon_saisie_coin);

// Moves corner k (1 to 4) to (x, y) in full-size pixels and appends the
// trace-log line "coin k : X,Y".
void deplacer_coin(magasin_cadre& c, journal_trace& j, int k, std::int32_t x, std::int32_t y);

// Full-size position under a display position: the same conversion as the
// closing's (quotient rounded to the nearest integer, ties to even), kept
// within the 32-bit range.
std::int32_t vers_pleine_taille(double affichage, double echelle);

// Takes back the last accepted point of the trace in progress: the next
// release writes its entry again and the rubber band starts from the point
// before. The sides of the points left are drawn again, inverted, on t,
// which the caller has wiped; the pen ends on the last point. Returns false,
// having changed nothing, when the trace has fewer than two accepted points
// (nothing would be left to trace from).
bool retirer_dernier_point(magasin_cadre& c, toile& t);

}  // namespace tavrin
