#pragma once
// Method 3: the transformations of the default straightening (level the
// horizon, correct the perspective against the reference trapezoid, correct
// the aspect, turn the frame upright), each applied as a resampling pass of
// its own, alternating between travail1 and travail2:
//
//   pass 1, rotation:    kind 2   -> travail1 (rows up to H accepted)
//   pass 2, perspective: travail1 -> travail2
//   pass 3, aspect:      travail2 -> travail1
//   pass 4, rotation:    travail1 -> travail2
//
// The frame corners are moved in the frame store itself, as whole pixels,
// and listed after each step. No final enlargement and no 1.02 factor; the
// corner means are whole numbers and the aspect factor has no absolute value
// and no guard on its radicand.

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

// Resampling passes over the whole picture (the progress counts them).
inline constexpr int nb_passes_methode3 = 4;

struct colonnes_ignorees;

// Horizon rotation of P1..P4 in place about the picture centre: sets
// sin_rot, cos_rot, xc = W div 2, yc = H div 2, moves ydg, and appends
// "k : x y" for each corner.
void rotation_horizon_points(magasin_cadre& cadre, std::int32_t larg, std::int32_t haut, etat_geometrie& g,
                             journal_trace& j);

// The reference trapezoid and its constants (as the default method builds
// them), its figure drawn in black on the display copy - A to C, D, B and
// back to A, in full-size pixels relative to the reference point - and the
// lines ydg=, xc1=, yc1=, lg01= with rounded values.
void trapeze_reference(jeu_images& images, etat_geometrie& g, journal_trace& j);

// Aspect factor and whole-number means of the corners, between passes 2 and 3.
struct aspect_points {
    double c = 1;                 // after the guard |c| < 0.1 -> 1
    std::int32_t mx = 0, my = 0;  // corner means, rounded toward zero
};

// Perspective of the corners (after pass 2): each through the reference
// trapezoid's height and width maps, then listed.
void perspective_coins(magasin_cadre& cadre, const etat_geometrie& g, journal_trace& j);

// From the integer corners: c = fourth root of ((-sx1*sx2) / sy1) / sy2 as
// two square roots of the signed value (a negative radicand is the invalid
// operation, sy1 or sy2 zero a division by zero), the means mx, my, and the
// line "c= " with c before its guard.
aspect_points facteur_aspect_points(const magasin_cadre& cadre, journal_trace& j);

// Aspect of the corners (after pass 3): relative to the means, x divided and
// y multiplied by c, then listed. From here on relative to the output centre.
void aspect_coins(magasin_cadre& cadre, const aspect_points& a, journal_trace& j);

// Second rotation angle from the corners (cos_rot, sin_rot overwritten); the
// corners are not turned.
void angle_cadre_points(const magasin_cadre& cadre, etat_geometrie& g);

// The method's plan: the frame's points and axes, the horizon rotation of
// the corners, the rasters made ready, the reference trapezoid, then the
// four passes with the corner steps between them.
extern const plan_methode plan_methode3;

// ---- per-pixel mappings of the four passes -----------------------------------------

// Pass 1: rotation about (xc, yc) by the horizon angle.
inline position_source source_rotation_horizon(const etat_geometrie& g, std::int32_t i, std::int32_t j) {
    const double dx = stocker(static_cast<reel>(j) - g.xc);
    const double dy = stocker(static_cast<reel>(i) - g.yc);
    position_source p;
    p.xs = stocker((static_cast<reel>(dx) * g.cos_rot - static_cast<reel>(dy) * g.sin_rot) + g.xc);
    p.ys = stocker((static_cast<reel>(dx) * g.sin_rot + static_cast<reel>(dy) * g.cos_rot) + g.yc);
    return p;
}

// Pass 2: the perspective's height map inverted, then its width map at the
// height found, about the reference point.
// Split as the fast pass uses it: the column difference, what depends on
// the row alone (the source row dy and the width scale f), and the rest.
struct ligne_perspective {
    double dy, f;
};
inline double colonne_source_perspective(const etat_geometrie& g, std::int32_t j) {
    return stocker(static_cast<reel>(j) - g.xref);
}
inline ligne_perspective ligne_source_perspective(const etat_geometrie& g, std::int32_t i) {
    const double dv = stocker(static_cast<reel>(i) - g.yref);
    ligne_perspective l;
    l.dy = stocker(diviser(static_cast<reel>(g.yc1) * dv, static_cast<reel>(dv) - g.xc1));
    l.f = stocker(diviser(g.pente_lg, g.lg01) * l.dy + 1);
    return l;
}
inline position_source source_perspective_ligne(const etat_geometrie& g, double du, const ligne_perspective& l) {
    const double dx = stocker(static_cast<reel>(du) * l.f);
    position_source p;
    p.xs = stocker(static_cast<reel>(dx) + g.xref);
    p.ys = stocker(static_cast<reel>(l.dy) + g.yref);
    return p;
}
inline position_source source_perspective(const etat_geometrie& g, std::int32_t i, std::int32_t j) {
    const double du = colonne_source_perspective(g, j);
    return source_perspective_ligne(g, du, ligne_source_perspective(g, i));
}

// Pass 3: the output centre (W div 2, H div 2) onto the corner means, x
// stretched and y shrunk by the aspect factor.
inline position_source source_aspect(const aspect_points& a, std::int32_t larg, std::int32_t haut,
                                     std::int32_t i, std::int32_t j) {
    const double u = difference32(j, moitie(larg));
    const double v = difference32(i, moitie(haut));
    position_source p;
    p.xs = stocker(static_cast<reel>(u) * a.c + a.mx);
    p.ys = stocker(diviser(v, a.c) + a.my);
    return p;
}

// Pass 4: rotation about (W div 2, H div 2) by the second angle.
inline position_source source_rotation_cadre(const etat_geometrie& g, std::int32_t larg, std::int32_t haut,
                                             std::int32_t i, std::int32_t j) {
    const double u = difference32(j, moitie(larg));
    const double v = difference32(i, moitie(haut));
    position_source p;
    p.xs = stocker((static_cast<reel>(u) * g.cos_rot - static_cast<reel>(v) * g.sin_rot) + moitie(larg));
    p.ys = stocker((static_cast<reel>(u) * g.sin_rot + static_cast<reel>(v) * g.cos_rot) + moitie(haut));
    return p;
}

// The four pass loops, literal and scalar. Each checks the rasters it reads
// and writes first ("Indice ligne hors limites" before any pixel).
void passe_rotation_horizon(jeu_images& images, const etat_geometrie& g);
void passe_perspective(jeu_images& images, const etat_geometrie& g);
void passe_aspect(jeu_images& images, const aspect_points& a);
void passe_rotation_cadre(jeu_images& images, const etat_geometrie& g);

// The same four passes at speed (passes_rapides.h): the same bytes and
// failures; the literal ones when the settings or TAVRIN_LITTERAL=1 ask for
// them. Progress counts the four passes.
void passe_rotation_horizon_rapide(jeu_images& images, const etat_geometrie& g, const reglages_boucle& reglages = {},
                                   const colonnes_ignorees* ignorees = nullptr);
void passe_perspective_rapide(jeu_images& images, const etat_geometrie& g, const reglages_boucle& reglages = {},
                              const colonnes_ignorees* ignorees = nullptr);
void passe_aspect_rapide(jeu_images& images, const aspect_points& a, const reglages_boucle& reglages = {});
void passe_rotation_cadre_rapide(jeu_images& images, const etat_geometrie& g, const reglages_boucle& reglages = {});

// The pixels of the perspective pass's result (travail2 after pass 2) that
// passes 3 and 4 will not use, for a caller that lets travail2 go after
// pass 4 (passes_rapides.h: the fast pass may then leave them). Pass 3
// reads only the neighbourhoods of the pixels it samples, and its source
// rows and columns are separate: a rectangle of travail2. Pass 4 keeps
// travail2's pixel only where its own source position falls outside the
// picture; its positions are affine along a row, so the pixels it surely
// samples are a run of each row, found with a margin of a column at each
// end (and a thousandth of a pixel on the positions) far above the distance
// between its double and its literal positions. a is the aspect factor and
// means pass 3 will take, cos4 and sin4 the angle pass 4 will take. False
// (then nothing may be left) when a value cannot be computed.
bool colonnes_inutiles_perspective(std::int32_t larg, std::int32_t haut, const aspect_points& a, double cos4,
                                   double sin4, colonnes_ignorees& c);

// The same for the horizon rotation's result (travail1 after pass 1), for a
// caller that lets travail1 go after pass 4: pass 2 reads, for each of its
// rows, four rows of travail1 and the columns around its positions (which
// move one way along a row: their ends bound them), for the pixels it
// samples, those of ignorees2 left (null: none); pass 3 writes travail1
// where it samples, a rectangle of separate rows and columns, and passes 3
// and 4 use travail1's pixels elsewhere. g as pass 2 takes it.
bool colonnes_inutiles_rotation(std::int32_t larg, std::int32_t haut, const etat_geometrie& g, const aspect_points& a,
                                const colonnes_ignorees* ignorees2, colonnes_ignorees& c);

// Both of the above from the frame and the geometry as pass 1 takes them:
// the steps after pass 2, run on copies (their trace lines dropped), give
// the aspect and the angle. False, and then nothing may be left, when a
// step fails (it fails again in its place) or a value cannot be computed.
bool colonnes_inutiles_methode3(const magasin_cadre& cadre, const etat_geometrie& g, std::int32_t larg,
                                std::int32_t haut, colonnes_ignorees& passe1, colonnes_ignorees& passe2);

// Passes 1 and 4 one output row at a time (lignes_passe.h), for a caller
// that puts the rows where it wants them; null when they cannot go so (the
// caller then runs passe_rotation_horizon_rapide on travail1, or
// passe_rotation_cadre_rapide on travail2).
class boucle_en_lignes;
std::unique_ptr<boucle_en_lignes> lignes_rotation_horizon(const jeu_images& images, const etat_geometrie& g,
                                                          const reglages_boucle& reglages,
                                                          const colonnes_ignorees* ignorees = nullptr);
std::unique_ptr<boucle_en_lignes> lignes_rotation_cadre(const jeu_images& images, const etat_geometrie& g,
                                                        const reglages_boucle& reglages);

}  // namespace tavrin
