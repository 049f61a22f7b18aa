#pragma once
// A block of bytes that grows, held in memory mapped for it alone rather
// than in the allocator's heap: a large block is aligned on 2 MiB and
// offered to transparent huge pages (a fresh 4 KiB page costs a fault on its
// first touch; a huge page one for 512 of them), grows by remapping its
// pages (no copy) and goes back to the system at once when released. It
// holds a file read whole and the encoder's stream.

#include <cstddef>
#include <cstdint>

namespace tavrin {

class tampon_octets {
public:
    tampon_octets() = default;
    ~tampon_octets() { liberer(); }
    tampon_octets(tampon_octets&& autre) noexcept;
    tampon_octets& operator=(tampon_octets&& autre) noexcept;
    tampon_octets(const tampon_octets&) = delete;
    tampon_octets& operator=(const tampon_octets&) = delete;

    std::uint8_t* donnees() { return octets_; }
    const std::uint8_t* donnees() const { return octets_; }
    // Bytes in use (set by the writer), and bytes held.
    std::size_t taille() const { return taille_; }
    std::size_t capacite() const { return capacite_; }
    bool vide() const { return taille_ == 0; }

    // Makes room for at least n bytes, keeping those held; raises
    // std::bad_alloc when the system refuses.
    void reserver(std::size_t n);
    // The bytes in use: n <= capacite().
    void fixer_taille(std::size_t n) { taille_ = n; }
    // Gives the memory back.
    void liberer() noexcept;
    // Gives back the whole pages among the first n bytes, which the owner
    // will never read again (a stream the decoder has gone past): they read
    // as zeros afterwards. The size and the rest stay.
    void rendre_debut(std::size_t n) noexcept;

private:
    std::uint8_t* octets_ = nullptr;
    std::size_t taille_ = 0;
    std::size_t capacite_ = 0;   // bytes usable
    std::size_t projetes_ = 0;   // bytes mapped (capacite_ rounded up)
    std::size_t rendus_ = 0;     // bytes at the start given back
};

}  // namespace tavrin
