#pragma once
// Frame tracing: what the mouse on the tracing surface does to the frame
// store, the canvas and the trace log. The window's Image1MouseDown,
// Image1MouseMove and Image1MouseUp call these with the position in the
// surface's client coordinates (display pixels, possibly negative or beyond
// the surface while a button is held); every mouse button counts the same.

#include <cstdint>

#include "common/journal.h"
#include "frame/cadre.h"
#include "frame/toile.h"
#include "raster/jeu_images.h"

namespace tavrin {

// A press less than this many milliseconds after the last accepted press is
// a double press.
inline constexpr std::int32_t intervalle_double_appui = 500;
// Length of a day in the clock's unit (ms since local midnight).
inline constexpr std::int64_t ms_par_jour = 86'400'000;

// A release farther than this (city-block distance) from the previous point
// places a new point.
inline constexpr std::int32_t distance_acceptation = 2;

// Press. Ignored while the picture is straightened. A double press closes the
// frame (fermer_cadre) when a trace is in progress and does nothing
// otherwise. An accepted press starts a trace, or draws the side from the
// pen position, and logs "xp[n]:=X; yp[n]:=Y". Raises what the closing raises.
void appui_souris(magasin_cadre& c, const jeu_images& images, toile& t, horloge& h,
                  journal_trace& j, std::int32_t x, std::int32_t y);

// Move: while tracing, moves the rubber band and marks the previous mouse
// position in yellow.
void deplacement_souris(magasin_cadre& c, const jeu_images& images, toile& t, journal_trace& j,
                        std::int32_t x, std::int32_t y);

// Release: while tracing, draws the side from the last point, stores the
// position in entry nb_points and accepts it as a new point when it lies
// more than 2 pixels from the previous one. At 40 points the store is full:
// an accepted release then replaces point 40 and the count stays 40.
void relachement_souris(magasin_cadre& c, const jeu_images& images, toile& t, journal_trace& j,
                        std::int32_t x, std::int32_t y);

}  // namespace tavrin
