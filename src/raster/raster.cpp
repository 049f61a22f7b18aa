#include "raster/raster.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/erreur.h"

namespace tavrin {

raster::raster(const raster& autre) { *this = autre; }

raster& raster::operator=(const raster& autre) {
    if (this == &autre) return *this;
    if (!autre.vide() && pixels_ && autre.taille_octets() == taille_octets()) {
        // Same number of bytes: copy into the storage already held (no
        // allocation, so nothing can fail half-way).
        largeur_ = autre.largeur_;
        hauteur_ = autre.hauteur_;
        std::memcpy(pixels_.get(), autre.pixels_.get(), taille_octets());
        return *this;
    }
    raster copie;
    copie.redimensionner(autre.largeur_, autre.hauteur_);
    if (!copie.vide()) std::memcpy(copie.pixels_.get(), autre.pixels_.get(), copie.taille_octets());
    *this = std::move(copie);
    return *this;
}

std::uint8_t* raster::ligne(std::int32_t r) {
    if (r < 0 || r >= hauteur_ || largeur_ <= 0) throw erreur(messages::indice_ligne);
    return pixels_.get() + static_cast<std::ptrdiff_t>(r) * pas();
}

const std::uint8_t* raster::ligne(std::int32_t r) const {
    return const_cast<raster*>(this)->ligne(r);
}

void raster::redimensionner(std::int32_t largeur, std::int32_t hauteur) {
    if (largeur <= 0 || hauteur <= 0) {
        vider();
        return;
    }
    const std::size_t octets = static_cast<std::size_t>(largeur) * static_cast<std::size_t>(hauteur) * 4;
    if (octets == taille_octets() && pixels_) {
        largeur_ = largeur;
        hauteur_ = hauteur;
        return;
    }
    vider();
    // 64-byte alignment keeps rows friendly to vector loads; the size is
    // rounded up as aligned_alloc requires. Rasters from 3 MiB on (a 1 MP
    // picture is 4 MB) are aligned on 2 MiB and offered to transparent huge
    // pages: a fresh 48 MB raster otherwise costs some 12,000 page faults on
    // its first write, a 1 MP one a thousand. Below, a huge page would hold
    // up to half as much again as the raster (a ring of a few rows of a
    // 12 MP picture, 1.5 MB, would take 2 MiB).
    const bool grand = octets >= (std::size_t{3} << 20);
    const std::size_t alignement = grand ? (std::size_t{2} << 20) : 64;
    const std::size_t arrondi = (octets + alignement - 1) / alignement * alignement;
    void* p = std::aligned_alloc(alignement, arrondi);
    if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (grand) ::madvise(p, arrondi, MADV_HUGEPAGE);  // advice only: failure changes nothing
#endif
    pixels_.reset(static_cast<std::uint8_t*>(p));
    largeur_ = largeur;
    hauteur_ = hauteur;
}

void raster::vider() {
    pixels_.reset();
    largeur_ = 0;
    hauteur_ = 0;
}

bool preparer_pages(raster& r, std::int32_t debut, std::int32_t n) noexcept {
#ifdef MADV_POPULATE_WRITE
    if (r.vide() || n <= 0 || debut < 0 || debut >= r.hauteur()) return false;
    n = std::min(n, r.hauteur() - debut);
    // The system works on whole pages: from the page holding the first byte
    // to the end of the last row (the raster's storage covers both).
    constexpr std::uintptr_t page = 4096;
    const auto premier = reinterpret_cast<std::uintptr_t>(r.donnees() + static_cast<std::size_t>(debut) * static_cast<std::size_t>(r.pas()));
    const std::uintptr_t fin = premier + static_cast<std::size_t>(n) * static_cast<std::size_t>(r.pas());
    const std::uintptr_t debut_page = premier & ~(page - 1);
    return ::madvise(reinterpret_cast<void*>(debut_page), fin - debut_page, MADV_POPULATE_WRITE) == 0;
#else
    (void)r, (void)debut, (void)n;
    return false;
#endif
}

void remplir_table(raster& r, std::int32_t n, table_lignes& table) {
    table.assign(n > 0 ? static_cast<std::size_t>(n) : 0, nullptr);
    std::uint8_t* l0 = r.ligne(0);
    std::uint8_t* l1 = r.ligne(1);
    if (n < 2) throw erreur(messages::indice_ligne);
    const std::ptrdiff_t pas = l1 - l0;
    table[0] = l0;
    table[1] = l1;
    for (std::int32_t i = 2; i < n; ++i) table[i] = table[i - 1] + pas;
}

void reduire_au_plus_proche(const raster& src, raster& dst) {
    const std::int32_t ws = src.largeur(), hs = src.hauteur();
    const std::int32_t wd = dst.largeur(), hd = dst.hauteur();
    if (dst.vide()) return;
    if (src.vide()) {
        std::memset(dst.donnees(), 0, dst.taille_octets());
        return;
    }
    // Centre of each destination pixel mapped into the source:
    // s = floor((2d + 1) * size_src / (2 * size_dst)), always within the source.
    std::vector<std::int32_t> colonnes(static_cast<std::size_t>(wd));
    for (std::int32_t x = 0; x < wd; ++x)
        colonnes[x] = static_cast<std::int32_t>((2 * static_cast<std::int64_t>(x) + 1) * ws / (2 * static_cast<std::int64_t>(wd)));
    for (std::int32_t y = 0; y < hd; ++y) {
        const auto sy = static_cast<std::int32_t>((2 * static_cast<std::int64_t>(y) + 1) * hs / (2 * static_cast<std::int64_t>(hd)));
        const auto* s = reinterpret_cast<const std::uint32_t*>(src.ligne(sy));
        auto* d = reinterpret_cast<std::uint32_t*>(dst.ligne(y));
        if (ws == wd) {
            std::memcpy(d, s, static_cast<std::size_t>(wd) * 4);
        } else {
            for (std::int32_t x = 0; x < wd; ++x) d[x] = s[colonnes[x]];
        }
    }
}

bool table_decrit(const raster& r, const table_lignes& t, std::int32_t haut) {
    if (haut <= 0 || r.hauteur() < haut || t.size() < static_cast<std::size_t>(haut)) return false;
    return t[0] == r.donnees() &&
           t[static_cast<std::size_t>(haut) - 1] == r.donnees() + static_cast<std::ptrdiff_t>(haut - 1) * r.pas();
}

}  // namespace tavrin
