#include "frame/ligne.h"

#include <algorithm>

namespace tavrin {

namespace {
__extension__ typedef unsigned __int128 u128;
}

parcours_ligne::parcours_ligne(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                               std::int32_t largeur, std::int32_t hauteur) {
    if (largeur <= 0 || hauteur <= 0) return;
    if (x0 == x1 && y0 == y1) return;  // a line to the pen position draws nothing

    // The segment is always walked from the end that comes first in (x, y)
    // order, so that both directions cover the same pixels.
    const bool a_dabord = x0 < x1 || (x0 == x1 && y0 < y1);
    const std::int64_t xs = a_dabord ? x0 : x1, ys = a_dabord ? y0 : y1;
    const std::int64_t xe = a_dabord ? x1 : x0, ye = a_dabord ? y1 : y0;
    const std::int64_t dx = xe - xs;  // >= 0
    const std::int64_t dy = ye - ys;
    const std::int64_t adx = dx, ady = dy < 0 ? -dy : dy;
    const std::int64_t sy = dy < 0 ? -1 : 1;

    x_majeur_ = adx >= ady;
    std::int64_t majeur, mineur, limite_majeur;
    if (x_majeur_) {
        majeur = adx;
        mineur = ady;
        majeur0_ = xs;
        sens_majeur_ = 1;
        mineur0_ = ys;
        sens_mineur_ = sy;
        limite_majeur = largeur;
        limite_mineur_ = hauteur;
    } else {
        majeur = ady;
        mineur = adx;
        majeur0_ = ys;
        sens_majeur_ = sy;
        mineur0_ = xs;
        sens_mineur_ = 1;
        limite_majeur = hauteur;
        limite_mineur_ = largeur;
    }
    const std::int64_t n = majeur;  // steps 0..n form the closed segment

    // Steps whose major coordinate lies inside the clip.
    std::int64_t lo, hi;
    if (sens_majeur_ > 0) {
        lo = std::max<std::int64_t>(0, -majeur0_);
        hi = std::min<std::int64_t>(n, limite_majeur - 1 - majeur0_);
    } else {
        lo = std::max<std::int64_t>(0, majeur0_ - limite_majeur + 1);
        hi = std::min<std::int64_t>(n, majeur0_);
    }
    // The end pixel of the actual direction is left out.
    if (a_dabord)
        hi = std::min(hi, n - 1);
    else
        lo = std::max<std::int64_t>(lo, 1);
    if (lo > hi) return;

    i_ = lo;
    fin_ = hi;
    module_ = 2 * majeur;
    pas_r_ = 2 * mineur;
    // floor((2·lo·mineur + majeur) / (2·majeur)); 2·lo·mineur can exceed 64 bits.
    const u128 num = static_cast<u128>(2) * static_cast<u128>(lo) * static_cast<u128>(mineur) +
                     static_cast<u128>(majeur);
    q_ = static_cast<std::int64_t>(num / static_cast<u128>(module_));
    r_ = static_cast<std::int64_t>(num % static_cast<u128>(module_));
}

bool parcours_ligne::suivant(std::int32_t& x, std::int32_t& y) {
    while (i_ <= fin_) {
        const std::int64_t m = majeur0_ + sens_majeur_ * i_;
        const std::int64_t p = mineur0_ + sens_mineur_ * q_;
        // Advance to the next step: the minor offset grows by at most one.
        ++i_;
        r_ += pas_r_;
        if (r_ >= module_) {
            r_ -= module_;
            ++q_;
        }
        if (p >= 0 && p < limite_mineur_) {
            x = static_cast<std::int32_t>(x_majeur_ ? m : p);
            y = static_cast<std::int32_t>(x_majeur_ ? p : m);
            return true;
        }
    }
    return false;
}

}  // namespace tavrin
