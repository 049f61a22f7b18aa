#pragma once
// Quadrilateral geometry: the module-level reals through which the frame's
// side lines, centre, axes and horizon reach the straightening methods, with
// the constants the methods keep beside them. All doubles; every formula is
// evaluated in extended precision and rounded to double where it is stored.

#include <array>

#include "common/journal.h"
#include "frame/cadre.h"

namespace tavrin {

struct point_reel {
    double x = 0;
    double y = 0;
};

struct etat_geometrie {
    // Side lines: left x = ag*y + bg, right x = ad*y + bd,
    // top y = ah*x + bh, bottom y = ab*x + bb.
    double ag = 0, bg = 0, ad = 0, bd = 0, ah = 0, bh = 0, ab = 0, bb = 0;
    double pente_axe_h = 0, b_axe_h = 0;  // y = pente_axe_h*x + b_axe_h
    double pente_axe_v = 0, b_axe_v = 0;  // x = pente_axe_v*y + b_axe_v
    double xc = 0, yc = 0;                // centre (crossing of the diagonals)
    double cos_rot = 0, sin_rot = 0, tan_incl = 0;
    double pente_horizon = 0;
    double cos_rot2 = 0, sin_rot2 = 0;
    double xc1 = 0, yc1 = 0, pente_lg = 0, lg01 = 0;
    double xc2 = 0, yc2 = 0, pente_ht = 0, ht01 = 0;
    double xdg = 0, ydg = 0;              // crossing of the left and right side lines
    double xref = 0, yref = 0;
    std::array<point_reel, 5> coins{};    // entries 1..4 used, in the order P1..P4
    double xm = 0, ym = 0, c_aspect = 0, c2 = 0;
};

// Crossing of the line through (x1,y1),(x2,y2) with the line through
// (x3,y3),(x4,y4). Parallel lines: division by zero; identical: invalid.
point_reel intersection(double x1, double y1, double x2, double y2,
                        double x3, double y3, double x4, double y4);

// Side lines, centre, crossings, axes and horizon slope of P1..P4; appends
// the "centre : X,Y" line. Raises the floating-point errors where a
// denominator is zero, leaving the values computed so far.
void trouver_axes(const magasin_cadre& cadre, etat_geometrie& g, journal_trace& j);

}  // namespace tavrin
