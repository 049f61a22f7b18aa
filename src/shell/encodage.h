#pragma once
// JPEG encoding of a 32-bit raster with libjpeg, in memory.

#include <cstdint>
#include <vector>

#include "raster/raster.h"
#include "raster/progression.h"

namespace tavrin {

// Encodes the picture as a JFIF stream: 8-bit red, green and blue handed to
// the library, its defaults (YCbCr, 2x2 luminance sampling, standard Huffman
// tables), the floating-point DCT, quality 90 with baseline tables, and the
// standard progressive scan script when progressif is set.
// An empty picture gives an empty stream. A picture of a single row raises
// "Indice ligne hors limites" (the row distance is taken from rows 0 and 1).
// Library failures raise "Erreur JPEG #N"; running out of memory raises
// std::bad_alloc, like any allocation of the program.
// progression, when given, is called on the calling thread as encoding goes
// (the rows handed over, then the passes of a progressive stream), last
// with the total once the stream is complete.
std::vector<std::uint8_t> encoder_jpeg(const raster& image, bool progressif,
                                       const rappel_progression& progression = {});

}  // namespace tavrin
