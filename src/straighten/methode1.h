#pragma once
// Method 1: straightening in three resampling passes, each reading one
// full-size raster through the bicubic sampler and writing another:
//
//   1. rotation_inclinaison: a rotation with a shear that turns the frame's
//      two axes into a horizontal and a vertical line (kind 2 -> travail1);
//   2. correction_perspective, vertical half: rows remapped so that the top
//      and bottom sides cross the centre column at equal distances, each row
//      scaled about the centre column by the frame's width there (travail1
//      -> travail2);
//   3. correction_perspective, horizontal half: the same with rows and
//      columns exchanged (travail2 -> the raster of kind 2 itself).
//
// After each pass the frame corners (frame store) are carried to their place
// in the new raster and the next pass measures the frame from them: after
// pass 1 relative to the rounded centre with y down, from pass 2 on relative
// to the centre with y up (top corners positive).
//
// Each pass writes only the pixels whose source position passes its bounds
// test (strict at the upper ends); the others keep what the raster held.

#include <cstdint>
#include <functional>

#include "common/journal.h"
#include "common/reel.h"
#include "frame/cadre.h"
#include "raster/jeu_images.h"
#include "straighten/geometrie.h"
#include "straighten/plan.h"
#include "straighten/redressement.h"

namespace tavrin {

// Resampling passes over the whole picture (the progress counts them).
inline constexpr int nb_passes_methode1 = 3;

// ---- pass 1: rotation with shear ---------------------------------------------

struct constantes_inclinaison {
    double c = 1, s = 0;          // cosine and sine of the rotation angle
    double t = 0;                 // tangent of the shear angle
    std::int32_t xr = 0, yr = 0;  // the centre rounded to whole pixels
};

// Source position of output pixel (row i, column j) of pass 1, or false when
// the sheared column xr + dx lies outside 0 .. W-1 (the pixel is left).
// What depends on the row alone: the row difference and the shear's shift.
struct ligne_inclinaison {
    double dy, h;
};
inline ligne_inclinaison ligne_source_inclinaison(const constantes_inclinaison& k, std::int32_t i) {
    ligne_inclinaison l;
    l.dy = difference32(i, k.yr);
    l.h = stocker(static_cast<reel>(l.dy) * k.t);
    return l;
}
inline bool source_inclinaison_ligne(const constantes_inclinaison& k, const ligne_inclinaison& l, std::int32_t larg,
                                     std::int32_t j, position_source& p) {
    const double dx = stocker(static_cast<reel>(difference32(j, k.xr)) + l.h);
    const reel x = static_cast<reel>(k.xr) + dx;
    if (x < 0 || x > static_cast<reel>(larg) - 1) return false;
    p.xs = stocker((static_cast<reel>(dx) * k.c - static_cast<reel>(l.dy) * k.s) + k.xr);
    p.ys = stocker((static_cast<reel>(dx) * k.s + static_cast<reel>(l.dy) * k.c) + k.yr);
    return true;
}
inline bool source_inclinaison(const constantes_inclinaison& k, std::int32_t larg, std::int32_t i,
                               std::int32_t j, position_source& p) {
    return source_inclinaison_ligne(k, ligne_source_inclinaison(k, i), larg, j, p);
}

// ---- pass 2: vertical perspective ----------------------------------------------

struct constantes_verticales {
    double xc = 0, yc = 0;                  // centre of the frame
    double xc1 = 0, yc1 = 0, lg01 = 1;      // row mapping and width at the centre row
    double ad = 0, ag = 0;                  // slopes of the right and left sides
};

// What pass 2 computes once per output row: the source row q relative to the
// centre and the row's scale about the centre column.
struct ligne_verticale {
    double q, sx;
};

inline ligne_verticale ligne_perspective_verticale(const constantes_verticales& k, std::int32_t i) {
    const double dy = stocker(static_cast<reel>(i) - k.yc);
    ligne_verticale l;
    l.q = stocker(diviser(static_cast<reel>(k.yc1) * dy, static_cast<reel>(dy) - k.xc1));
    l.sx = stocker(diviser(static_cast<reel>(k.ad) - k.ag, k.lg01) * l.q + 1);
    return l;
}

inline position_source source_perspective_verticale(const constantes_verticales& k, const ligne_verticale& l,
                                                    std::int32_t j) {
    position_source p;
    p.xs = stocker((static_cast<reel>(j) - k.xc) * l.sx + k.xc);
    p.ys = stocker(static_cast<reel>(l.q) + k.yc);
    return p;
}

// ---- pass 3: horizontal perspective ----------------------------------------------

struct constantes_horizontales {
    double xc = 0, yc = 0;
    double xc2 = 0, yc2 = 0, ht01 = 1;  // column mapping and height at the centre column
    double ah = 0, ab = 0;              // slopes of the top and bottom sides
};

// What pass 3 computes once per output column: the source column p relative
// to the centre and the column's scale about the centre row. The constants
// play the reverse roles of pass 2's (xc2 above, yc2 below the bar), and the
// column difference is taken centre minus column.
struct colonne_horizontale {
    double p, sy;
};

inline colonne_horizontale colonne_perspective_horizontale(const constantes_horizontales& k, std::int32_t j) {
    const double dx = stocker(static_cast<reel>(k.xc) - j);
    colonne_horizontale c;
    c.p = stocker(diviser(static_cast<reel>(k.xc2) * dx, static_cast<reel>(dx) - k.yc2));
    c.sy = stocker(diviser(static_cast<reel>(k.ah) - k.ab, k.ht01) * c.p + 1);
    return c;
}

inline position_source source_perspective_horizontale(const constantes_horizontales& k,
                                                      const colonne_horizontale& c, std::int32_t i) {
    position_source p;
    p.ys = stocker((static_cast<reel>(i) - k.yc) * c.sy + k.yc);
    p.xs = stocker(static_cast<reel>(c.p) + k.xc);
    return p;
}

// ---- the steps -------------------------------------------------------------------

// Pass 1 and its corner update. Reads xc, yc, pente_axe_h, pente_axe_v;
// appends the two angles (degrees through the constant 3.1416) as lines of
// their own; writes travail1 from the raster of kind 2; moves P1..P4 to
// travail1 relative to (Round(xc), Round(yc)), y down. The pass is handed
// to d (plan.h), or run whole without one.
void rotation_inclinaison(magasin_cadre& cadre, jeu_images& images, const etat_geometrie& g,
                          journal_trace& j, const reglages_boucle& reglages = {}, conducteur_passes* d = nullptr);

// Passes 2 and 3 with their corner updates, each preceded by the side lines
// of the current corners (ag..bb, overwritten) and five trace lines
// (xp[1]:, yp[1]:, d:, bh:, bb:); the corner listing between them. Pass 2
// writes travail2 from travail1, pass 3 the raster of kind 2 from travail2,
// column by column. The constants of both passes stay local. The passes
// are handed to d, or run whole without one.
void correction_perspective(magasin_cadre& cadre, jeu_images& images, etat_geometrie& g, journal_trace& j,
                            const reglages_boucle& reglages = {}, conducteur_passes* d = nullptr);

// The method's plan: the frame's points and axes, the rasters made ready,
// then the three passes.
extern const plan_methode plan_methode1;

// The constants correction_perspective gives its horizontal pass, from the
// frame and geometry as they stand before it (corners after pass 1), with
// nothing traced or moved; false where computing them would fail.
bool constantes_derniere_passe(magasin_cadre cadre, etat_geometrie g, constantes_horizontales& k);

// The pixels the horizontal pass with constants k leaves on a larg x haut
// picture: its output keeps the target's pixel wherever its source position
// falls outside. The pass writes column j at every row whose source row
// lies inside, a run of rows (its source row is affine in the row), so what
// it leaves is a band of whole rows at the top and at the bottom and,
// between them, the columns it leaves whole at either side. Each column's
// run is narrowed by a row and a thousandth of a pixel at each end, so that
// a pixel not named is one the pass certainly writes (its position is
// proven inside by a margin far above any rounding). False when it is not
// worth keeping them alone (more than half the picture, a column left
// whole between written ones) or a column's mapping fails.
bool zones_laissees_horizontale(const constantes_horizontales& k, std::int32_t larg, std::int32_t haut,
                                zones_laissees& z);

// The pass loops alone, literal and scalar, for the constants given. Each
// checks the rasters it reads and writes first ("Indice ligne hors limites").
void passe_inclinaison(jeu_images& images, const constantes_inclinaison& k);
void passe_verticale(jeu_images& images, const constantes_verticales& k);
void passe_horizontale(jeu_images& images, const constantes_horizontales& k);

// The same passes at speed (passes_rapides.h), the same bytes and failures;
// the literal ones when the settings or TAVRIN_LITTERAL=1 ask for them. The
// steps above run these, with the settings given (threads, progress as
// three passes).
void passe_inclinaison_rapide(jeu_images& images, const constantes_inclinaison& k, const reglages_boucle& reglages);
void passe_verticale_rapide(jeu_images& images, const constantes_verticales& k, const reglages_boucle& reglages);
void passe_horizontale_rapide(jeu_images& images, const constantes_horizontales& k, const reglages_boucle& reglages);

}  // namespace tavrin
