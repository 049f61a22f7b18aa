#pragma once
// What frame tracing and closing need of the surface they draw on, and of
// the clock. The window implements these with Qt; tests implement them on a
// plain raster and with a scripted time.

#include <cstdint>

namespace tavrin {

// Colours as 0x00RRGGBB.
inline constexpr std::uint32_t couleur_jaune = 0x00FFFF00;  // red 255, green 255, blue 0
inline constexpr std::uint32_t couleur_rouge = 0x00FF0000;
inline constexpr std::uint32_t couleur_noire = 0x00000000;

enum class mode_crayon {
    copie,    // lines are drawn in the pen colour
    inverse,  // lines invert every pixel they cover; the pen colour plays no part
};

class toile {
public:
    virtual ~toile() = default;
    virtual void couleur_crayon(std::uint32_t rgb) = 0;
    virtual void mode(mode_crayon m) = 0;
    // Sets the pen position without drawing.
    virtual void deplacer_vers(std::int32_t x, std::int32_t y) = 0;
    // Draws from the pen position up to but not including (x, y), then moves
    // the pen there. The same pixels whichever end the line starts from:
    // every canvas draws exactly the pixels parcours_ligne (frame/ligne.h)
    // gives, clipped to its own size.
    virtual void ligne_vers(std::int32_t x, std::int32_t y) = 0;
    // Sets one pixel whatever the pen mode.
    virtual void pixel(std::int32_t x, std::int32_t y, std::uint32_t rgb) = 0;
};

class horloge {
public:
    virtual ~horloge() = default;
    // Local time of day in whole milliseconds since midnight (0..86 399 999).
    virtual std::int32_t heure_ms() = 0;
};

}  // namespace tavrin
