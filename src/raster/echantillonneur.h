#pragma once
// The bicubic sampler: a separable four-point cubic (Lagrange) over a 4x4
// neighbourhood, rows first, white outside the picture.

#include <cstdint>

#include "raster/jeu_images.h"

namespace tavrin {

struct coefficients {
    double a, b, c, d;  // p(t) = a t^3 + b t^2 + c t + d
};

// Pixel (row, col) of a source kind, all four bytes (little-endian uint32:
// blue in the low byte), or fond outside the full-size picture.
std::uint32_t lire_pixel(const jeu_images& j, int kind, std::int32_t row, std::int32_t col);

// Cubic through (-1,s1) (0,s2) (1,s3) (2,s4).
coefficients coefficients_cubiques(double s1, double s2, double s3, double s4);

// Interpolated pixel of a source kind at row position y, column position x.
std::uint32_t echantillon_bicubique(const jeu_images& j, int kind, double y, double x);

}  // namespace tavrin
