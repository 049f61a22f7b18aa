#include "raster/echantillonneur.h"

#include <algorithm>
#include <cstring>

#include "common/reel.h"

namespace tavrin {

namespace {

std::uint32_t valeur_fond(const jeu_images& j) {
    std::uint32_t v;
    std::memcpy(&v, j.fond, 4);
    return v;
}

// Fetch with 64-bit coordinates, so that a far-away position cannot wrap into
// the picture when the neighbourhood offsets are added.
std::uint32_t lire(const jeu_images& j, int kind, std::int64_t row, std::int64_t col) {
    if (row < 0 || col < 0 || row > std::int64_t{j.haut_img} - 1 || col > std::int64_t{j.larg_img} - 1)
        return valeur_fond(j);
    // The bounds above are the full-size picture's for every kind. The display
    // copy (kind 0) is smaller and kind 1 has no rows: what their tables do
    // not cover reads as the background, never outside a raster.
    const table_lignes& t = j.table(kind);
    if (static_cast<std::uint64_t>(row) >= t.size()) return valeur_fond(j);
    if (kind == source_affichage && col >= j.larg_aff) return valeur_fond(j);
    std::uint32_t v;
    std::memcpy(&v, t[static_cast<std::size_t>(row)] + 4 * col, 4);
    return v;
}

// One channel of the cubic at t: ((a t t t + b t t) + c t) + d in extended
// precision, products left to right (not Horner), rounded to double, then to
// the nearest integer (ties to even) and clamped to a byte.
std::uint8_t evaluer(const coefficients& k, reel t) {
    const reel v = (((reel{k.a} * t) * t) * t + (reel{k.b} * t) * t) + reel{k.c} * t + reel{k.d};
    const std::int64_t n = arrondir(stocker(v));
    return static_cast<std::uint8_t>(std::max<std::int64_t>(std::min<std::int64_t>(n, 255), 0));
}

std::uint8_t canal(std::uint32_t pixel, int k) { return static_cast<std::uint8_t>(pixel >> (8 * k)); }

}  // namespace

std::uint32_t lire_pixel(const jeu_images& j, int kind, std::int32_t row, std::int32_t col) {
    return lire(j, kind, row, col);
}

coefficients coefficients_cubiques(double s1, double s2, double s3, double s4) {
    const reel r1 = s1, r2 = s2, r3 = s3, r4 = s4;
    coefficients k;
    k.a = stocker((((3 * r2 - r1) - 3 * r3) + r4) / 6);
    k.b = stocker(((r1 - 2 * r2) + r3) / 2);
    k.c = stocker((((-2 * r1 - 3 * r2) + 6 * r3) - r4) / 6);
    k.d = s2;
    return k;
}

std::uint32_t echantillon_bicubique(const jeu_images& j, int kind, double y, double x) {
    // Trunc, not floor: for a negative non-integer coordinate the fraction is
    // negative (x = -0.5 gives x0 = 0, fx = -0.5) and the cubic is evaluated
    // on the left of its second sample.
    const std::int64_t x0 = tronquer(x);
    const std::int64_t y0 = tronquer(y);
    const reel fx = reel{x} - static_cast<reel>(x0);
    const reel fy = reel{y} - static_cast<reel>(y0);

    // Horizontal pass: one intermediate byte per row step and channel.
    std::uint8_t colonne[4][3];
    for (int jr = 0; jr < 4; ++jr) {
        const std::int64_t row = y0 - 1 + jr;
        std::uint32_t p[4];
        for (int i = 0; i < 4; ++i) p[i] = lire(j, kind, row, x0 - 1 + i);
        for (int k = 0; k < 3; ++k) {
            const coefficients c = coefficients_cubiques(canal(p[0], k), canal(p[1], k),
                                                         canal(p[2], k), canal(p[3], k));
            colonne[jr][k] = evaluer(c, fx);
        }
    }

    // Vertical pass down the intermediate column. The fourth byte is left 0.
    std::uint32_t resultat = 0;
    for (int k = 0; k < 3; ++k) {
        const coefficients c = coefficients_cubiques(colonne[0][k], colonne[1][k],
                                                     colonne[2][k], colonne[3][k]);
        resultat |= std::uint32_t{evaluer(c, fy)} << (8 * k);
    }
    return resultat;
}

}  // namespace tavrin
