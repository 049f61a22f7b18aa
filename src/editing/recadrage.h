#pragma once
// Crop and revert: cutting the picture shown and saved (Image2) down to the
// straightened frame, keeping the uncut picture in travail1, and bringing
// that copy back.
//
// The raster of kind 2 (the picture as prepared) and travail2 are never
// touched: the cut picture always goes into Image2's own copy, even when
// Image2 was still showing the raster of kind 2 itself. Crop gives travail1
// the uncut picture, which may have another size than W x H; before a
// straightening writes the work rasters, retablir_rasters puts them back to
// W x H with their row tables.

#include <cstdint>

#include "common/journal.h"
#include "frame/cadre.h"
#include "raster/jeu_images.h"
#include "straighten/geometrie.h"

namespace tavrin {

// A rectangle of the picture in full-size pixels: x0, y0 its first corner,
// x1, y1 the opposite one (right and bottom exclusive once rounded).
struct rectangle_reel {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The crop rectangle of the frame store's corners, read as offsets from the
// centre (xc, yc): x0 = xc + xp[1], x1 = xc + xp[2], y0 = yc + yp[3],
// y1 = yc + yp[2], each sum stored as a double.
rectangle_reel rectangle_coins(const magasin_cadre& cadre, const etat_geometrie& g);

// The straightened frame of the default method in its result, from the
// final corners (coins, after echelle_finale): columns are the corners' x,
// rows their y brought closer to the row H div 2 by the factor 1.02 that
// the pixel loop samples with. See rectangle_redresse for the edges.
rectangle_reel rectangle_redresse_defaut(const etat_geometrie& g, std::int32_t larg, std::int32_t haut);

// The straightened frame of method 3 in its result: the corners it leaves
// (relative to the output centre W div 2, H div 2, after the aspect step)
// turned by the second rotation (cos_rot, sin_rot) as its last pass turns
// the picture; the corners themselves are not turned by the method.
rectangle_reel rectangle_redresse_methode3(const magasin_cadre& cadre, const etat_geometrie& g, std::int32_t larg,
                                           std::int32_t haut);

// The rectangle of four corners of an upright frame, whichever corner comes
// first: left edge the mean x of the two leftmost corners, right edge that
// of the two rightmost, top and bottom likewise; limited to the picture,
// 0..W x 0..H, since the result holds nothing of the frame beyond it.
rectangle_reel rectangle_redresse(const point_reel (&coins)[4], std::int32_t larg, std::int32_t haut);

// Memory a result of `pixels` pixels takes from when it is made until it is
// saved, beside what the image set holds already: the result itself (4
// bytes a pixel) and its save (the encoded stream, copied once when the
// metadata are written into it, and for a progressive file the encoder's
// coefficients). Measured on the command-line tool (peak resident memory
// less the run without the crop, see octets_recadrage_mesures below), with
// the loading policy's margin of an eighth.
std::uint64_t octets_resultat(std::uint64_t pixels, bool progressif);
inline constexpr std::uint64_t octets_resultat_par_pixel = 7;
inline constexpr std::uint64_t octets_coefficients_progressifs = 3;

// Raises message_recadrage_trop_petit for a result the encoder cannot write
// (no column, or fewer than two rows).
void verifier_taille_resultat(std::int64_t largeur, std::int64_t hauteur);

// Crop ("Recadrer") to the rectangle r:
//  1. travail1 receives the picture of Image2, its size included;
//  2. w = Round(x1 - x0), h = Round(y1 - y0) (ties to even);
//  3. Image2 becomes a w x h picture: the source rectangle (Round(x0),
//     Round(y0)) - (Round(x1), Round(y1)) of the uncut picture drawn onto it
//     with the nearest-pixel rule, stretched when rounding makes the two
//     sizes differ; source pixels outside the uncut picture are white;
//  4. the display copy becomes Round((x1 - x0) * echelle) x
//     Round((y1 - y0) * echelle), the whole cut picture drawn into it;
//  5. trace lines "w h" and "Round(x0) Round(y0) Round(x1) Round(y1)".
// A negative width or height (corners given in the other order, as y-down
// corners give for the height) takes the rectangle between the two
// corners all the same: its size is |w| x |h|. A zero size gives an empty
// picture. Nothing outside a raster is read or written whatever r holds; a
// cut too large for memory is refused before anything changes. The display
// copy's row table no longer describes it afterwards and is emptied
// (reads of kind 0 give the background), and the flags and sizes of the
// image set are kept.
void recadrer_rectangle(jeu_images& images, journal_trace& j, const rectangle_reel& r);

// The cut of rectangle r as the crop makes it (recadrer_rectangle), for it
// and for a caller that cuts rows as they stream: the rounded size and
// corners its trace lines give, the cut's size (corners in either order
// name the rectangle between them), its display copy's at scale echelle,
// and where each cut pixel comes from: the source rectangle onto the cut
// with the nearest-pixel rule, the centre of each cut pixel mapped into the
// source (a source of zero width or height gives its one edge column or
// row).
struct mesure_coupe {
    std::int64_t w = 0, h = 0, gx0 = 0, gy0 = 0, gx1 = 0, gy1 = 0;
    std::int64_t larg = 0, haut = 0;          // |w| x |h|
    std::int64_t larg_aff = 0, haut_aff = 0;  // the display copy's
    std::int64_t gauche = 0, haut_src = 0;    // the source rectangle's top-left corner
    __int128 ls = 0, hs = 0;                  // and its size

    // Source column of cut column x, source row of cut row y (either may
    // lie outside the picture).
    __int128 colonne(std::int64_t x) const {
        return gauche + (2 * static_cast<__int128>(x) + 1) * ls / (2 * static_cast<__int128>(larg));
    }
    __int128 ligne(std::int64_t y) const {
        return haut_src + (2 * static_cast<__int128>(y) + 1) * hs / (2 * static_cast<__int128>(haut));
    }
    // Pixels of the cut and of its display copy (0 for an empty one).
    std::uint64_t pixels() const;
    std::uint64_t pixels_aff() const;
    // Both within a raster's sizes and the pixel ceiling.
    bool dans_limites() const;
    // The crop's two trace lines: "w h", then "gx0 gy0 gx1 gy1".
    void tracer(journal_trace& j) const;
};
mesure_coupe mesurer_coupe(const rectangle_reel& r, reel echelle);

// "Recadrer": recadrer_rectangle with rectangle_coins.
void recadrer_coins(jeu_images& images, const magasin_cadre& cadre, const etat_geometrie& g, journal_trace& j);

// "Revenir": Image2 becomes a copy of travail1 with its size, the display
// copy takes back its prepared size larg_aff x haut_aff with the whole
// picture of Image2 drawn into it, and its row table describes it again.
void revenir_recadrage(jeu_images& images);

// Before a straightening writes the work rasters: a work raster that a crop
// replaced (another size, or new storage its row table does not describe)
// becomes again a W x H copy of the picture as prepared (kind 2) with its
// table refilled, and a display copy that a crop resized takes back its
// prepared size with Image2's picture drawn into it, so that the result is
// shown whole. Rasters that are still in place are left as they are.
void retablir_rasters(jeu_images& images);

}  // namespace tavrin
