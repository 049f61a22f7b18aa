/*
 * Turns a plan's raster names into the picture set's rasters and row tables, and holds the border
 * pixels a pass leaves unwritten. The border is cut into four rasters: full-width rows above and
 * below, and two side strips for the rows between. Rows go in through garder and come back through
 * poser, one at a time or in a loop from restituer, so a row must have been kept before it is put
 * back.
 */
#include "straighten/plan.h"

#include <cstring>
#include <stdexcept>

namespace tavrin {

raster& raster_du_plan(jeu_images& j, raster_plan r) {
    switch (r) {
        case raster_plan::image: return j.image;
        case raster_plan::travail1: return j.travail1;
        case raster_plan::travail2: return j.travail2;
        // The set has no raster for propre, so it leaves the switch and reaches the throw.
        case raster_plan::propre: break;
    }
    throw std::logic_error("raster_du_plan: a target of its own belongs to the driver");
}

table_lignes& table_du_plan(jeu_images& j, raster_plan r) {
    switch (r) {
        case raster_plan::image: return j.lignes_img;
        case raster_plan::travail1: return j.lignes_t1;
        case raster_plan::travail2: return j.lignes_t2;
        case raster_plan::propre: break;
    }
    throw std::logic_error("raster_du_plan: a target of its own belongs to the driver");
}

// Full-width rows plus side strips of the middle rows. With larg 100, haut 50, rows 5 to 45 and
// columns 10 to 90 written: 10 * 100 + 20 * 40 = 1800.
std::uint64_t zones_laissees::pixels() const {
    return static_cast<std::uint64_t>(haut_garde + (haut - bas_garde)) * static_cast<std::uint64_t>(larg) +
           static_cast<std::uint64_t>(gauche + (larg - droite)) * static_cast<std::uint64_t>(bas_garde - haut_garde);
}

// Needs 0 <= haut_garde <= bas_garde <= haut and 0 <= gauche <= droite <= larg; otherwise a size
// below comes out negative.
pixels_laisses::pixels_laisses(const zones_laissees& z) : z_(z) {
    const std::int32_t milieu = z.bas_garde - z.haut_garde;
    dessus_.redimensionner(z.larg, z.haut_garde);
    dessous_.redimensionner(z.larg, z.haut - z.bas_garde);
    gauche_.redimensionner(z.gauche, milieu);
    droite_.redimensionner(z.larg - z.droite, milieu);
}

void pixels_laisses::garder(std::int32_t i, const std::uint8_t* ligne) {
    const auto rang = static_cast<std::size_t>(z_.larg) * 4;
    if (i < z_.haut_garde) {
        std::memcpy(dessus_.ligne(i), ligne, rang);
    } else if (i >= z_.bas_garde) {
        std::memcpy(dessous_.ligne(i - z_.bas_garde), ligne, rang);
    } else {
        // Strip rows count from haut_garde, not from the top of the picture. A strip of no width
        // is skipped.
        if (z_.gauche > 0) std::memcpy(gauche_.ligne(i - z_.haut_garde), ligne, static_cast<std::size_t>(z_.gauche) * 4);
        if (z_.droite < z_.larg)
            std::memcpy(droite_.ligne(i - z_.haut_garde), ligne + 4 * static_cast<std::size_t>(z_.droite),
                        static_cast<std::size_t>(z_.larg - z_.droite) * 4);
    }
}

void pixels_laisses::poser(std::int32_t i, std::uint8_t* ligne) const {
    const auto rang = static_cast<std::size_t>(z_.larg) * 4;
    if (i < z_.haut_garde) {
        std::memcpy(ligne, dessus_.ligne(i), rang);
    } else if (i >= z_.bas_garde) {
        std::memcpy(ligne, dessous_.ligne(i - z_.bas_garde), rang);
    } else {
        if (z_.gauche > 0) std::memcpy(ligne, gauche_.ligne(i - z_.haut_garde), static_cast<std::size_t>(z_.gauche) * 4);
        if (z_.droite < z_.larg)
            std::memcpy(ligne + 4 * static_cast<std::size_t>(z_.droite), droite_.ligne(i - z_.haut_garde),
                        static_cast<std::size_t>(z_.larg - z_.droite) * 4);
    }
}

void pixels_laisses::restituer(raster& image, table_lignes& table) const {
    image.redimensionner(z_.larg, z_.haut);
    remplir_table(image, z_.haut, table);
    for (std::int32_t i = 0; i < z_.haut; ++i) poser(i, image.ligne(i));
}

}  // namespace tavrin
