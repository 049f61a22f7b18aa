#include "raster/tampon_octets.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <utility>

namespace tavrin {

namespace {

constexpr std::size_t page = 4096;
constexpr std::size_t page_geante = std::size_t{2} << 20;
// From this size on a block is mapped aligned on 2 MiB and grown by whole
// 2 MiB steps (ready for huge pages, see conseiller).
constexpr std::size_t seuil_geant = std::size_t{1} << 20;

std::size_t arrondir(std::size_t n, std::size_t pas) { return (n + pas - 1) / pas * pas; }

// Huge pages from 8 MiB on: a stream or a file of a few hundred kilobytes
// (a 12 MP picture's stream) would otherwise hold a whole 2 MiB page, up to
// 2 MiB more than it needs; from 8 MiB that is a quarter at most, and the
// faults saved are worth it. The advice covers the whole block: advice on a
// part would split the mapping in two, which mremap cannot grow.
constexpr std::size_t seuil_conseil = std::size_t{8} << 20;

void conseiller(void* p, std::size_t n) {
#ifdef MADV_HUGEPAGE
    if (n >= seuil_conseil) (void)::madvise(p, n, MADV_HUGEPAGE);  // advice only
#else
    (void)p;
    (void)n;
#endif
}

// n bytes mapped at an address aligned on 2 MiB when n is large: map more,
// then give back the ends.
void* projeter(std::size_t n) {
    if (n < seuil_geant) {
        void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return p;
    }
    const std::size_t large = n + page_geante;
    void* p = ::mmap(nullptr, large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto debut = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligne = arrondir(debut, page_geante);
    if (aligne > debut) ::munmap(p, aligne - debut);
    const std::uintptr_t fin = aligne + n;
    if (debut + large > fin) ::munmap(reinterpret_cast<void*>(fin), debut + large - fin);
    conseiller(reinterpret_cast<void*>(aligne), n);
    return reinterpret_cast<void*>(aligne);
}

}  // namespace

tampon_octets::tampon_octets(tampon_octets&& autre) noexcept
    : octets_(std::exchange(autre.octets_, nullptr)),
      taille_(std::exchange(autre.taille_, 0)),
      capacite_(std::exchange(autre.capacite_, 0)),
      projetes_(std::exchange(autre.projetes_, 0)),
      rendus_(std::exchange(autre.rendus_, 0)) {}

tampon_octets& tampon_octets::operator=(tampon_octets&& autre) noexcept {
    if (this != &autre) {
        liberer();
        octets_ = std::exchange(autre.octets_, nullptr);
        taille_ = std::exchange(autre.taille_, 0);
        capacite_ = std::exchange(autre.capacite_, 0);
        projetes_ = std::exchange(autre.projetes_, 0);
        rendus_ = std::exchange(autre.rendus_, 0);
    }
    return *this;
}

void tampon_octets::reserver(std::size_t n) {
    if (n <= capacite_) return;
    if (n > (std::size_t{1} << 46)) throw std::bad_alloc();
    const std::size_t voulus = arrondir(n, n >= seuil_geant ? page_geante : page);
    if (!octets_) {
        octets_ = static_cast<std::uint8_t*>(projeter(voulus));
        projetes_ = capacite_ = voulus;
        return;
    }
    // Grow in place when the pages after the block are free, else move the
    // pages themselves (the kernel remaps them: nothing is copied).
    void* p = ::mremap(octets_, projetes_, voulus, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    conseiller(p, voulus);
    octets_ = static_cast<std::uint8_t*>(p);
    projetes_ = capacite_ = voulus;
}

void tampon_octets::liberer() noexcept {
    if (octets_) ::munmap(octets_, projetes_);
    octets_ = nullptr;
    taille_ = capacite_ = projetes_ = rendus_ = 0;
}

void tampon_octets::rendre_debut(std::size_t n) noexcept {
    n = std::min(n, capacite_) / page * page;
    // A megabyte at a time: fewer calls, and huge pages split less often.
    if (!octets_ || n < rendus_ + seuil_geant) return;
    (void)::madvise(octets_ + rendus_, n - rendus_, MADV_DONTNEED);
    rendus_ = n;
}

}  // namespace tavrin
