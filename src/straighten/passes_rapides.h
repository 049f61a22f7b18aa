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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "raster/jeu_images.h"
#include "straighten/executeur.h"
#include "straighten/passes.h"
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

// Runs nb_unites units (each handing at most capacite pixels to its buffer),
// sampling the raster of kind `source`. Progress goes to reglages.progression
// (on the calling thread) as thousandths of each pass.
void executer_passe(const jeu_images& images, int source, std::int32_t nb_unites, std::size_t capacite,
                    const unite_passe& unite, const reglages_boucle& reglages, etape_passe etape);

// Columns per unit of a column pass: a cache line of each output row.
inline constexpr std::int32_t colonnes_par_unite = 16;

// The fast runner of a pass described as in passes.h: the same bytes and the
// same failure as passe_litterale. A unit is a row, or colonnes_par_unite
// whole columns; its mappings fill the buffer in the literal order.
template <class D>
void passe_rapide(jeu_images& images, D& d, const reglages_boucle& reglages, etape_passe etape) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;
    verifier_source(images, D::source);
    verifier_source(images, D::cible);
    if constexpr (requires { d.preparer(); }) d.preparer();
    if constexpr (D::ordre == ordre_passe::lignes) {
        executer_passe(images, D::source, haut, static_cast<std::size_t>(larg),
                       [&](std::int32_t i, tampon_passe& t) {
                           std::uint8_t* ligne = ligne_ecriture(images, D::cible, i);
                           const auto position = d.ligne(i);
                           for (std::int32_t j = 0; j < larg; ++j) {
                               position_source p;
                               if (position(j, p) && dans_image(D::regle, p, larg, haut))
                                   t.poser(ligne + 4 * static_cast<std::size_t>(j), p.ys, p.xs);
                           }
                       },
                       reglages, etape);
    } else {
        const std::int32_t nb_unites = (larg + colonnes_par_unite - 1) / colonnes_par_unite;
        executer_passe(images, D::source, nb_unites,
                       static_cast<std::size_t>(colonnes_par_unite) * static_cast<std::size_t>(haut),
                       [&](std::int32_t u, tampon_passe& t) {
                           const std::int32_t debut = u * colonnes_par_unite;
                           const std::int32_t fin = std::min(larg, debut + colonnes_par_unite);
                           for (std::int32_t j = debut; j < fin; ++j) {
                               const auto position = d.ligne(j);
                               for (std::int32_t i = 0; i < haut; ++i) {
                                   position_source p;
                                   if (position(i, p) && dans_image(D::regle, p, larg, haut))
                                       t.poser(ligne_ecriture(images, D::cible, i) + 4 * static_cast<std::size_t>(j),
                                               p.ys, p.xs);
                               }
                           }
                       },
                       reglages, etape);
    }
}

// Runs a described pass: literally when the settings or TAVRIN_LITTERAL=1
// ask for it (no progress then), else fast.
template <class D>
void lancer_passe(jeu_images& images, D& d, const reglages_boucle& reglages, etape_passe etape) {
    if (passes_litterales(reglages)) return passe_litterale(images, d);
    passe_rapide(images, d, reglages, etape);
}

}  // namespace tavrin
