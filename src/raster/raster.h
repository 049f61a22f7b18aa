#pragma once
// Rasters: 32-bit pictures, bytes blue, green, red and a meaningless fourth
// byte per pixel, stored as one block of rows with a constant row distance.
// Row tables hold the address of each row's first pixel; the pixel loops
// reach pixels only through them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tavrin {

using table_lignes = std::vector<std::uint8_t*>;

class raster {
public:
    raster() = default;
    raster(const raster& autre);
    raster& operator=(const raster& autre);
    raster(raster&&) noexcept = default;
    raster& operator=(raster&&) noexcept = default;

    std::int32_t largeur() const { return largeur_; }
    std::int32_t hauteur() const { return hauteur_; }
    bool vide() const { return largeur_ <= 0 || hauteur_ <= 0; }
    // Distance in bytes from one row to the next (rows are stored top-down).
    std::ptrdiff_t pas() const { return static_cast<std::ptrdiff_t>(largeur_) * 4; }

    // Address of row r; a row outside the raster raises "Indice ligne hors limites".
    std::uint8_t* ligne(std::int32_t r);
    const std::uint8_t* ligne(std::int32_t r) const;

    // New size; the pixels are left uninitialised (the caller fills them).
    // Sizes of zero or below give an empty raster.
    void redimensionner(std::int32_t largeur, std::int32_t hauteur);
    void vider();

    std::uint8_t* donnees() { return pixels_.get(); }
    const std::uint8_t* donnees() const { return pixels_.get(); }
    std::size_t taille_octets() const {
        return vide() ? 0 : static_cast<std::size_t>(largeur_) * static_cast<std::size_t>(hauteur_) * 4;
    }

private:
    struct liberer {
        void operator()(std::uint8_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], liberer> pixels_;
    std::int32_t largeur_ = 0;
    std::int32_t hauteur_ = 0;
};

// Asks the system for the pages of rows [debut, debut + n) of r now, as a
// first write would take them (zeroed), so that the thread writing them
// later does not stop for them; a thread with nothing else to do can take
// that cost off the one decoding into the raster. Changes no byte, so it
// may run beside a writer of the same rows. False where the system cannot
// (then nothing happened) or the rows are not in the raster.
bool preparer_pages(raster& r, std::int32_t debut, std::int32_t n) noexcept;

// Fills a row table for a raster of n rows: entries 0 and 1 are asked of the
// raster, every further entry adds the distance between those two.
// A raster of fewer than two rows raises "Indice ligne hors limites".
void remplir_table(raster& r, std::int32_t n, table_lignes& table);

// True when table t addresses the first haut rows of r: r has at least
// haut rows, t at least haut entries, and its entries 0 and haut - 1 address
// rows 0 and haut - 1 of r (the entries between follow with a constant step
// by construction). False for haut <= 0.
bool table_decrit(const raster& r, const table_lignes& t, std::int32_t haut);

// Draws the whole of src into the whole of dst, picking the nearest source
// pixel for each destination pixel (no averaging). Equal sizes copy exactly.
void reduire_au_plus_proche(const raster& src, raster& dst);

}  // namespace tavrin
