#pragma once
// The resampling passes of methods 1 to 3 at speed. A pass is a sequence of
// units in the literal loop's order (rows, or blocks of columns for method
// 1's column-by-column pass); each unit first runs the position mapping and
// bounds test of its pixels, in order, into a buffer, and only then samples
// them through the fast kernel (single precision, then double, then the
// literal sampler: the literal sampler's bytes) and writes them. Units run
// on several threads.
//
// The positions are those of the literal mapping, or, where the pass's
// description gives them (passes.h), the same mapping in double precision
// with a proven bound of its distance to the literal one: a pixel proven
// inside the picture is sampled with the kernel's margins widened by that
// bound (noyau_bicubique.h), one proven outside is left, and one too close
// to a bound to call, or where the bound cannot be proven, takes the
// literal mapping. The kernel's own doubt goes to the literal sampler at
// the literal position.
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
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "raster/jeu_images.h"
#include "straighten/executeur.h"
#include "straighten/passes.h"
#include "straighten/redressement.h"

namespace tavrin {

// The pixels a unit's mapping accepted: where each goes, where it is sampled,
// and how far that position may lie from the literal one (0: it is the
// literal one). For a pixel with a bound, (n, m) say which pixel it is, for
// the literal mapping when the kernel cannot decide its sample.
class tampon_passe {
public:
    struct element {
        std::uint8_t* cible;
        double ys, xs, e;
        std::int32_t n, m;
    };
    explicit tampon_passe(std::size_t capacite) : elements_(capacite) {}
    // At most the capacity given per unit.
    void poser(std::uint8_t* cible, double ys, double xs) { elements_[n_++] = {cible, ys, xs, 0, 0, 0}; }
    void poser(std::uint8_t* cible, const position_approchee& a, std::int32_t n, std::int32_t m) {
        elements_[n_++] = {cible, a.ys, a.xs, a.e, n, m};
    }
    void vider() { n_ = 0; }
    std::size_t taille() const { return n_; }
    const element* debut() const { return elements_.data(); }

private:
    std::vector<element> elements_;
    std::size_t n_ = 0;
};

// Runs the position loop of unit u (in the literal order), handing every
// accepted pixel to the buffer; raises as the literal loop does.
using unite_passe = std::function<void(std::int32_t u, tampon_passe&)>;

// The literal source position of the pixel (n, m) of a bounded element,
// which the mapping is known to give without raising.
using reprise_passe = std::function<position_source(std::int32_t n, std::int32_t m)>;

// Where a pass stands among the passes of a command, for progress.
struct etape_passe {
    int passe = 0;
    int nb_passes = 1;
};

// Runs nb_unites units (each handing at most capacite pixels to its buffer),
// sampling the raster of kind `source`: the kernel in single, then double
// precision, with margins widened by each position's bound; the literal
// sampler where it cannot decide, at the literal position (reprise) for a
// bounded one. Progress goes to reglages.progression (on the calling
// thread) as thousandths of each pass. Where reglages.statistiques is
// given, the pass adds to it: the pixels the kernel decided (rapides), those
// the literal sampler decided (arrondis_litteraux) and, among all sampled,
// those whose position is the literal mapping's (positions_litterales).
void executer_passe(const jeu_images& images, int source, std::int32_t nb_unites, std::size_t capacite,
                    const unite_passe& unite, const reglages_boucle& reglages, etape_passe etape,
                    const reprise_passe& reprise = {});

// Columns per unit of a column pass: a cache line of each output row.
inline constexpr std::int32_t colonnes_par_unite = 16;

template <class D>
concept passe_approchee = requires(const D& d, std::int32_t n, positions_v& a) {
    { d.approchee(n)(n, a) } -> std::same_as<void>;
};

// Row i of a pass run row by row: the bounded positions `voies` at a time
// (the last ones of the row for its end, the lanes already done skipped),
// the literal mapping litteral(j, p) for the pixels they leave in doubt,
// each pixel in its order, so that a failure leaves in the buffer exactly
// the pixels before it. A row narrower than that takes the literal mapping.
template <class D, class L>
void positions_ligne(const D& d, std::int32_t i, std::uint8_t* ligne, std::int32_t larg, std::int32_t haut,
                     const L& litteral, tampon_passe& t) {
    auto par_la_lettre = [&](std::int32_t j) {
        position_source p;
        if (litteral(j, p) && dans_image(D::regle, p, larg, haut))
            t.poser(ligne + 4 * static_cast<std::size_t>(j), p.ys, p.xs);
    };
    if (larg < voies) {
        for (std::int32_t j = 0; j < larg; ++j) par_la_lettre(j);
        return;
    }
    const auto approchee = d.approchee(i);
    for (std::int32_t debut = 0; debut < larg; debut += voies) {
        const std::int32_t j0 = std::min(debut, larg - voies);
        positions_v a;
        approchee(j0, a);
        vm dedans, dehors;
        classer_v(D::regle, a, larg, haut, dedans, dehors);
        for (std::int32_t l = debut - j0; l < voies; ++l) {
            const std::int32_t j = j0 + l;
            if (dehors[l]) continue;
            if (dedans[l]) {
                t.poser(ligne + 4 * static_cast<std::size_t>(j), position_approchee{a.xs[l], a.ys[l], a.e[l]}, i, j);
                continue;
            }
            par_la_lettre(j);
        }
    }
}

// The fast runner of a pass described as in passes.h: the same bytes and the
// same failure as passe_litterale. A unit is a row, or colonnes_par_unite
// whole columns; its mappings fill the buffer in the literal order. A pass
// that gives bounded positions runs them (rows; a column pass only when it
// says it may run by rows); the others run their literal mapping.
template <class D>
void passe_rapide(jeu_images& images, D& d, const reglages_boucle& reglages, etape_passe etape) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;
    verifier_source(images, D::source);
    verifier_source(images, D::cible);
    if constexpr (requires { d.preparer(); }) d.preparer();
    if constexpr (requires { d.preparer_rapide(); }) d.preparer_rapide();
    if constexpr (passe_approchee<D>) {
        bool en_lignes = D::ordre == ordre_passe::lignes;
        if constexpr (requires { d.en_lignes(); }) en_lignes = en_lignes || d.en_lignes();
        if (en_lignes) {
            // Row i, column j: the literal mapping of a row pass is that of
            // line i at pixel j, of a column pass that of line j at pixel i.
            auto reprise = [&d](std::int32_t i, std::int32_t j) {
                position_source p{};
                if constexpr (D::ordre == ordre_passe::lignes)
                    d.ligne(i)(j, p);
                else
                    d.ligne(j)(i, p);
                return p;
            };
            executer_passe(images, D::source, haut, static_cast<std::size_t>(larg),
                           [&](std::int32_t i, tampon_passe& t) {
                               std::uint8_t* ligne = ligne_ecriture(images, D::cible, i);
                               if constexpr (D::ordre == ordre_passe::lignes) {
                                   const auto position = d.ligne(i);
                                   positions_ligne(d, i, ligne, larg, haut, position, t);
                               } else {
                                   positions_ligne(d, i, ligne, larg, haut,
                                                   [&d, i](std::int32_t j, position_source& p) { return d.ligne(j)(i, p); },
                                                   t);
                               }
                           },
                           reglages, etape, reprise);
            return;
        }
    }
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
