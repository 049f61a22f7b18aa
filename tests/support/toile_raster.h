#pragma once
// A canvas on a plain raster, for tests: lines go through the same pixel
// enumeration as the window's canvas; pixels off the raster are ignored.

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "frame/ligne.h"
#include "frame/toile.h"
#include "raster/raster.h"

namespace tavrin::test {

class toile_raster : public toile {
public:
    toile_raster(std::int32_t largeur, std::int32_t hauteur, std::uint32_t fond_rgb) {
        image.redimensionner(largeur, hauteur);
        for (std::int32_t y = 0; y < hauteur; ++y)
            for (std::int32_t x = 0; x < largeur; ++x) ecrire(x, y, fond_rgb);
    }

    // Pen as a fresh canvas has it: copy mode, black.
    mode_crayon mode_actuel = mode_crayon::copie;
    std::uint32_t couleur_actuelle = couleur_noire;
    std::int32_t x_crayon = 0, y_crayon = 0;
    raster image;

    void couleur_crayon(std::uint32_t rgb) override { couleur_actuelle = rgb; }
    void mode(mode_crayon m) override { mode_actuel = m; }
    void deplacer_vers(std::int32_t x, std::int32_t y) override {
        x_crayon = x;
        y_crayon = y;
    }
    void ligne_vers(std::int32_t x, std::int32_t y) override {
        pour_chaque_pixel_ligne(x_crayon, y_crayon, x, y, image.largeur(), image.hauteur(),
                                [this](std::int32_t px, std::int32_t py) {
                                    if (mode_actuel == mode_crayon::inverse)
                                        inverser(px, py);
                                    else
                                        ecrire(px, py, couleur_actuelle);
                                });
        x_crayon = x;
        y_crayon = y;
    }
    void pixel(std::int32_t x, std::int32_t y, std::uint32_t rgb) override {
        if (dedans(x, y)) ecrire(x, y, rgb);
    }

    bool dedans(std::int32_t x, std::int32_t y) const {
        return x >= 0 && y >= 0 && x < image.largeur() && y < image.hauteur();
    }
    // Pixel as 0x00RRGGBB (the raster holds blue, green, red, x).
    std::uint32_t couleur(std::int32_t x, std::int32_t y) const {
        const std::uint8_t* p = image.ligne(y) + 4 * x;
        return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    }
    void ecrire(std::int32_t x, std::int32_t y, std::uint32_t rgb) {
        std::uint8_t* p = image.ligne(y) + 4 * x;
        p[0] = static_cast<std::uint8_t>(rgb);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb >> 16);
    }
    // Inverts the colour; the fourth byte means nothing and is left alone.
    void inverser(std::int32_t x, std::int32_t y) {
        std::uint8_t* p = image.ligne(y) + 4 * x;
        p[0] = static_cast<std::uint8_t>(~p[0]);
        p[1] = static_cast<std::uint8_t>(~p[1]);
        p[2] = static_cast<std::uint8_t>(~p[2]);
    }
};

// "" when both canvases hold the same pixels, else the first differences.
inline std::string differences(const toile_raster& a, const toile_raster& b) {
    if (a.image.largeur() != b.image.largeur() || a.image.hauteur() != b.image.hauteur())
        return "sizes differ";
    std::ostringstream s;
    int n = 0;
    for (std::int32_t y = 0; y < a.image.hauteur(); ++y)
        for (std::int32_t x = 0; x < a.image.largeur(); ++x)
            if (a.couleur(x, y) != b.couleur(x, y)) {
                if (n < 8)
                    s << '(' << x << ',' << y << "): " << std::hex << a.couleur(x, y) << " vs "
                      << b.couleur(x, y) << std::dec << "; ";
                ++n;
            }
    if (n > 8) s << n << " pixels in all";
    return s.str();
}

}  // namespace tavrin::test
