#pragma once
// The pixels a line covers, shared by every canvas (the window's and the
// tests') so that they all draw the very same pixels.
//
// A line drawn from A to B covers the pixels of the segment between A and B,
// the start pixel A included and the end pixel B left out; a line to the
// current position draws nothing. The pixels of the segment do not depend on
// the direction: they are always computed from the end that comes first in
// (x, y) order. Drawing A→B then B→A in inverted colours therefore restores
// everything but A and B, which is what the rubber band of frame tracing
// relies on.
//
// Along the major axis (the one with the larger extent) every position is
// taken once; the minor coordinate at step i of n is the start's plus
// i·minor/major rounded half up, i.e. floor((2·i·minor + major) / (2·major)).

#include <cstdint>

namespace tavrin {

class parcours_ligne {
public:
    // Line drawn from (x0, y0) to (x1, y1); only the pixels with
    // 0 <= x < largeur and 0 <= y < hauteur are given. The work done is
    // bounded by the clip, however far off it the ends lie.
    parcours_ligne(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                   std::int32_t largeur, std::int32_t hauteur);

    // Next pixel; false once the line is exhausted.
    bool suivant(std::int32_t& x, std::int32_t& y);

private:
    bool x_majeur_ = true;      // the major axis is x
    std::int64_t i_ = 0, fin_ = -1;  // steps still to give: i_ to fin_
    std::int64_t majeur0_ = 0, sens_majeur_ = 1;
    std::int64_t mineur0_ = 0, sens_mineur_ = 1;
    std::int64_t limite_mineur_ = 0;  // the minor coordinate must stay below
    std::int64_t q_ = 0, r_ = 0;      // minor offset at step i_, and the remainder
    std::int64_t pas_r_ = 0, module_ = 1;  // 2·minor extent, 2·major extent
};

// Calls f(x, y) for every pixel of the line, clipped as above.
template <class F>
void pour_chaque_pixel_ligne(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                             std::int32_t largeur, std::int32_t hauteur, F&& f) {
    parcours_ligne p(x0, y0, x1, y1, largeur, hauteur);
    std::int32_t x, y;
    while (p.suivant(x, y)) f(x, y);
}

}  // namespace tavrin
