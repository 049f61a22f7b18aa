#pragma once
// The bicubic sampler computed in single precision where AVX2 allows, then in
// double precision (noyau_bicubique.h): the
// same pixel as echantillon_bicubique, byte for byte, at several times its
// speed. Samples the fast kernel cannot prove (true ties, values within
// rounding distance of one, non-finite or far-away positions) are handed to
// the literal sampler.

#include <cstdint>

#include "raster/jeu_images.h"

namespace tavrin {

// Interpolated pixel of a source kind at row position y, column position x:
// echantillon_bicubique(j, kind, y, x), fourth byte included.
std::uint32_t echantillon_bicubique_rapide(const jeu_images& j, int kind, double y, double x);

// The same, telling whether the literal sampler had to decide.
std::uint32_t echantillon_bicubique_rapide(const jeu_images& j, int kind, double y, double x, bool& litteral);

}  // namespace tavrin
