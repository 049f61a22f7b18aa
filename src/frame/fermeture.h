#pragma once
// Closing a traced frame: outline, conversion to full-size pixels, merge of
// the first corner with the closing click, and corner ordering.

#include <cstdint>

#include "common/journal.h"
#include "common/point_reel.h"
#include "frame/cadre.h"
#include "frame/toile.h"
#include "raster/jeu_images.h"

namespace tavrin {

// Cosine of the angle between a and b (extended precision, rounded once).
double cosinus_angle(point_reel a, point_reel b);

// Closes the frame: draws the outline in yellow on t, converts P1..P(nb_points)
// with j.echelle, merges P1 with P5 and puts P1..P4 in the order top-left,
// top-right, bottom-right, bottom-left, writing the trace-log lines.
void fermer_cadre(magasin_cadre& c, const jeu_images& images, toile& t, journal_trace& j);

// The corner ordering alone (cosines of the diagonals against the picture's
// diagonals (larg, haut) and (-larg, haut), rotation and swaps), as the
// closing does it. Writes the closing's trace-log lines when j is given.
void ordonner_coins(magasin_cadre& c, std::int32_t larg, std::int32_t haut, journal_trace* j);

}  // namespace tavrin
