#pragma once
// The default straightening: five steps that carry the frame's corners
// (geometry state coins) through a chain of transformations - level the
// horizon, correct the perspective, correct the aspect, turn the frame
// upright, enlarge and centre it - and the pixel loop that applies the
// inverse chain to every output pixel.
//
// Each step reads the geometry state the previous ones left and writes its
// constants back into it; every named value is rounded to double where it
// is stored, every division by a possibly zero value is checked.

#include <cstdint>

#include "common/journal.h"
#include "common/reel.h"
#include "frame/cadre.h"
#include "raster/jeu_images.h"
#include "straighten/geometrie.h"

namespace tavrin {

// Rotation about the picture centre (W div 2, H div 2) by arctan(pente_horizon):
// sets cos_rot, sin_rot, xc, yc, coins[1..4] from P1..P4 and moves ydg.
void rotation_horizon(const magasin_cadre& cadre, std::int32_t larg, std::int32_t haut,
                      etat_geometrie& g);

// Reference trapezoid (bottom corners of the picture and the point (W/2, ydg)),
// its reference point xref, yref, its side lines ag..bb, the perspective
// constants xc1, yc1, lg01, pente_lg, and the corners through that perspective.
void constantes_perspective(std::int32_t larg, std::int32_t haut, etat_geometrie& g);

// Aspect factor c_aspect and centring means xm, ym; the corners become whole
// numbers centred on the origin with both directions at the same scale.
void facteur_aspect(etat_geometrie& g);

// Second rotation (cos_rot2, sin_rot2) that makes the frame's top and bottom
// edges horizontal.
void rotation_cadre(etat_geometrie& g);

// Final scale c2 (the frame fills 80 % of the picture in its tighter
// dimension, never shrinks) and the move to the picture centre. Appends the
// line "c2=" followed by c2.
void echelle_finale(std::int32_t larg, std::int32_t haut, etat_geometrie& g, journal_trace& j);

// Source position of one output pixel: the five steps undone in reverse
// order, the output sampled as if 2 % taller.
struct position_source {
    double xs, ys;
};

// Factor by which the output is sampled taller than the corners say: the
// extended value nearest to 1.02.
inline constexpr reel facteur_hauteur = 1.02L;

inline position_source source_defaut(const etat_geometrie& g, std::int32_t larg, std::int32_t haut,
                                     std::int32_t i, std::int32_t j) {
    // Undo echelle_finale (with the 1.02 stretch of the rows).
    double u = difference32(j, moitie(larg));
    double v = difference32(i, moitie(haut));
    u = stocker(diviser(u, g.c2));
    v = stocker(diviser(v, g.c2) * facteur_hauteur);
    // Undo rotation_cadre.
    const double ur = stocker(static_cast<reel>(u) * g.cos_rot2 - static_cast<reel>(v) * g.sin_rot2);
    const double vr = stocker(static_cast<reel>(u) * g.sin_rot2 + static_cast<reel>(v) * g.cos_rot2);
    // Undo facteur_aspect.
    double x = stocker(static_cast<reel>(ur) * g.c_aspect + g.xm);
    double y = stocker(diviser(vr, g.c_aspect) + g.ym);
    // Undo constantes_perspective: the height map, then the width map at
    // the height it found.
    const double du = stocker(static_cast<reel>(x) - g.xref);
    const double dv = stocker(static_cast<reel>(y) - g.yref);
    double dy = stocker(diviser(static_cast<reel>(g.yc1) * dv, static_cast<reel>(dv) - g.xc1));
    const double f = stocker(diviser(g.pente_lg, g.lg01) * dy + 1);
    double dx = stocker(static_cast<reel>(du) * f);
    x = stocker(static_cast<reel>(dx) + g.xref);
    y = stocker(static_cast<reel>(dy) + g.yref);
    // Undo rotation_horizon.
    dx = stocker(static_cast<reel>(x) - g.xc);
    dy = stocker(static_cast<reel>(y) - g.yc);
    position_source p;
    p.xs = stocker((static_cast<reel>(dx) * g.cos_rot - static_cast<reel>(dy) * g.sin_rot) + g.xc);
    p.ys = stocker((static_cast<reel>(dx) * g.sin_rot + static_cast<reel>(dy) * g.cos_rot) + g.yc);
    return p;
}

// The pixel loop, literal and scalar: for every output pixel (row i, column
// j) of travail1, the source position; where 0 <= xs <= W-1 and 0 <= ys <= H
// (H, not H-1: the sampler supplies white below the last row) the pixel
// becomes the bicubic sample of the full-size picture as prepared (kind 2),
// written through lignes_t1. Other pixels keep what travail1 held.
// A failure part-way leaves every pixel before the failing one written.
// Raises "Indice ligne hors limites" before touching anything when the full-
// size picture or travail1 and their row tables do not cover W x H.
void boucle_defaut(jeu_images& images, const etat_geometrie& g);

}  // namespace tavrin
