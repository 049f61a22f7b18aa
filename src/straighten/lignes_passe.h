#pragma once
// A row loop for a caller that decides where each output row goes and when
// it runs (the command-line tool's streaming path: rows warped into a small
// ring while the source is still being decoded and finished rows are
// already being encoded), and a described resampling pass (passes.h) as
// such a loop.
//
// A row is written exactly as the pass's fast runner writes it into its
// target (same positions, same kernel, same literal fallbacks): the caller
// hands a buffer holding the target's row beforehand (what the target
// raster would hold there), and the pixels the pass leaves keep it.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "raster/jeu_images.h"
#include "straighten/passes.h"
#include "straighten/passes_rapides.h"
#include "straighten/redressement.h"

namespace tavrin {

class boucle_en_lignes {
public:
    // One thread's scratch: the positions of the row last prepared.
    class tampon {
    public:
        virtual ~tampon() = default;
    };
    using tampon_ptr = std::unique_ptr<tampon>;

    virtual ~boucle_en_lignes() = default;
    virtual tampon_ptr nouveau_tampon() const = 0;

    // Positions of output row i into t, the row's pixels to go to ligne (W
    // pixels, filled by the caller before ecrire). With lignes_lues, returns
    // the last source row the row's samples may read (bicubic
    // neighbourhoods of every pixel not proven outside the picture, widened
    // by the position bounds), -1 when none, H - 1 when a position cannot be
    // bounded; without, when the whole source is there anyway, H - 1. Raises
    // where the row's mapping fails: the caller then lets the whole-raster
    // pass give the failure in its order.
    virtual std::int32_t preparer(tampon& t, std::int32_t i, bool lignes_lues, std::uint8_t* ligne) const = 0;

    // Writes output row i, prepared in t, into ligne (which now holds the
    // target's row i). The source rows up to the number preparer returned
    // must be there.
    virtual void ecrire(tampon& t, std::int32_t i, std::uint8_t* ligne, statistiques_boucle& s) const = 0;

    // True when ecrire writes every pixel of a row: the caller need not fill
    // the row beforehand, nor wait for any source row but those preparer
    // names.
    virtual bool ecrit_tout() const { return false; }
};

// The last source row a row's samples may read, given whether any is
// sampled and the lowest position among them (widened by its bound): the
// sampler reads rows trunc(y) - 1 .. trunc(y) + 2. -1 when none is sampled,
// H - 1 when the lowest is not above row H (or not a number).
inline std::int32_t derniere_ligne_lue(bool lit, double plus_bas, std::int32_t haut) {
    if (!lit) return -1;
    if (!(plus_bas < static_cast<double>(haut))) return haut - 1;
    return std::min(haut - 1, static_cast<std::int32_t>(plus_bas) + 2);
}

// The same for the slots of a row's buffer: a literal position lies within
// e of the one in the slot.
inline std::int32_t derniere_ligne_lue(const tampon_passe& t, std::int32_t haut) {
    const std::uint8_t* etats = t.etats();
    const double* ys = t.ys();
    const double* e = t.e();
    const std::size_t n = t.taille();
    // Four maxima side by side (a single one waits on itself at every
    // slot); a slot not sampled counts as 0, which changes no maximum.
    unsigned lit = 0;
    double m[4] = {0, 0, 0, 0};
    auto prendre = [&](std::size_t k, double& max) {
        lit |= etats[k];
        max = std::max(max, etats[k] ? ys[k] + e[k] : 0.0);
    };
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4)
        for (std::size_t v = 0; v < 4; ++v) prendre(k + v, m[v]);
    for (; k < n; ++k) prendre(k, m[0]);
    return derniere_ligne_lue(lit != 0, std::max(std::max(m[0], m[1]), std::max(m[2], m[3])), haut);
}

// Pass D (a description with bounded positions, passes.h) by rows: a row
// pass, or a column pass that says it may run by rows. The pass's target
// raster is not touched: the rows go where the caller says. utilisable()
// is false when the pass cannot go this way (a column pass whose pixels
// may fail, the literal loops asked for, a source that does not cover the
// picture, a preparation that fails): the caller runs the pass on the
// whole raster, which gives its failures in their order.
template <class D>
class lignes_decrites final : public boucle_en_lignes {
    static_assert(passe_approchee<D>, "a pass by rows needs its bounded positions");

public:
    // With ignorees, the pixels it names are left (see colonnes_ignorees).
    lignes_decrites(const jeu_images& images, D d, const reglages_boucle& reglages,
                 const colonnes_ignorees* ignorees = nullptr)
        : images_(images), d_(std::move(d)), larg_(images.larg_img), haut_(images.haut_img), ignorees_(ignorees) {
        if (larg_ <= 0 || haut_ <= 0 || passes_litterales(reglages)) return;
        try {
            verifier_source(images, D::source);
            if constexpr (requires { d_.preparer(); }) d_.preparer();
            if constexpr (requires { d_.preparer_rapide(); }) d_.preparer_rapide();
        } catch (...) {
            return;
        }
        utilisable_ = par_rangs(d_);
    }
    lignes_decrites(const lignes_decrites&) = delete;
    lignes_decrites& operator=(const lignes_decrites&) = delete;

    bool utilisable() const { return utilisable_; }

    tampon_ptr nouveau_tampon() const override {
        auto t = std::make_unique<tampon_ligne>(larg_);
        if constexpr (colonnes_fixes<D>)
            if (noyau::avx512_choisi()) t->colonnes = std::make_unique<memoire_colonnes>(larg_);
        return t;
    }

    std::int32_t preparer(tampon& t, std::int32_t i, bool lignes_lues, std::uint8_t* ligne) const override {
        tampon_passe& b = static_cast<tampon_ligne&>(t).passe;
        b.vider();
        positions_rang(d_, i, ligne, larg_, haut_, b);
        if (ignorees_) ignorees_->appliquer(i, b);
        return lignes_lues ? derniere_ligne_lue(b, haut_) : haut_ - 1;
    }

    void ecrire(tampon& t, std::int32_t i, std::uint8_t*, statistiques_boucle& s) const override {
        tampon_ligne& l = static_cast<tampon_ligne&>(t);
        // Slot k of row i is column k; a bounded position the kernel cannot
        // decide goes to the literal sampler at the literal position.
        echantillonner_unite(
            images_, D::source, l.passe, l.indecis.data(),
            [this, i](std::int32_t k) {
                position_source p{};
                litterale_par_rangs(d_, i, k, p);
                return p;
            },
            &s, l.colonnes.get());
    }

private:
    struct tampon_ligne final : tampon {
        explicit tampon_ligne(std::int32_t larg)
            : passe(static_cast<std::size_t>(larg)), indecis(static_cast<std::size_t>(larg) + voies) {}
        tampon_passe passe;
        std::vector<std::uint32_t> indecis;
        // A pass whose output columns keep their source column keeps the
        // horizontal values of its source rows from row to row.
        std::unique_ptr<memoire_colonnes> colonnes;
    };

    const jeu_images& images_;
    D d_;
    std::int32_t larg_, haut_;
    const colonnes_ignorees* ignorees_;
    bool utilisable_ = false;
};

// Pass D by rows, or null when it cannot go so (see lignes_decrites).
template <class D>
std::unique_ptr<boucle_en_lignes> lignes_passe(const jeu_images& images, D d, const reglages_boucle& reglages,
                                               const colonnes_ignorees* ignorees = nullptr) {
    auto l = std::make_unique<lignes_decrites<D>>(images, std::move(d), reglages, ignorees);
    if (!l->utilisable()) return nullptr;
    return l;
}

}  // namespace tavrin
