#pragma once
// The resampling passes of methods 1 to 3 at speed. A pass is a sequence of
// units in the literal loop's order (rows, or blocks of columns for method
// 1's column-by-column pass); each unit first runs the literal position
// mapping and bounds test of its pixels, in order, into a buffer, and only
// then samples them through the double-precision kernel
// (echantillon_bicubique_rapide: the literal sampler's bytes) and writes
// them. Units run on several threads.
//
// Only the mappings can fail: a position that passes a pass's bounds test
// lies inside the picture, where the sampler cannot. A unit whose mappings
// all succeed is cleared at once; a unit is written only once every earlier
// unit is cleared, and a unit whose mapping fails at a pixel writes the
// pixels before it and stops the pass with that error. So the raster ends
// as the literal loop leaves it: every pixel before the first failing one
// written, none after.
//
// A pass reads one raster and writes another, so no pixel a thread samples
// is written during the pass.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "raster/jeu_images.h"
#include "straighten/redressement.h"

namespace tavrin {

// The pixels a unit's mapping accepted: where each goes and where it is sampled.
class tampon_passe {
public:
    struct element {
        std::uint8_t* cible;
        double ys, xs;
    };
    explicit tampon_passe(std::size_t capacite) : elements_(capacite) {}
    // At most the capacity given per unit.
    void poser(std::uint8_t* cible, double ys, double xs) { elements_[n_++] = {cible, ys, xs}; }
    void vider() { n_ = 0; }
    std::size_t taille() const { return n_; }
    const element* debut() const { return elements_.data(); }

private:
    std::vector<element> elements_;
    std::size_t n_ = 0;
};

// Runs the literal position loop of unit u (in the literal order), handing
// every accepted pixel to the buffer; raises as the literal loop does.
using unite_passe = std::function<void(std::int32_t u, tampon_passe&)>;

// Where a pass stands among the passes of a command, for progress.
struct etape_passe {
    int passe = 0;
    int nb_passes = 1;
};

// True when the literal loops are asked for (settings, or TAVRIN_LITTERAL=1).
bool passes_litterales(const reglages_boucle& reglages);

// Runs nb_unites units (each handing at most capacite pixels to its buffer),
// sampling the raster of kind `source`. Progress goes to reglages.progression
// (on the calling thread) as thousandths of each pass.
void executer_passe(const jeu_images& images, int source, std::int32_t nb_unites, std::size_t capacite,
                    const unite_passe& unite, const reglages_boucle& reglages, etape_passe etape);

}  // namespace tavrin
