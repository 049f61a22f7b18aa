#pragma once
// Quadrilateral geometry: the module-level reals through which the frame's
// side lines, centre, axes and horizon reach the straightening methods, with
// the constants the methods keep beside them. All doubles; every formula is
// evaluated in extended precision and rounded to double where it is stored.

#include <array>

#include "common/journal.h"
#include "common/point_reel.h"
#include "frame/cadre.h"

namespace tavrin {

// Who writes (W) and reads (R) each field, per method. Every method starts
// with trouver_axes; a field a method does not name keeps what an earlier
// command left and is not read by it.
//
//  field                 | all: trouver_axes | 0 default              | 1                       | 2                        | 3
//  ----------------------+-------------------+------------------------+-------------------------+--------------------------+----------------------------
//  ag bg ad bd ah bh     | W                 | W trapeze (perspective)| W cotes_coins before    | W cotes_coins in         | W trapeze (reference)
//  ab bb                 |                   |                        |   each perspective pass,| perspective_points, R    |
//                        |                   |                        |   R there               |   there                  |
//  pente_axe_h/_v        | W                 |                        | R rotation_inclinaison  | R rotation_points        |
//  b_axe_h/_v            | W                 |                        |                         |                          |
//  xc yc                 | W centre          | W rotation_horizon     | R inclinaison, both     | R rotation_points, loop  | W rotation_horizon_points
//                        |                   |   (picture centre),    |   perspective passes;   |   (centre of the frame); | (picture centre), R its
//                        |                   |   R loop               |   R crop                |   R crop                 |   pass
//  xdg ydg               | W                 | R; ydg W rotation_hor. |                         |                          | R; ydg W rotation_horizon_
//                        |                   |   R trapeze            |                         |                          |   points, R trapeze
//  pente_horizon         | W                 | R rotation_horizon     |                         |                          | R rotation_horizon_points
//  cos_rot sin_rot       |                   | W rotation_horizon,    |                         | W rotation_points,       | W rotation_horizon_points,
//                        |                   |   R loop               |                         |   R loop                 |   R pass 1; W again by
//                        |                   |                        |                         |                          |   angle_cadre_points, R
//                        |                   |                        |                         |                          |   pass 4 and crop
//  tan_incl              |                   |                        |                         | W rotation_points, R loop|
//  xc1 yc1 lg01 pente_lg |                   | W trapeze, R corners   |                         | W perspective_points,    | W trapeze, R pass 2 and
//                        |                   |   and loop             |                         |   R loop                 |   perspective_coins
//  xc2 yc2 ht01 pente_ht |                   |                        |                         | W perspective_points,    |
//                        |                   |                        |                         |   R loop                 |
//  xref yref             |                   | W trapeze, R corners,  |                         |                          | W trapeze, R pass 2 and
//                        |                   |   loop                 |                         |                          |   perspective_coins
//  coins[1..4]           |                   | W rotation_horizon,    |                         |                          |
//                        |                   |   constantes_persp.;   |                         |                          |
//                        |                   |   R facteur_aspect,    |                         |                          |
//                        |                   |   rotation_cadre,      |                         |                          |
//                        |                   |   echelle_finale, crop |                         |                          |
//  xm ym c_aspect        |                   | W facteur_aspect,R loop|                         |                          |
//  cos_rot2 sin_rot2     |                   | W rotation_cadre,R loop|                         |                          |
//  c2                    |                   | W echelle_finale,R loop|                         |                          |
//
// Method 1 keeps its other constants in the structs of its passes
// (constantes_inclinaison, _verticales, _horizontales), method 3 its aspect
// factor in aspect_points; the frame store's corners carry the rest.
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
