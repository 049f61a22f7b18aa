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

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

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

// The reference trapezoid alone: its top corners A and B where the lines
// from (W/2, ydg) through the picture's bottom corners cross y = 0, C and D
// the bottom corners; its reference point xref, yref (crossing of its
// diagonals), its side lines ag..bb relative to that point and the
// perspective constants xc1, yc1, lg01, pente_lg. Returns A, B, C, D moved
// by (-xref, -yref). The corners coins are not touched.
std::array<point_reel, 4> trapeze_perspective(std::int32_t larg, std::int32_t haut, etat_geometrie& g);

// Reference trapezoid (bottom corners of the picture and the point (W/2, ydg)),
// its reference point xref, yref, its side lines ag..bb, the perspective
// constants xc1, yc1, lg01, pente_lg, and the corners through that perspective.
void constantes_perspective(std::int32_t larg, std::int32_t haut, etat_geometrie& g);

// Aspect factor c_aspect and centring means xm, ym; the corners become whole
// numbers centred on the origin with both directions at the same scale.
void facteur_aspect(etat_geometrie& g);

// Second rotation (cos_rot2, sin_rot2) that makes the frame's top and bottom
// edges horizontal, the first corner at the top left (half a turn more when
// the frame's left-to-right mid-line points left).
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

// The rules by which a loop takes a source position as inside the picture,
// where it samples; outside, the output pixel keeps what it held.
enum class bornes {
    // 0 <= xs <= W-1 and 0 <= ys <= H: H, not H-1, for the sampler supplies
    // white below the last row (the default loop, method 2, method 3's
    // first pass).
    ligne_blanche,
    // 0 <= xs <= W-1 and 0 <= ys <= H-1 (method 3's other passes).
    fermees,
    // 0 <= xs < W-1 and 0 <= ys < H-1 (method 1's passes).
    strictes,
};

// A source column, a source row, a source position inside the picture by
// the rule: every loop and every bound on what a pass reads asks these.
inline bool colonne_dans_image(bornes regle, double xs, std::int32_t larg) {
    if (regle == bornes::strictes) return xs >= 0 && xs < static_cast<double>(larg - 1);
    return xs >= 0 && xs <= static_cast<double>(larg - 1);
}

inline bool ligne_dans_image(bornes regle, double ys, std::int32_t haut) {
    switch (regle) {
        case bornes::strictes: return ys >= 0 && ys < static_cast<double>(haut - 1);
        case bornes::fermees: return ys >= 0 && ys <= static_cast<double>(haut - 1);
        case bornes::ligne_blanche:
        default: return ys >= 0 && ys <= static_cast<double>(haut);
    }
}

inline bool dans_image(bornes regle, const position_source& p, std::int32_t larg, std::int32_t haut) {
    return colonne_dans_image(regle, p.xs, larg) && ligne_dans_image(regle, p.ys, haut);
}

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
// The reference for passe_defaut_rapide, which gives the same bytes.
void passe_defaut(jeu_images& images, const etat_geometrie& g);

// The check passe_defaut starts with: "Indice ligne hors limites" when the
// full-size picture or travail1 and their row tables do not cover W x H.
void verifier_tables_defaut(const jeu_images& images);

// One pixel of the literal loop: the position of output pixel (i, j), the
// bounds test and the literal sample, written into ligne (row i of travail1).
void pixel_defaut(const jeu_images& images, const etat_geometrie& g, std::int32_t i, std::int32_t j,
                  std::uint8_t* ligne);

// How the fast loop decided its pixels.
struct statistiques_boucle {
    std::uint64_t rapides = 0;              // sampled by the fast kernel (single or double precision)
    std::uint64_t reprises_doubles = 0;     // of those, decided by the double tier
    std::uint64_t hors = 0;                 // proven outside the picture: not written
    std::uint64_t positions_litterales = 0; // position too close to a bound to call: literal pixel
    std::uint64_t arrondis_litteraux = 0;   // a value too close to a half-integer: literal sample
    int fils = 0;                           // threads that took rows
    bool litterale = false;                 // the whole loop ran literally
    bool lignes_independantes = false;      // no pixel could fail: rows written in any order
};

struct reglages_boucle {
    // Run the literal loop (also when the environment variable
    // TAVRIN_LITTERAL is 1).
    bool litterale = false;
    // Threads taking rows; 0: the environment variable TAVRIN_THREADS when
    // it is set, else as many as the machine has processors.
    int fils = 0;
    // Called on the calling thread, between rows, with the number of rows
    // done and the number of rows; must not throw.
    std::function<void(std::int32_t faites, std::int32_t total)> progression;
    statistiques_boucle* statistiques = nullptr;
};

// The default loop at speed: the same bytes in travail1 as passe_defaut,
// and on a failure part-way the same error with the same pixels written
// (every pixel before the failing one in row order, none after).
//
// Each row's source positions are computed in double precision, four at a
// time, each with a bound of its distance to the literal position; a
// position whose bounds test that distance cannot decide is computed
// literally. Inside the picture the sample comes from the fast kernel
// (noyau_bicubique.h: single precision first where AVX2 allows, then
// double), its margins widened by the position bounds; a sample neither
// tier can prove is taken literally.
// Rows run on several threads. When the frame's singular line (where the
// perspective map divides by zero) is proven to stay away from every output
// pixel, no pixel can fail and the rows are written in any order. Otherwise
// a row is written only once every earlier row is known not to fail: every
// row whose pixels all have positions proven away from the singular line
// (and from overflow) cannot fail; another row is written pixel by pixel in
// order after every earlier one, and the first failure stops the loop with
// the literal's state.
void passe_defaut_rapide(jeu_images& images, const etat_geometrie& g, const reglages_boucle& reglages = {});

// The fast loop's source positions of row i, each with the bound of its
// distance to source_defaut's (doubled for safety), and whether it is proven
// away from the singular line and from overflow (the literal pixel cannot
// fail). False when the frame's constants send the fast loop to the literal
// one. For tests.
struct position_bornee {
    double xs, ys, ex, ey;
    bool sure;
};
bool positions_rapides(const etat_geometrie& g, std::int32_t larg, std::int32_t haut, std::int32_t i,
                       std::vector<position_bornee>& positions);

}  // namespace tavrin
