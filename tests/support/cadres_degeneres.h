#pragma once
// Frames that no careful user would trace, for the robustness tables of the
// straightening commands and of tavrin-redresser: equal and collinear
// corners, exact parallelograms and rectangles, corners far outside the
// picture or near the ends of the 32-bit range, crossed sides.
//
// Each gives either a picture or one of the floating-point messages; what the
// default straightening gives is recorded per row. The corners are in corner
// order (top-left, top-right, bottom-right, bottom-left) for a picture of
// largeur_cadres x hauteur_cadres pixels.

#include <cstdint>
#include <limits>
#include <string>

#include "common/erreur.h"

namespace tavrin::test {

inline constexpr std::int32_t largeur_cadres = 160;
inline constexpr std::int32_t hauteur_cadres = 120;

struct cadre_degenere {
    const char* nom;
    std::int32_t x[4], y[4];
    // What the default straightening gives: "" for a picture, otherwise its message.
    std::string defaut;
};

inline constexpr std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();

// The floating-point messages a straightening may end with.
inline bool message_virgule_flottante(const std::string& m) {
    return m == messages::division_par_zero || m == messages::operation_incorrecte || m == messages::debordement;
}

inline const cadre_degenere cadres_degeneres[] = {
    {"quatre coins confondus", {80, 80, 80, 80}, {60, 60, 60, 60}, messages::operation_incorrecte},
    {"deux coins confondus", {40, 40, 120, 30}, {30, 30, 90, 100}, messages::operation_incorrecte},
    {"coins alignes", {10, 50, 90, 130}, {10, 30, 50, 70}, messages::operation_incorrecte},
    {"trois coins alignes", {20, 80, 140, 30}, {20, 40, 60, 100}, messages::operation_incorrecte},
    {"parallelogramme", {20, 120, 140, 40}, {10, 10, 110, 110}, messages::division_par_zero},
    // Opposite sides exactly parallel, but not level: the side slopes are
    // rounded, the lines of the horizon then cross and a picture results.
    {"parallelogramme penche", {30, 130, 120, 20}, {20, 40, 100, 80}, ""},
    {"rectangle droit", {20, 140, 140, 20}, {15, 15, 105, 105}, messages::division_par_zero},
    {"rectangle tourne", {40, 120, 105, 25}, {10, 30, 90, 70}, messages::division_par_zero},
    // Left and right sides parallel: their crossing is not computed, and the
    // value a fresh state holds (0) stands in for it.
    {"cotes gauche et droit paralleles", {20, 140, 140, 20}, {10, 30, 100, 110}, ""},
    {"haut et bas paralleles", {20, 140, 120, 40}, {20, 20, 100, 100}, ""},
    {"presque un parallelogramme", {20, 120, 141, 40}, {10, 10, 110, 110}, ""},
    {"minuscule", {50, 54, 52, 49}, {50, 51, 53, 52}, ""},
    {"aplati", {10, 150, 149, 11}, {50, 51, 53, 52}, ""},
    {"coins loin hors de l'image", {-100000, 100000, 90000, -110000}, {-80000, -70000, 90000, 85000}, ""},
    {"image dans un coin du cadre", {-300, 150, 140, -250}, {-200, -10, 100, 400}, ""},
    {"coins aux bornes 32 bits", {min32, max32, max32 - 700, min32 + 1000}, {min32, min32 + 300, max32, max32}, ""},
    {"coins pres des bornes 32 bits", {-1000000000, 1000000000, 900000000, -1100000000},
     {-900000000, -800000000, 1000000000, 950000000}, ""},
    {"noeud papillon", {20, 140, 140, 20}, {20, 100, 20, 100}, messages::division_par_zero},
    {"noeud papillon penche", {30, 130, 110, 10}, {10, 100, 20, 90}, ""},
    {"ordre inverse", {140, 20, 30, 130}, {20, 15, 100, 105}, ""},
};

}  // namespace tavrin::test
