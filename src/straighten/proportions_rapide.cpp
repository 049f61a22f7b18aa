// Method 4's pass at speed: the literal positions, the fast bicubic kernel
// (single precision first where AVX2 allows, then double, then the literal
// sampler), rows on several threads. Nothing can fail once the pass has
// started, so rows are written in any order; the bytes are the literal
// pass's.

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/erreur.h"
#include "raster/echantillonneur.h"
#include "raster/noyau_bicubique.h"
#include "straighten/registre_unites.h"
#include "straighten/fils_boucles.h"
#include "straighten/passes.h"
#include "straighten/passes_rapides.h"
#include "straighten/proportions.h"

namespace tavrin {

namespace {

// The generic, AVX2 and AVX-512 versions of the body.
#define TAVRIN_CORPS "straighten/proportions_corps.h"
#include "raster/noyau_versions.h"

using fonction_ligne = void (*)(const jeu_images&, const homographie&, std::int32_t, std::int32_t, std::uint8_t*,
                                double*, double*, std::uint8_t*);

// The three ligne_ wrappers share one signature, so that the pass can choose an instruction set
// once and then call through a plain function pointer for each row.
void ligne_generique(const jeu_images& images, const homographie& m, std::int32_t i, std::int32_t n,
                     std::uint8_t* ligne, double* xs, double* ys, std::uint8_t* atteint) {
    generique::ligne_proportions(images, m, i, n, ligne, xs, ys, atteint);
}

// Must be called only once avx2_choisi or avx512_choisi has said yes: the target attribute lets
// AVX2 and FMA instructions into this function whatever the processor running it.
__attribute__((target("avx2,fma"))) void ligne_avx2(const jeu_images& images, const homographie& m, std::int32_t i,
                                                 std::int32_t n, std::uint8_t* ligne, double* xs, double* ys,
                                                 std::uint8_t* atteint) {
    avx2::ligne_proportions(images, m, i, n, ligne, xs, ys, atteint);
}

// Positions and samples also exist as separate entry points, because lignes_proportions computes a
// row's positions in preparer and samples them later in ecrire.
__attribute__((target("avx2,fma"))) void positions_proportions_avx2(const jeu_images& images, const homographie& m,
                                                     std::int32_t i, std::int32_t n, double* xs, double* ys,
                                                     std::uint8_t* atteint) {
    avx2::positions_proportions(images, m, i, n, xs, ys, atteint);
}

__attribute__((target("avx2,fma"))) void echantillons_proportions_avx2(const jeu_images& images, std::int32_t n,
                                                        std::uint8_t* ligne, const double* xs, const double* ys,
                                                        const std::uint8_t* atteint) {
    avx2::echantillons_proportions(images, n, ligne, xs, ys, atteint);
}

#define TAVRIN_AVX512 __attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512dq")))

// Only the sampling uses the AVX-512 body. The positions are computed four doubles at a time, so
// the AVX2 body serves here too, and its output arrays are the same for either sampler.
TAVRIN_AVX512 void ligne_avx512(const jeu_images& images, const homographie& m, std::int32_t i, std::int32_t n,
                                std::uint8_t* ligne, double* xs, double* ys, std::uint8_t* atteint) {
    avx2::positions_proportions(images, m, i, n, xs, ys, atteint);
    avx512::echantillons_proportions(images, n, ligne, xs, ys, atteint);
}

TAVRIN_AVX512 void echantillons_proportions_avx512(const jeu_images& images, std::int32_t n, std::uint8_t* ligne,
                                                   const double* xs, const double* ys, const std::uint8_t* atteint) {
    avx512::echantillons_proportions(images, n, ligne, xs, ys, atteint);
}

#undef TAVRIN_AVX512

// One thread's row buffers.
struct tampon_ligne_proportions {
    // n is the output width: entry j of each array belongs to output column j.
    explicit tampon_ligne_proportions(std::size_t n) : xs(n), ys(n), atteint(n) {}
    std::vector<double> xs, ys;
    std::vector<std::uint8_t> atteint;
};

}  // namespace

// Checks and allocates first, then lets the threads draw row numbers from a shared register until
// none is left. Each row is written by one thread through its own buffers, so the rows need no
// lock.
void passe_proportions_rapide(const jeu_images& images, const plan_proportions& plan, raster& cible,
                              const reglages_boucle& reglages) {
    // An empty picture also goes to the literal pass, so below this point the source has at least
    // one row and one column.
    if (passes_litterales(reglages) || images.larg_img <= 0 || images.haut_img <= 0)
        return passe_proportions(images, plan, cible);
    // The loop writes plan.larg pixels into each of plan.haut rows of cible, so a raster of
    // another size is refused before anything is written.
    if (cible.largeur() != plan.larg || cible.hauteur() != plan.haut) throw erreur(messages::indice_ligne);
    verifier_source(images, source_image);
    if (plan.haut <= 0 || plan.larg <= 0) return;

    // The product is widened before multiplying: 50000 x 50000 is 2.5 billion pixels, more than 32
    // bits hold.
    const int nb_fils = fils_a_lancer(reglages, static_cast<std::int64_t>(plan.larg) * plan.haut, plan.haut);
    // Every buffer allocated before the first pixel is written.
    std::vector<tampon_ligne_proportions> tampons;
    tampons.reserve(static_cast<std::size_t>(nb_fils));
    for (int f = 0; f < nb_fils; ++f) tampons.emplace_back(static_cast<std::size_t>(plan.larg));
    registre_unites c(plan.haut);
    const fonction_ligne ligne = noyau::avx512_choisi() ? ligne_avx512
                                 : noyau::avx2_choisi() ? ligne_avx2
                                                        : ligne_generique;

    auto travailler = [&](int f) {
        tampon_ligne_proportions& t = tampons[static_cast<std::size_t>(f)];
        // A negative number from the register means that no row is left, and ends this thread's
        // loop.
        for (std::int32_t i; (i = c.prendre()) >= 0;) {
            ligne(images, plan.h, i, plan.larg, cible.ligne(i), t.xs.data(), t.ys.data(), t.atteint.data());
            // fetch_add returns the count before the addition, hence the + 1. Relaxed order is
            // enough because the count only feeds the progress report and no pixel data depends on
            // it.
            const std::int32_t faites = c.faites.fetch_add(1, std::memory_order_relaxed) + 1;
            // Only thread 0 reports, so progress is never announced by two threads at once; the
            // count it passes includes the other threads' rows and may jump by more than one.
            if (f == 0) annoncer_progression(reglages, faites, plan.haut);
        }
    };
    en_parallele(nb_fils, travailler);
    // Thread 0 may run out of rows before the others finish. With 3 rows, if it finishes first and
    // the other thread does the last two, its last report is 1 of 3; this call gives 3 of 3.
    annoncer_progression(reglages, plan.haut, plan.haut);
}

// Keeps references to images and plan, so both must outlive this object. The instruction sets are
// chosen here once, for all rows.
lignes_proportions::lignes_proportions(const jeu_images& images, const plan_proportions& plan)
    : images_(images), plan_(plan), avx2_(noyau::avx2_choisi()), avx512_(noyau::avx512_choisi()) {
    if (plan.larg > 0 && plan.haut > 0) {
        verifier_source(images, source_image);
        if (images.larg_img <= 0 || images.haut_img <= 0) throw erreur(messages::indice_ligne);
    }
}

namespace {

// One thread's scratch: the positions of the row last prepared.
struct tampon_proportions final : boucle_en_lignes::tampon {
    explicit tampon_proportions(std::size_t n) : xs(n), ys(n), atteint(n) {}
    std::vector<double> xs, ys;
    std::vector<std::uint8_t> atteint;
};

}  // namespace

// The methods are const and keep a row's state only in this buffer, so threads may share the
// object as long as each has its own buffer.
boucle_en_lignes::tampon_ptr lignes_proportions::nouveau_tampon() const {
    return std::make_unique<tampon_proportions>(static_cast<std::size_t>(plan_.larg));
}

// Fills the buffer with the row's positions, then scans them for the lowest source position. The
// buffer must come from nouveau_tampon, since the cast is unchecked; the output row itself is not
// touched here.
std::int32_t lignes_proportions::preparer(tampon& tampon_fil, std::int32_t i, bool, std::uint8_t*) const {
    tampon_proportions& t = static_cast<tampon_proportions&>(tampon_fil);
    const std::int32_t n = plan_.larg;
    if (avx2_)
        positions_proportions_avx2(images_, plan_.h, i, n, t.xs.data(), t.ys.data(), t.atteint.data());
    else
        generique::positions_proportions(images_, plan_.h, i, n, t.xs.data(), t.ys.data(), t.atteint.data());
    // A position reached lies in [0, H - 1], exactly where it is sampled.
    bool lit = false;
    // Zero is a fair start because reached positions are never negative; lit tells a row that
    // reaches only y = 0 from one that reaches nothing. Reached heights of 10.2, 14.7 and 12.0
    // leave bas at 14.7. The atteint test must come first, as unreached columns can hold
    // meaningless values in ys.
    double bas = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (t.atteint[static_cast<std::size_t>(j)]) {
            lit = true;
            bas = std::max(bas, t.ys[static_cast<std::size_t>(j)]);
        }
    return derniere_ligne_lue(lit, bas, images_.haut_img);
}

// The row index is ignored: what gets written is the row last prepared in this buffer, so
// preparing another row in between would replace it. The source rows up to the one preparer
// returned must be filled in before this call.
void lignes_proportions::ecrire(tampon& tampon_fil, std::int32_t, std::uint8_t* ligne, statistiques_boucle&) const {
    const tampon_proportions& t = static_cast<const tampon_proportions&>(tampon_fil);
    const std::int32_t n = plan_.larg;
    // AVX-512 is tested first, otherwise a processor with both would stop at the AVX2 branch. The
    // three branches read the same position arrays, whichever body filled them.
    if (avx512_)
        echantillons_proportions_avx512(images_, n, ligne, t.xs.data(), t.ys.data(), t.atteint.data());
    else if (avx2_)
        echantillons_proportions_avx2(images_, n, ligne, t.xs.data(), t.ys.data(), t.atteint.data());
    else
        generique::echantillons_proportions(images_, n, ligne, t.xs.data(), t.ys.data(), t.atteint.data());
}

}  // namespace tavrin
