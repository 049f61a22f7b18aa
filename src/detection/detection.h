#pragma once
// Finding a sheet's frame in a photograph: the four corners of the sheet
// (a page, a letter, a print) that fills part of the picture, or the reason
// no frame is given.
//
// The search runs on a reduced working copy (long side at most
// cote_travail_max): edges of lightness and colour, straight lines from
// them, four-sided candidates from pairs of lines of two directions, each
// scored by how much of its sides an edge backs. The winner's sides are
// then fitted on the full-size picture (profiles across each side, the
// edge to a fraction of a pixel, a robust line), and its corners are the
// intersections of neighbouring sides, so that a rounded, dog-eared or
// covered corner still gives the sheet's true corner.
//
// Refusals rather than a doubtful frame: a picture without a sheet is
// refused, not given its strongest rectangle.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/point_reel.h"
#include "common/traduction.h"
#include "raster/raster.h"

namespace tavrin {

// Why no frame is given. The texts follow "Cadre introuvable : ".
namespace raisons_cadre {
inline constexpr const char* aucun_bord = a_traduire("aucun bord net");
inline constexpr const char* depasse = a_traduire("la feuille dépasse de la photo");
inline constexpr const char* trop_petit = a_traduire("cadre trop petit");
inline constexpr const char* ambigu = a_traduire("plusieurs cadres possibles");
}  // namespace raisons_cadre

// "Cadre introuvable : <raison>", in the user's language (the reason too).
std::string message_cadre_introuvable(const std::string& raison);

using quadrilatere = std::array<point_reel, 4>;

struct cadre_trouve {
    bool trouve = false;
    // In full-size pixels of the picture given (a pixel's centre at whole
    // values), clockwise from the top-left corner: top left, top right,
    // bottom right, bottom left. Fractions kept: the caller rounds.
    quadrilatere coins{};
    // 0 to 1: the share of the frame's sides an edge backs, on the working
    // copy.
    double confiance = 0;
    // Other candidates, best first, in the same order of corners (at most a
    // few; also when refused).
    std::vector<quadrilatere> suivants;
    // When refused: one of raisons_cadre.
    std::string raison;
};

// Where the straight lines come from, before each is refitted to its edge
// pixels: our Hough transform (each edge pixel votes near its gradient's
// direction), OpenCV's standard or probabilistic Hough transform on the same
// edges, or OpenCV's line segment detector on the smoothed channels. The
// others than the first are kept to compare against it (bench_precision_detection).
enum class source_lignes { hough_oriente, hough_opencv, hough_p_opencv, lsd_opencv };

struct reglages_detection {
    // Threads for the reduction and the full-size fit: 0 one per processor
    // (at most 2). The result does not depend on it.
    int fils = 0;
    source_lignes lignes = source_lignes::hough_oriente;
};

// Longest side of the working copy.
inline constexpr int cote_travail_max = 800;

// The frame of the sheet in image (upright: orientation applied, as for
// corners clicked in the window). Never throws for a picture's content; an
// empty or tiny picture is refused with raisons_cadre::aucun_bord.
cadre_trouve trouver_cadre(const raster& image, const reglages_detection& reglages = {});

// The same search fed with an upright picture's rows as they are decoded,
// in order: a thread of its own makes the working copy and its edges from
// the rows announced while the caller decodes the next ones, and only what
// needs the whole picture is left for the end. The result is trouver_cadre's
// for the same picture. The raster given is the same one throughout, sized
// largeur x hauteur before the first rows are announced (a picture of
// another size is searched whole at the end).
class recherche_cadre {
public:
    recherche_cadre(std::int32_t largeur, std::int32_t hauteur, const reglages_detection& reglages = {});
    // Stops the thread and waits for it.
    ~recherche_cadre();
    recherche_cadre(const recherche_cadre&) = delete;
    recherche_cadre& operator=(const recherche_cadre&) = delete;

    // Rows [0, n) of image are final (n grows from one call to the next).
    void lignes_pretes(const raster& image, std::int32_t n);
    // With every row of image final: the rest of the search, on the
    // caller's thread (and a second one when the settings allow), and the
    // frame or the refusal. Raises what the thread met (running out of
    // memory).
    cadre_trouve resultat(const raster& image);

private:
    struct etat;
    std::unique_ptr<etat> e_;
};

// The four corners rounded half away from zero to whole pixels, X1, Y1, ...,
// X4, Y4, in the order of cadre_trouve::coins.
std::array<std::int32_t, 8> coins_entiers(const quadrilatere& q);

// The trace line of a frame found, for the window's log and the command
// line's --journal: "cadre trouvé : X1,Y1,X2,Y2,X3,Y3,X4,Y4 (confiance 0.97)",
// whole pixels as coins_entiers gives them, the confidence with two
// decimals and the decimal separator given.
std::string ligne_cadre_trouve(const cadre_trouve& c, char separateur);

}  // namespace tavrin
