#pragma once
// Method 2: the geometry of method 1 (rotation with shear, vertical
// perspective, horizontal perspective), resampled once. The frame corners
// alone go through the three steps, which leave their constants in the
// geometry state; then every output pixel is traced back through the three
// steps at once into the full-size picture (kind 2) and written to travail1.

#include <cstdint>
#include <memory>

#include "common/journal.h"
#include "common/reel.h"
#include "frame/cadre.h"
#include "raster/jeu_images.h"
#include "straighten/geometrie.h"
#include "straighten/plan.h"
#include "straighten/redressement.h"

namespace tavrin {

// Rotation and shear: cos_rot, sin_rot, tan_incl from the axes; P1..P4
// become relative to the unrounded centre (xc, yc), y down. No trace line.
void rotation_points(magasin_cadre& cadre, etat_geometrie& g);

// Vertical perspective (xc1, yc1, lg01, pente_lg; corners now y up), the
// corner listing, then horizontal perspective (xc2, yc2, ht01, pente_ht;
// corners at their straightened places). Side lines ag..bb recomputed before
// each step.
void perspective_points(magasin_cadre& cadre, etat_geometrie& g, journal_trace& j);

// Split as the fast loop uses it, in the order of the computation: the
// column's x0, the row's y0, what depends on the column alone (the
// horizontal step's p and sy), and the rest.
struct colonne_methode2 {
    double p, sy;
};
inline double x0_methode2(const etat_geometrie& g, std::int32_t col) {
    // Output position relative to the centre; x taken centre minus column,
    // as the horizontal step's mapping expects.
    return stocker(-(static_cast<reel>(col) - g.xc));
}
inline double y0_methode2(const etat_geometrie& g, std::int32_t row) { return stocker(static_cast<reel>(row) - g.yc); }
inline colonne_methode2 colonne_source_methode2(const etat_geometrie& g, double x0) {
    // Horizontal perspective.
    colonne_methode2 c;
    c.p = stocker(diviser(static_cast<reel>(g.xc2) * x0, static_cast<reel>(x0) - g.yc2));
    c.sy = stocker(diviser(g.pente_ht, g.ht01) * c.p + 1);
    return c;
}
inline position_source source_methode2_reste(const etat_geometrie& g, double y0, const colonne_methode2& c) {
    const double y1 = stocker(static_cast<reel>(y0) * c.sy);
    // Vertical perspective.
    const double q = stocker(diviser(static_cast<reel>(g.yc1) * y1, static_cast<reel>(y1) - g.xc1));
    const double sx = stocker(diviser(g.pente_lg, g.lg01) * q + 1);
    const double x1 = stocker(static_cast<reel>(c.p) * sx);
    // Shear, then rotation back about the centre.
    const double x2 = stocker(static_cast<reel>(x1) + static_cast<reel>(q) * g.tan_incl);
    position_source s;
    s.xs = stocker((static_cast<reel>(x2) * g.cos_rot - static_cast<reel>(q) * g.sin_rot) + g.xc);
    s.ys = stocker((static_cast<reel>(x2) * g.sin_rot + static_cast<reel>(q) * g.cos_rot) + g.yc);
    return s;
}

// Source position of output pixel (col, row): steps 3, 2 and 1 of method 1
// undone on continuous positions, relative to the centre until the last.
inline position_source source_methode2(const etat_geometrie& g, std::int32_t col, std::int32_t row) {
    const double x0 = x0_methode2(g, col);
    const double y0 = y0_methode2(g, row);
    return source_methode2_reste(g, y0, colonne_source_methode2(g, x0));
}

// The pass, literal and scalar: every row, and within it every column, the
// sample of kind 2 written to travail1 where the source position of (col,
// row) lies within 0 <= xs <= W-1 and 0 <= ys <= H (H, not H-1: the sampler
// supplies white below the last row); after checking that kind 2 and
// travail1 and their tables cover W x H ("Indice ligne hors limites" before
// anything is written otherwise).
void passe_methode2(jeu_images& images, const etat_geometrie& g);

// The same loop at speed (passes_rapides.h): the same bytes and failures;
// the literal one when the settings or TAVRIN_LITTERAL=1 ask for it.
void passe_methode2_rapide(jeu_images& images, const etat_geometrie& g, const reglages_boucle& reglages = {});

// The same pass one output row at a time (lignes_passe.h), for a caller
// that puts the rows where it wants them; null when it cannot go so (the
// caller then runs passe_methode2_rapide on travail1).
class boucle_en_lignes;
std::unique_ptr<boucle_en_lignes> lignes_methode2(const jeu_images& images, const etat_geometrie& g,
                                                  const reglages_boucle& reglages);

// The method's plan: the frame's points and axes, the corners turned and
// put in perspective, then its one pass, the picture into travail1.
extern const plan_methode plan_methode2;

}  // namespace tavrin
