#pragma once
// Turning a picture as stored into the picture as shown: the eight EXIF
// orientations (mirrors and quarter turns).

#include <cstdint>

#include "raster/raster.h"

namespace tavrin {

// Whether an orientation swaps width and height (5 to 8: a quarter turn).
inline bool orientation_couchee(int orientation) { return orientation >= 5 && orientation <= 8; }

// droite becomes stockee shown upright for the EXIF orientation given:
//   1 as stored             5 mirrored along the main diagonal
//   2 mirrored left-right    6 turned a quarter clockwise
//   3 turned half a turn     7 mirrored along the other diagonal
//   4 mirrored top-bottom    8 turned a quarter anticlockwise
// Any other value counts as 1. droite is resized (its storage kept when it
// already holds as many pixels); it must not be stockee.
void orienter(const raster& stockee, raster& droite, int orientation);

}  // namespace tavrin
