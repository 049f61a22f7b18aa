#include "raster/orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tavrin {

void orienter(const raster& stockee, raster& droite, int orientation) {
    const std::int32_t w = stockee.largeur(), h = stockee.hauteur();
    if (stockee.vide()) {
        droite.vider();
        return;
    }
    const bool couchee = orientation_couchee(orientation);
    const std::int32_t larg = couchee ? h : w, haut = couchee ? w : h;
    droite.redimensionner(larg, haut);

    // Shown pixel (x, y) comes from stored pixel depart + x * pas_x + y * pas_y,
    // in pixels of the stored picture's block of rows.
    const std::ptrdiff_t ligne = w;
    std::ptrdiff_t depart = 0, pas_x = 1, pas_y = ligne;
    switch (orientation) {
        case 2: depart = w - 1; pas_x = -1; pas_y = ligne; break;
        case 3: depart = (h - 1) * ligne + w - 1; pas_x = -1; pas_y = -ligne; break;
        case 4: depart = (h - 1) * ligne; pas_x = 1; pas_y = -ligne; break;
        case 5: depart = 0; pas_x = ligne; pas_y = 1; break;
        case 6: depart = (h - 1) * ligne; pas_x = -ligne; pas_y = 1; break;
        case 7: depart = (h - 1) * ligne + w - 1; pas_x = -ligne; pas_y = -1; break;
        case 8: depart = w - 1; pas_x = ligne; pas_y = -1; break;
        default: break;
    }

    const auto* source = reinterpret_cast<const std::uint8_t*>(stockee.donnees());
    std::uint8_t* cible = droite.donnees();
    // Square tiles, so that a quarter turn reads and writes few cache lines
    // at a time rather than one per pixel of a whole column.
    constexpr std::int32_t tuile = 64;
    for (std::int32_t y0 = 0; y0 < haut; y0 += tuile) {
        const std::int32_t y1 = std::min(haut, y0 + tuile);
        for (std::int32_t x0 = 0; x0 < larg; x0 += tuile) {
            const std::int32_t x1 = std::min(larg, x0 + tuile);
            for (std::int32_t y = y0; y < y1; ++y) {
                std::uint8_t* d = cible + (static_cast<std::ptrdiff_t>(y) * larg + x0) * 4;
                std::ptrdiff_t s = depart + x0 * pas_x + y * pas_y;
                for (std::int32_t x = x0; x < x1; ++x, s += pas_x, d += 4) std::memcpy(d, source + s * 4, 4);
            }
        }
    }
}

}  // namespace tavrin
