#pragma once
// The frame store: the traced quadrilateral and the few values the mouse
// handlers keep between events.

#include <array>
#include <cstdint>

#include "common/journal.h"

namespace tavrin {

// Highest point index the store holds (entries 1 to 40; entry 0 stays 0).
inline constexpr std::int32_t max_points = 40;

struct magasin_cadre {
    // Points: entry 0 is never written; P1..P4 are the corners top-left,
    // top-right, bottom-right, bottom-left once the frame is closed (full-size
    // pixels), display pixels while it is being traced.
    std::array<std::int32_t, max_points + 1> xp{};
    std::array<std::int32_t, max_points + 1> yp{};
    // During a trace: the entry the next release writes.
    std::int32_t nb_points = 0;
    bool trace_en_cours = false;  // a frame is being traced
    bool redresse = false;        // the picture is straightened; presses are ignored
    std::int32_t x_ancre = 0, y_ancre = 0;    // last point placed (rubber band start)
    std::int32_t x_souris = 0, y_souris = 0;  // last mouse position seen while tracing
    std::int32_t t_dernier_clic = 0;          // ms since local midnight of the last accepted press
};

// Installs the built-in frame (used at start-up when a picture is named on
// the command line): nb_points 5, P1..P5 = (246,138) (476,159) (383,370)
// (4,316) (246,138), P1 merged with P5. Draws and logs nothing.
void cadre_initial(magasin_cadre& c);

// Appends four lines "xp[i]:=X; yp[i]:=Y; " for i = 1..4.
void lister_points(const magasin_cadre& c, journal_trace& j);

}  // namespace tavrin
