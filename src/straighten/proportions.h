#pragma once
// Method 4, "proportions réelles": the frame is taken as the photograph of a
// real rectangle through a pinhole camera (principal point at the picture
// centre, square pixels), and the picture is resampled through the one
// projective map that sends an upright rectangle of the real rectangle's
// proportions onto the frame.
//
// The camera model. With the corners m1 (top left), m2 (top right), m4
// (bottom right), m3 (bottom left) as homogeneous points (x, y, 1) centred
// on the principal point, the rectangle's corners seen at depths l1..l4
// satisfy l4 m4 = l2 m2 + l3 m3 - l1 m1 (the fourth corner of a rectangle is
// the sum of its two sides). Crossing with m4 and taking the dot product
// with m3 (or m2) gives the depth ratios
//     k2 = l2/l1 = ((m1 x m4).m3) / ((m2 x m4).m3),
//     k3 = l3/l1 = ((m1 x m4).m2) / ((m3 x m4).m2),
// and n2 = k2 m2 - m1, n3 = k3 m3 - m1 are the images, through the camera
// matrix A = diag(f, f, 1), of the rectangle's two sides (width and height,
// both scaled by 1/l1). The sides are perpendicular and the ratio of their
// lengths is the ratio of the rectangle:
//     f^2 = -(n2x n3x + n2y n3y) / (n2z n3z),
//     (w/h)^2 = (|n2xy|^2 / f^2 + n2z^2) / (|n3xy|^2 / f^2 + n3z^2).
// When both pairs of sides are parallel in the photo (an affine view) k2 =
// k3 = 1, n2z = n3z = 0, and the ratio is that of the side lengths whatever
// f is. When one pair alone is parallel, f cannot be told from the corners
// but any f gives a ratio. A convex frame gives positive depths (k2, k3 > 0),
// so the ratio always exists; only a degenerate frame is refused.
//
// Which ratio is used, in order: the ratio the caller imposes; the model's
// with the focal length the caller gives (the file's, or the user's);
// the ratio of the side lengths for an affine view; the model's with its own
// estimate of f when that estimate is well conditioned (see
// estimation_bien_conditionnee); the model's with a 28 mm-equivalent focal
// length otherwise, flagged as uncertain.

#include <array>
#include <cstdint>
#include <vector>
#include <optional>
#include <string>

#include "common/journal.h"
#include "common/traduction.h"
#include "frame/cadre.h"
#include "raster/jeu_images.h"
#include "raster/raster.h"
#include "straighten/lignes_passe.h"
#include "straighten/geometrie.h"
#include "straighten/redressement.h"

namespace tavrin {

// Diagonal of the 24 x 36 mm film frame, in mm: a 35 mm-equivalent focal
// length F is F * diagonal / 43.27 pixels on a picture of that diagonal.
inline constexpr double diagonale_24x36 = 43.27;
// The 35 mm-equivalent focal length assumed when nothing better is known.
inline constexpr double focale_defaut_mm = 28;
// Focal lengths (35 mm equivalent) the model's own estimate must keep to.
inline constexpr double focale_estimee_min_mm = 12;
inline constexpr double focale_estimee_max_mm = 300;

double focale_mm_vers_px(double mm, std::int32_t larg, std::int32_t haut);
double focale_px_vers_mm(double px, std::int32_t larg, std::int32_t haut);

// Named ratios (width / height) of common sheets, for --format: "A4",
// "A4-paysage", "lettre", "lettre-paysage", "carre". Nothing for another name.
std::optional<double> rapport_format(const std::string& nom);

// The frame's corners P1..P4 (top left, top right, bottom right, bottom left
// as closing orders them), in full-size pixels.
using coins_cadre = std::array<point_reel, 4>;
coins_cadre coins_du_cadre(const magasin_cadre& cadre);

// Refuses a frame that cannot be the photograph of a rectangle: three
// corners on one line (equal corners included), sides that cross (a bow
// tie) or a hollow corner. Raises the error with its French message; a
// convex frame with distinct corners passes, whichever way it turns.
void verifier_cadre_proportions(const coins_cadre& q);
inline constexpr const char* message_coins_alignes = a_traduire(
    "Cadre dégénéré : trois coins sont alignés ou confondus, il ne peut pas être l'image d'un rectangle");
inline constexpr const char* message_cadre_croise = a_traduire(
    "Cadre dégénéré : ses côtés se croisent ou il n'est pas convexe, il ne peut pas être l'image d'un rectangle");

// The model of one convex frame on a picture of larg x haut pixels.
struct modele_rectangle {
    double n2[3], n3[3];  // images of the width and height sides (see above)
    bool affine;          // both pairs of sides parallel: n2z = n3z = 0
};
modele_rectangle modele_du_cadre(const coins_cadre& q, std::int32_t larg, std::int32_t haut);

// The model's focal length in pixels, when f^2 is positive and finite.
std::optional<double> focale_du_modele(const modele_rectangle& m);

// The model's ratio width / height (top edge over left edge) with focal
// length f pixels (f > 0).
double rapport_du_modele(const modele_rectangle& m, double f);

// Whether the model's own estimate of f can be trusted: f is real and
// between 12 and 300 mm equivalent, and so it stays with any one corner
// coordinate moved by +-0.5 pixel (16 moved frames), each moved frame's
// ratio (by its own f) within 0.5 % of the frame's - 1 % per pixel of
// corner error (sensibilite: the relative change allowed per pixel).
inline constexpr double sensibilite_estimation = 0.01;
bool estimation_bien_conditionnee(const coins_cadre& q, std::int32_t larg, std::int32_t haut,
                                  double sensibilite = sensibilite_estimation);

// What the caller knows.
struct demande_proportions {
    double rapport = 0;            // > 0: the ratio to use (--rapport, --format)
    double focale_mm = 0;          // > 0: 35 mm-equivalent focal length given by the user (--focale)
    double focale_fichier_px = 0;  // > 0: focal length in pixels read from the file
    bool recadrer = false;         // the result is the rectangle alone
    // For measurements: the ratio change per pixel of corner error that a
    // trusted estimate may have.
    double sensibilite = sensibilite_estimation;
};

enum class origine_focale { aucune, fichier, option, estimee, defaut };
// "fichier", "option", "estimée", "défaut" ("" for aucune).
const char* nom_origine(origine_focale o);

struct estimation_proportions {
    double rapport = 1;      // width / height of the result's rectangle
    double focale_px = 0;    // focal length the ratio rests on (0: none)
    double focale_mm = 0;
    origine_focale origine = origine_focale::aucune;
    bool impose = false;     // the caller's ratio
    bool affine = false;     // an affine view: side lengths, no focal length
    bool incertaine() const { return origine == origine_focale::defaut; }
};

// The ratio in the order above. The frame must have passed
// verifier_cadre_proportions.
estimation_proportions estimer_proportions(const coins_cadre& q, std::int32_t larg, std::int32_t haut,
                                           const demande_proportions& d);

// Trace lines of an estimate: "focale=F mm, P px (source)" when a focal
// length was used, "rapport=R (imposé|vue affine|modèle)", and
// "proportions incertaines : focale inconnue" when it rests on the default.
void journal_proportions(const estimation_proportions& e, journal_trace& j);

// Output pixel (row i, column j) -> source position:
//   xs = (a j + b i + c) / (g j + h i + k),  ys = (d j + e i + f) / (g j + h i + k).
struct homographie {
    double a, b, c, d, e, f, g, h, k;
};

// The result: its size and the map from its pixels to the picture's.
struct plan_proportions {
    std::int32_t larg = 0, haut = 0;
    homographie h{};
    // The rectangle in the result, in pixel-edge coordinates (pixel j spans
    // j..j+1): the corners P1..P4 land on (x0,y0), (x1,y0), (x1,y1), (x0,y1).
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Without recadrer: a result of the picture's size, the rectangle centred,
// enlarged to fill 80 % of the picture in its tighter dimension as the
// default method enlarges its frame; a rectangle whose natural size (below)
// already reaches 80 % of the width or the height keeps it, made smaller
// only to fit the picture. With recadrer: the rectangle alone at its natural
// size, its longer side as long as the frame's longest side in the photo
// (at most the picture's diagonal), at least 1 pixel each way.
plan_proportions planifier_proportions(const coins_cadre& q, std::int32_t larg, std::int32_t haut, double rapport,
                                       bool recadrer);

// Source position of output pixel (i, j), in double precision; false where
// the map does not reach the picture: the rectangle's plane behind the
// camera (beyond the horizon), or a position outside 0..W-1 x 0..H-1.
inline bool position_proportions(const homographie& m, std::int32_t larg, std::int32_t haut, std::int32_t i,
                                 std::int32_t j, position_source& p) {
    const double x = j, y = i;
    const double w = (m.g * x + m.h * y) + m.k;
    if (!(w > 0)) return false;
    const double xs = ((m.a * x + m.b * y) + m.c) / w;
    const double ys = ((m.d * x + m.e * y) + m.f) / w;
    if (!dans_image(bornes::fermees, {xs, ys}, larg, haut)) return false;
    p.xs = xs;
    p.ys = ys;
    return true;
}

// The pass: every pixel of `cible` (plan.larg x plan.haut) becomes the
// bicubic sample of the full-size picture as prepared where the map reaches
// it, the background colour fond elsewhere. Cannot fail once started.
// The literal version samples with echantillon_bicubique, row after row;
// the fast one with the fast sampler (the same bytes), rows on threads.
void passe_proportions(const jeu_images& images, const plan_proportions& plan, raster& cible);
void passe_proportions_rapide(const jeu_images& images, const plan_proportions& plan, raster& cible,
                              const reglages_boucle& reglages = {});

// The fast pass one output row at a time, for a caller that decides where
// each row goes and when it runs (the command-line tool's streaming path,
// which warps rows while the picture is still being decoded). A row is
// written exactly as passe_proportions_rapide writes it, every pixel of it.
class lignes_proportions final : public boucle_en_lignes {
public:
    // For the picture of images (read through lignes_img) and the plan.
    lignes_proportions(const jeu_images& images, const plan_proportions& plan);

    tampon_ptr nouveau_tampon() const override;

    // Positions of output row i into t; returns the last source row its
    // samples may read (the bicubic neighbourhood of the lowest position
    // reached), -1 when the row reaches no pixel of the picture.
    std::int32_t preparer(tampon& t, std::int32_t i, bool lignes_lues, std::uint8_t* ligne) const override;

    // Writes output row i, prepared in t, into ligne (plan.larg pixels):
    // every pixel, from the rows of the picture its samples reach.
    void ecrire(tampon& t, std::int32_t i, std::uint8_t* ligne, statistiques_boucle& s) const override;
    bool ecrit_tout() const override { return true; }

private:
    const jeu_images& images_;
    const plan_proportions& plan_;
    bool avx2_, avx512_;
};

}  // namespace tavrin
