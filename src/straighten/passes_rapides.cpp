/*
 * Fills a target raster by bicubic sampling of a source raster, on several threads and with the
 * widest instruction set chosen at run time. A general pass goes unit by unit: a callback fills
 * the thread's buffer with source positions, a kernel samples them, and the pixels it cannot
 * decide are done again one by one with the literal sampler. A separable pass needs no buffer of
 * positions, since its source column depends on the output column alone and its source row on the
 * output row alone. For affine rows, two helpers find which columns are surely inside or outside
 * the picture and write the positions in bulk. Buffers and statistics belong to one thread each,
 * and the statistics are summed once the threads are done.
 */
#include "straighten/passes_rapides.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "raster/echantillonneur.h"
#include "raster/noyau_bicubique.h"
#include "straighten/registre_unites.h"
#include "straighten/fils_boucles.h"

namespace tavrin {

namespace {

// Progress is counted in thousandths of a pass over all the passes: with etape.passe 1 of 3 and 8
// units done of 32, it announces 1000 + 250 out of 3000. total must not be 0; the passes below
// return before calling this when they have no work.
void annoncer(const reglages_boucle& r, etape_passe etape, std::int64_t faites, std::int64_t total) {
    if (!r.progression) return;
    const auto pas = static_cast<std::int32_t>(faites * 1000 / total);
    annoncer_progression(r, etape.passe * 1000 + pas, etape.nb_passes * 1000);
}

// What the sampling of a unit reads: the source's rows (a constant step
// apart, as every raster's table is: verifier_source checked it), its size
// and the background.
struct source_passe {
    // Borrowed from the table of images, which must stay in place while the passes read through
    // it.
    std::uint8_t* const* lignes;
    std::int32_t larg, haut;
    // The four background bytes as one word, in memory order, the form in which whole pixels are
    // copied.
    std::uint32_t fond;
    // Address of row 0 and distance from a row to the next, as unsigned integers: if the rows go
    // down in memory, pas wraps around and origine + r * pas still gives the right address.
    std::uintptr_t origine, pas;
};

// The columns of a separable pass: for each column j whether its source
// column xs[j] lies within the rule (dedans), where its neighbourhood
// starts (x0 - 1) and its horizontal weights.
struct poids_colonne {
    // For source columns x0 - 1, x0, x0 + 1 and x0 + 2, in that order.
    double w1, w2, w3, w4;
};
struct colonnes_separables {
    // The caller's array, not a copy; it must outlive the pass.
    const double* xs;
    std::vector<std::uint8_t> dedans;
    std::vector<std::int32_t> x0;
    std::vector<poids_colonne> w;
    // Whether the column's neighbourhood lies inside a row (dedans and
    // 1 <= x0 <= W - 3), with eight more entries 0 past the end; and its
    // weights rounded to float, weight i of column j at i W + j.
    std::vector<std::uint8_t> interieur;
    std::vector<float> wf;
};

// How many of a buffer's n slots are to be sampled: their flags are bytes
// 0 or 1, so eight of them read as a word sum to at most 8, which the
// product by 0x0101...01 gathers in its top byte (no carry can reach it).
// (No population count: built for the baseline processor, it is a call.)
std::uint64_t echantillonnes(const tampon_passe& t) {
    const std::uint8_t* etats = t.etats();
    const std::size_t n = t.taille();
    std::uint64_t total = 0;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t huit;
        // Copied instead of read through a cast pointer, as the flags have no promised alignment
        // for a 64-bit word. Flags 1 0 1 1 0 0 0 1 give 4 in the top byte of the product.
        std::memcpy(&huit, etats + k, 8);
        total += (huit * 0x0101010101010101ULL) >> 56;
    }
    // The last n % 8 flags, which a whole word would read past.
    for (; k < n; ++k) total += etats[k];
    return total;
}

// Reads t[0], so the source needs at least one row.
source_passe source_de(const jeu_images& images, int source) {
    const table_lignes& t = images.table(source);
    source_passe s{};
    s.lignes = t.data();
    s.larg = images.larg_img;
    s.haut = images.haut_img;
    std::memcpy(&s.fond, images.fond, 4);
    s.origine = reinterpret_cast<std::uintptr_t>(t[0]);
    // A picture of a single row has no t[1] to measure from; its step is 0 and is multiplied by
    // row 0 alone.
    s.pas = s.haut > 1 ? reinterpret_cast<std::uintptr_t>(t[1]) - s.origine : 0;
    return s;
}

}  // namespace

// The generic, AVX2 and AVX-512 versions of the body.
#define TAVRIN_CORPS "straighten/passes_rapides_corps.h"
#include "raster/noyau_versions.h"

namespace {

using fonction_echantillons = std::size_t (*)(const source_passe&, const tampon_passe&, std::size_t,
                                              std::uint32_t*);

using fonction_separable = void (*)(const source_passe&, const colonnes_separables&, const std::uint32_t* const[4],
                                    double, std::uint8_t*, std::int32_t*, std::int32_t&);
using fonction_horizontale = void (*)(const source_passe&, const colonnes_separables&, std::int32_t, std::uint32_t*);

// The wrappers from here on give each version of the body a plain function with a common
// signature, so that the choice of instruction set is made once and kept as a pointer.
void separable_generique(const source_passe& s, const colonnes_separables& c, const std::uint32_t* const h[4],
                         double fy, std::uint8_t* sortie, std::int32_t* indecis, std::int32_t& n) {
    generique::ligne_separable(s, c, h, fy, sortie, indecis, n);
}
// The target attribute lets the compiler use these instructions in this function whatever the rest
// is built for. It must therefore be reached only after noyau has chosen that instruction set, as
// the selections below do.
__attribute__((target("avx2,fma"))) void separable_avx2(const source_passe& s, const colonnes_separables& c,
                                                       const std::uint32_t* const h[4], double fy,
                                                       std::uint8_t* sortie, std::int32_t* indecis, std::int32_t& n) {
    avx2::ligne_separable(s, c, h, fy, sortie, indecis, n);
}
__attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512dq"))) void separable_avx512(
    const source_passe& s, const colonnes_separables& c, const std::uint32_t* const h[4], double fy,
    std::uint8_t* sortie, std::int32_t* indecis, std::int32_t& n) {
    avx512::ligne_separable(s, c, h, fy, sortie, indecis, n);
}
__attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512dq"))) void horizontale_avx512(
    const source_passe& s, const colonnes_separables& c, std::int32_t r, std::uint32_t* h) {
    avx512::horizontale_ligne(s, c, r, h);
}
void horizontale_generique(const source_passe& s, const colonnes_separables& c, std::int32_t r, std::uint32_t* h) {
    generique::horizontale_ligne(s, c, r, h);
}
__attribute__((target("avx2,fma"))) void horizontale_avx2(const source_passe& s, const colonnes_separables& c,
                                                         std::int32_t r, std::uint32_t* h) {
    avx2::horizontale_ligne(s, c, r, h);
}

std::size_t echantillons_generique(const source_passe& s, const tampon_passe& t, std::size_t n,
                                   std::uint32_t* indecis) {
    return generique::echantillons_unite(s, t, n, indecis);
}

__attribute__((target("avx2,fma"))) std::size_t echantillons_avx2(const source_passe& s, const tampon_passe& t,
                                                                 std::size_t n, std::uint32_t* indecis) {
    return avx2::echantillons_huit(s, t, n, indecis);
}

__attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512dq"))) std::size_t echantillons_avx512(
    const source_passe& s, const tampon_passe& t, std::size_t n, std::uint32_t* indecis) {
    return avx512::echantillons_seize(s, t, n, indecis);
}

// The same, the row's columns kept from row to row in colonnes.
__attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512dq"))) std::size_t echantillons_colonnes_avx512(
    const source_passe& s, const tampon_passe& t, std::size_t n, std::uint32_t* indecis, memoire_colonnes* colonnes) {
    return avx512::echantillons_colonnes(s, t, n, indecis, *colonnes);
}

// The widest version the processor and the tests' settings allow.
fonction_echantillons echantillons_choisis() {
    return noyau::avx512_choisi() ? echantillons_avx512 : noyau::avx2_choisi() ? echantillons_avx2 : echantillons_generique;
}

}  // namespace

// Samples one filled buffer on the calling thread, without register or progress. The kernel writes
// the pixels it can decide and lists the slots of the others in indecis, which needs room for as
// many entries as t has slots. s may be null, and then nothing is counted; colonnes may be null
// too, and is ignored unless AVX-512 is chosen.
void echantillonner_unite(const jeu_images& images, int source, const tampon_passe& t, std::uint32_t* indecis,
                          const std::function<position_source(std::int32_t k)>& reprise, statistiques_boucle* s,
                          memoire_colonnes* colonnes) {
    const source_passe sp = source_de(images, source);
    const std::size_t n = colonnes && noyau::avx512_choisi()
                              ? echantillons_colonnes_avx512(sp, t, t.taille(), indecis, colonnes)
                              : echantillons_choisis()(sp, t, t.taille(), indecis);
    if (s) {
        // All flagged slots are added first and the n undecided ones taken off after, so the
        // unsigned count does not dip below its start: 100 flagged slots with 3 undecided give 97
        // here and 3 in arrondis_litteraux.
        s->rapides += echantillonnes(t);
        s->positions_litterales += t.litterales();
        s->rapides -= n;
        s->arrondis_litteraux += n;
    }
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t k = indecis[r];
        position_source p{t.xs()[k], t.ys()[k]};
        // A bound of 0 means the stored position is used as it is. Otherwise it is only known to
        // within e, which may be what left the rounding in doubt, so the literal mapping is asked
        // for slot k again.
        if (t.e()[k] != 0) p = reprise(static_cast<std::int32_t>(k));
        const std::uint32_t pixel = echantillon_bicubique(images, source, p.ys, p.xs);
        std::memcpy(t.cibles()[k], &pixel, 4);
    }
}

// Each thread takes a unit, computes its positions in parallel with the others, then waits on the
// register before writing any pixel. The costly mapping thus overlaps between threads, while a
// failure in an earlier unit still keeps later ones from being written. capacite must cover the
// slots of the largest unit, and reprise must give, for a unit and a slot, the position that unite
// approximated there.
void executer_passe(const jeu_images& images, int source, std::int32_t nb_unites, std::size_t capacite,
                    const unite_passe& unite, const reglages_boucle& reglages, etape_passe etape,
                    const reprise_passe& reprise, bool colonnes_fixes) {
    if (nb_unites <= 0) return;
    const int nb_fils =
        fils_a_lancer(reglages, static_cast<std::int64_t>(images.larg_img) * images.haut_img, nb_unites);
    // Every buffer allocated before the first pixel is written: a shortage
    // of memory leaves the rasters untouched.
    std::vector<tampon_passe> tampons;
    // As long as the buffer, since a unit may have every slot undecided.
    std::vector<std::vector<std::uint32_t>> indecis(static_cast<std::size_t>(nb_fils));
    std::vector<memoire_colonnes> colonnes;
    // colonnes stays empty when this is false, so it may be indexed only under this test.
    const bool par_colonnes = colonnes_fixes && noyau::avx512_choisi();
    tampons.reserve(static_cast<std::size_t>(nb_fils));
    for (int f = 0; f < nb_fils; ++f) {
        tampons.emplace_back(capacite);
        indecis[static_cast<std::size_t>(f)].resize(capacite);
        if (par_colonnes) colonnes.emplace_back(images.larg_img);
    }
    registre_unites c(nb_unites);

    const source_passe s = source_de(images, source);
    const fonction_echantillons echantillons = echantillons_choisis();
    // One entry per thread, written without synchronisation and read only after en_parallele
    // returns.
    std::vector<statistiques_boucle> stats(static_cast<std::size_t>(nb_fils));

    auto travailler = [&](int f) {
        tampon_passe& tampon = tampons[static_cast<std::size_t>(f)];
        std::uint32_t* const a_reprendre = indecis[static_cast<std::size_t>(f)].data();
        // A negative number means no unit is left to take.
        for (std::int32_t u; (u = c.prendre()) >= 0;) {
            tampon.vider();
            std::exception_ptr echec;
            try {
                unite(u, tampon);
            } catch (...) {
                // The unit does not stop here. The positions placed before the failure are still
                // sampled below (positions_ligne cuts the buffer at the failing column), so the
                // pixels ahead of the failing one are written, as a plain loop over the pixels
                // would do.
                echec = std::current_exception();
            }
            // Told to the register before waiting, and only for a unit whose mapping went through:
            // from here on its positions cannot fail.
            if (!echec) c.degager(u);
            if (!c.attendre(u)) return;  // an earlier unit failed: nothing more is written
            try {
                // Positions within the picture: the sampler does not fail
                // there, nor does the mapping at a pixel it gave a bounded
                // position for; should either, the pass still stops with
                // its error.
                const std::size_t n =
                    par_colonnes
                        ? echantillons_colonnes_avx512(s, tampon, tampon.taille(), a_reprendre,
                                                       &colonnes[static_cast<std::size_t>(f)])
                        : echantillons(s, tampon, tampon.taille(), a_reprendre);
                if (reglages.statistiques) {
                    statistiques_boucle& st = stats[static_cast<std::size_t>(f)];
                    st.rapides += echantillonnes(tampon);
                    st.positions_litterales += tampon.litterales();
                    st.rapides -= n;
                    st.arrondis_litteraux += n;
                }
                // The slots the kernel left are overwritten one at a time. This stays within the
                // unit's turn, before it is counted as done.
                for (std::size_t r = 0; r < n; ++r) {
                    const std::size_t k = a_reprendre[r];
                    position_source p{tampon.xs()[k], tampon.ys()[k]};
                    if (tampon.e()[k] != 0) p = reprise(u, static_cast<std::int32_t>(k));
                    const std::uint32_t pixel = echantillon_bicubique(images, source, p.ys, p.xs);
                    std::memcpy(tampon.cibles()[k], &pixel, 4);
                }
            } catch (...) {
                // The mapping's error came first in pixel order, so it is kept over one raised
                // while sampling the pixels before it.
                if (!echec) echec = std::current_exception();
            }
            if (echec) {
                // Registered only after the unit's good pixels are written; the thread then takes
                // no further unit.
                c.echouer(u, echec);
                return;
            }
            // fetch_add returns the count before this unit, hence the + 1. Relaxed order is enough
            // for a number that here only feeds the progress.
            const std::int32_t faites = c.faites.fetch_add(1, std::memory_order_relaxed) + 1;
            // A single worker reports, so two workers do not enter the callback at once. The
            // values may jump, as the other threads advance the count in between.
            if (f == 0) annoncer(reglages, etape, faites, nb_unites);
        }
    };

    const int fils = en_parallele(nb_fils, travailler);
    if (statistiques_boucle* total = reglages.statistiques) {
        for (const statistiques_boucle& st : stats) {
            total->rapides += st.rapides;
            total->arrondis_litteraux += st.arrondis_litteraux;
            total->positions_litterales += st.positions_litterales;
        }
        // The counts add up over passes sharing one statistics object, but the number of threads
        // is kept as the largest seen.
        total->fils = std::max(total->fils, fils);
    }
    // After the statistics are merged and before the last announcement, so a failed pass still
    // leaves its counts but does not report completion.
    if (c.erreur()) std::rethrow_exception(c.erreur());
    annoncer(reglages, etape, nb_unites, nb_unites);
}

}  // namespace tavrin

namespace tavrin {

// Splits the bicubic sum in two: source rows are first combined horizontally at every xs[j], then
// four such rows are combined vertically for each output row. When ys moves slowly the horizontal
// work is shared: y = 10.3 needs rows 9 to 12 and y = 11.2 rows 10 to 13, of which three are
// already held. xs needs one entry per column and ys one per row, both readable until the return.
void executer_separable(jeu_images& images, int source, int cible, bornes regle, const double* xs, const double* ys,
                        const reglages_boucle& reglages, etape_passe etape) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;
    // Bands of this many output rows: one thread's ring serves them in turn.
    constexpr std::int32_t lignes_par_unite = 32;
    // Rounded up: 70 rows make 3 bands, the last of 6 rows.
    const std::int32_t nb_unites = (haut + lignes_par_unite - 1) / lignes_par_unite;
    const int nb_fils = fils_a_lancer(reglages, static_cast<std::int64_t>(larg) * haut, nb_unites);
    const source_passe s = source_de(images, source);

    // What depends on the column alone. A column whose source column is
    // outside the rule is never sampled; the others lie within 0 .. W-1.
    colonnes_separables c;
    c.xs = xs;
    c.dedans.resize(static_cast<std::size_t>(larg));
    c.x0.resize(static_cast<std::size_t>(larg));
    c.w.resize(static_cast<std::size_t>(larg));
    for (std::int32_t j = 0; j < larg; ++j) {
        const auto n = static_cast<std::size_t>(j);
        // The y of 0 lies within the rule, so the answer depends on the column alone; the rows are
        // tested apart, in the loop over i.
        c.dedans[n] = dans_image(regle, position_source{xs[j], 0}, larg, haut);
        // Truncation is the floor here, as an inside column is not negative. An outside one gets 0
        // without conversion, because casting a NaN or a value beyond the range of int32 is
        // undefined.
        c.x0[n] = c.dedans[n] ? static_cast<std::int32_t>(xs[j]) : 0;
        const double t = c.dedans[n] ? xs[j] - c.x0[n] : 0;
        // The cubic through four points at -1, 0, 1 and 2, evaluated at the fraction t, with the
        // shared products formed once. At t = 0.5, p = -0.25 and q = -2.25 give the weights
        // -0.0625, 0.5625, 0.5625 and -0.0625, whose sum is 1; at t = 0 only w2 is left, equal to
        // 1.
        const double tp1 = t + 1, tm1 = t - 1, tm2 = t - 2, p = t * tm1, q = tp1 * tm2;
        c.w[n] = {p * tm2 * (-1.0 / 6), q * tm1 * 0.5, q * t * -0.5, p * tp1 * (1.0 / 6)};
    }
    // Thanks to the extra zeros, eight flags can be read from any column of the row without
    // leaving the array, and those past the end count as not interior.
    c.interieur.assign(static_cast<std::size_t>(larg) + 8, 0);
    c.wf.resize(4 * static_cast<std::size_t>(larg));
    for (std::int32_t j = 0; j < larg; ++j) {
        const auto n = static_cast<std::size_t>(j);
        // Narrower than dedans: with W = 100, a column with x0 = 0 or 98 is sampled but not
        // interior, since it needs source column -1 or 100.
        c.interieur[n] = c.dedans[n] && c.x0[n] >= 1 && c.x0[n] + 2 <= larg - 1;
        const double w[4] = {c.w[n].w1, c.w[n].w2, c.w[n].w3, c.w[n].w4};
        // Grouped by weight so that neighbouring columns load as one vector: with W = 100, weight
        // 2 of column 5 is at 205.
        for (std::size_t i = 0; i < 4; ++i) c.wf[i * static_cast<std::size_t>(larg) + n] = static_cast<float>(w[i]);
    }
    const bool avx2 = noyau::avx2_choisi();
    const fonction_separable ligne_f =
        noyau::avx512_choisi() ? separable_avx512 : avx2 ? separable_avx2 : separable_generique;
    const fonction_horizontale horizontale_f =
        noyau::avx512_choisi() ? horizontale_avx512 : avx2 ? horizontale_avx2 : horizontale_generique;

    // Each thread's ring: four rows of horizontal values, and which source
    // row each holds; and the columns of a row the kernel cannot decide.
    const auto largeur = static_cast<std::size_t>(larg);
    std::vector<std::vector<std::uint32_t>> anneaux(static_cast<std::size_t>(nb_fils),
                                                    std::vector<std::uint32_t>(4 * largeur));
    std::vector<std::vector<std::int32_t>> indecis(static_cast<std::size_t>(nb_fils),
                                                   std::vector<std::int32_t>(largeur));
    std::vector<statistiques_boucle> stats(static_cast<std::size_t>(nb_fils));
    // Bands are handed out by a bare counter with no waiting for earlier ones, as they write
    // separate rows. Relaxed order is enough to give each band to one thread.
    std::atomic<std::int32_t> prochaine{0}, faites{0};
    auto travailler = [&](int f) {
        std::uint32_t* const anneau = anneaux[static_cast<std::size_t>(f)].data();
        std::int32_t* const a_reprendre = indecis[static_cast<std::size_t>(f)].data();
        // A value no needed row can equal, the lowest being -1, so each place is filled at its
        // first use. The ring is kept between bands: a row still held from the band before is used
        // again.
        std::int32_t tenue[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
        for (std::int32_t u; (u = prochaine.fetch_add(1, std::memory_order_relaxed)) < nb_unites;) {
            const std::int32_t fin = std::min(haut, (u + 1) * lignes_par_unite);
            for (std::int32_t i = u * lignes_par_unite; i < fin; ++i) {
                const double y = ys[i];
                // Such a row is skipped before its target row is even fetched, so it keeps what it
                // had.
                if (!dans_image(regle, position_source{0, y}, larg, haut)) continue;
                // 0 <= y <= H: Trunc is the floor; rows y0 - 1 .. y0 + 2, four
                // consecutive rows, each in its own place of the ring.
                const auto y0 = static_cast<std::int32_t>(y);
                const std::uint32_t* h[4];
                for (std::int32_t r = y0 - 1; r <= y0 + 2; ++r) {
                    // C++'s remainder can be negative, hence the + 4: row -1 goes to place 3 and
                    // rows 0, 1, 2 to places 0, 1, 2. Four consecutive rows have distinct
                    // remainders, so none overwrites another that this output row needs.
                    const auto place = static_cast<std::size_t>((r % 4 + 4) % 4);
                    std::uint32_t* rang = anneau + place * largeur;
                    if (tenue[place] != r) {
                        // r is passed as it is, even outside the source: y = 0 asks for row -1,
                        // and the last rows go beyond H - 1.
                        horizontale_f(s, c, r, rang);
                        tenue[place] = r;
                    }
                    // Back in row order, whatever the place in the ring: h[0] is row y0 - 1.
                    h[r - (y0 - 1)] = rang;
                }
                std::uint8_t* sortie = ligne_ecriture(images, cible, i);
                // Reset for each row, as a_reprendre is refilled from its start.
                std::int32_t n = 0;
                ligne_f(s, c, h, y - y0, sortie, a_reprendre, n);
                if (reglages.statistiques) {
                    statistiques_boucle& st = stats[static_cast<std::size_t>(f)];
                    for (std::int32_t j = 0; j < larg; ++j) st.rapides += c.dedans[static_cast<std::size_t>(j)];
                    st.rapides -= static_cast<std::uint64_t>(n);
                    st.arrondis_litteraux += static_cast<std::uint64_t>(n);
                }
                for (std::int32_t k = 0; k < n; ++k) {
                    const std::int32_t j = a_reprendre[k];
                    // Sampled again from xs[j] and y themselves, not from the ring. No mapping has
                    // to be asked, since these coordinates carry no error bound.
                    poser_pixel(sortie, j, echantillon_bicubique(images, source, y, xs[j]));
                }
            }
            const std::int32_t nb = faites.fetch_add(1, std::memory_order_relaxed) + 1;
            if (f == 0) annoncer(reglages, etape, nb, nb_unites);
        }
    };
    const int fils = en_parallele(nb_fils, travailler);
    if (statistiques_boucle* total = reglages.statistiques) {
        for (const statistiques_boucle& st : stats) {
            total->rapides += st.rapides;
            total->arrondis_litteraux += st.arrondis_litteraux;
        }
        total->fils = std::max(total->fils, fils);
    }
    annoncer(reglages, etape, nb_unites, nb_unites);
}

}  // namespace tavrin

namespace tavrin {

// Finds, without testing each column, the run surely inside the picture and the stretches at
// either end surely outside; columns in none of these remain to be decided one by one. Positions
// are affine along the row, so each comparison with a bound holds on one run of columns touching
// an end, which run_colonnes locates.
colonnes_decidees colonnes_affines(const ligne_affine& f, bornes regle, std::int32_t larg, std::int32_t haut) {
    // The row's own range cut to the picture's columns; an empty one is returned with nothing
    // decided.
    const std::int32_t debut = std::max(f.debut, 0), fin = std::min(f.fin, larg);
    colonnes_decidees c{debut, 0, 0, std::max(debut, fin)};
    if (fin - debut <= 0) return c;
    // The largest bound: e grows with |px|, and px moves one way.
    double xs, ys, e_debut, e_fin;
    position_affine(f, debut, xs, ys, e_debut);
    position_affine(f, fin - 1, xs, ys, e_fin);
    const double e_max = std::max(e_debut, e_fin);
    if (!(e_max >= 0)) return c;  // NaN: nothing proven
    // classer_v's tests, with e_max in place of each lane's own bound.
    const double max_x = static_cast<double>(larg - 1);
    // ligne_blanche admits one more row at the bottom: with haut = 100, y may reach 100 instead of
    // 99.
    const double max_y = regle == bornes::ligne_blanche ? static_cast<double>(haut) : static_cast<double>(haut - 1);
    // A little more than the bound itself, to cover the rounding of the comparisons below such as
    // max_x - e: for a 1000 by 1000 picture it adds about 1.8e-12.
    const double e = e_max + 0x1p-50 * (max_x + max_y + 2);
    auto coordonnees = [&f](std::int32_t j) {
        double x, y, b;
        position_affine(f, j, x, y, b);
        return std::pair{x, y};
    };
    // Inside: every test holds, so the run is the four runs' intersection.
    std::pair<std::int32_t, std::int32_t> r{debut, fin};
    auto garder = [&r](std::pair<std::int32_t, std::int32_t> s) {
        r.first = std::max(r.first, s.first);
        r.second = std::min(r.second, s.second);
    };
    garder(run_colonnes(debut, fin, [&](std::int32_t j) { return coordonnees(j).first > e; }));
    garder(run_colonnes(debut, fin, [&](std::int32_t j) { return coordonnees(j).first < max_x - e; }));
    garder(run_colonnes(debut, fin, [&](std::int32_t j) { return coordonnees(j).second > e; }));
    garder(run_colonnes(debut, fin, [&](std::int32_t j) { return coordonnees(j).second < max_y - e; }));
    // When the four runs have no column in common, r is empty or reversed and the inside run stays
    // at 0, 0.
    if (r.first < r.second) c.premiere = r.first, c.derniere = r.second;
    // Outside: one test holds; those holding from the first column lengthen
    // the first side, those to the last the other.
    c.dehors_debut = debut;
    c.dehors_fin = fin;
    auto prendre = [&](std::pair<std::int32_t, std::int32_t> s) {
        if (s.first >= s.second) return;
        // A run counts only if it touches an end. Over columns 0 to 99, x too small on [0, 20) and
        // y too large on [70, 100) give dehors_debut = 20 and dehors_fin = 70. A test holding on
        // the whole row sets both sides.
        if (s.first == debut) c.dehors_debut = std::max(c.dehors_debut, s.second);
        if (s.second == fin) c.dehors_fin = std::min(c.dehors_fin, s.first);
    };
    prendre(run_colonnes(debut, fin, [&](std::int32_t j) { return coordonnees(j).first < -e; }));
    prendre(run_colonnes(debut, fin, [&](std::int32_t j) { return coordonnees(j).first > max_x + e; }));
    prendre(run_colonnes(debut, fin, [&](std::int32_t j) { return coordonnees(j).second < -e; }));
    prendre(run_colonnes(debut, fin, [&](std::int32_t j) { return coordonnees(j).second > max_y + e; }));
    // The two sides meet or overlap, so the whole row is outside. It is given to the first side
    // and the second is left empty, so that no column is handled twice.
    if (c.dehors_debut >= c.dehors_fin) c.dehors_debut = c.dehors_fin = fin;
    return c;
}

namespace {

// Writes position, bound and flag for columns [debut, fin), column j in slot j. The target
// pointers and the size of the buffer are not set here, and the caller must have made room up to
// fin.
__attribute__((target("avx2,avx512f,avx512dq"))) void remplir_affines_avx512(const ligne_affine& f, tampon_passe& t,
                                                                            std::int32_t debut, std::int32_t fin) {
    const tampon_passe::places p = t.ecriture();
    const __m512d h = _mm512_set1_pd(f.h), cx = _mm512_set1_pd(f.cx), bx = _mm512_set1_pd(f.bx),
                  x0 = _mm512_set1_pd(f.x0), cy = _mm512_set1_pd(f.cy), by = _mm512_set1_pd(f.by),
                  y0 = _mm512_set1_pd(f.y0), e0 = _mm512_set1_pd(f.e0), ke = _mm512_set1_pd(f.ke),
                  abs_x0 = _mm512_set1_pd(std::fabs(f.x0));
    const __m512i rangs = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    const __m512d a0 = _mm512_set1_pd(f.a0);
    for (std::int32_t j = debut; j < fin; j += 8) {
        // One bit per column still to do: with 3 left, (1 << 3) - 1 = 7 keeps the first three
        // lanes, so neither the load from a_col nor the stores go past fin.
        const __mmask8 m = fin - j >= 8 ? __mmask8(0xFF) : static_cast<__mmask8>((1u << (fin - j)) - 1);
        const auto k = static_cast<std::size_t>(j);
        // The abscissa comes from the table a_col when there is one, else from the column number
        // plus a0.
        const __m512d a =
            f.a_col ? _mm512_maskz_loadu_pd(m, f.a_col + j)
                    : _mm512_add_pd(_mm512_cvtepi64_pd(_mm512_add_epi64(_mm512_set1_epi64(j), rangs)), a0);
        const __m512d d = _mm512_add_pd(a, h);
        const __m512d px = _mm512_mul_pd(d, cx);
        // Keep this order of operations: colonnes_affines judges the columns through
        // position_affine, and another grouping could round to a position it did not judge.
        const __m512d xs = _mm512_add_pd(_mm512_sub_pd(px, bx), x0);
        const __m512d ys = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(d, cy), by), y0);
        const __m512d e = _mm512_add_pd(e0, _mm512_mul_pd(ke, _mm512_add_pd(_mm512_abs_pd(px), abs_x0)));
        _mm512_mask_storeu_pd(p.xs + k, m, xs);
        _mm512_mask_storeu_pd(p.ys + k, m, ys);
        _mm512_mask_storeu_pd(p.e + k, m, e);
        const std::uint64_t uns = 0x0101010101010101ULL;
        // A flag of 1 marks a slot to be sampled. Only as many bytes as there are columns are
        // copied, leaving the flags past fin as they were.
        std::memcpy(p.etats + k, &uns, static_cast<std::size_t>(std::min(8, fin - j)));
    }
}

// The same four lanes at a time with AVX2; the last columns one at a time
// (position_affine: the same operations).
__attribute__((target("avx2"))) void remplir_affines_avx2(const ligne_affine& f, tampon_passe& t, std::int32_t debut,
                                                          std::int32_t fin) {
    const tampon_passe::places p = t.ecriture();
    const __m256d h = _mm256_set1_pd(f.h), cx = _mm256_set1_pd(f.cx), bx = _mm256_set1_pd(f.bx),
                  x0 = _mm256_set1_pd(f.x0), cy = _mm256_set1_pd(f.cy), by = _mm256_set1_pd(f.by),
                  y0 = _mm256_set1_pd(f.y0), e0 = _mm256_set1_pd(f.e0), ke = _mm256_set1_pd(f.ke),
                  abs_x0 = _mm256_set1_pd(std::fabs(f.x0)), a0 = _mm256_set1_pd(f.a0),
                  signe = _mm256_set1_pd(-0.0);
    const __m128i rangs = _mm_setr_epi32(0, 1, 2, 3);
    std::int32_t j = debut;
    // Whole groups of four only, as the loads and stores here have no mask; up to three columns
    // are left to the loop after.
    for (; j + 4 <= fin; j += 4) {
        const auto k = static_cast<std::size_t>(j);
        const __m256d a = f.a_col ? _mm256_loadu_pd(f.a_col + j)
                                  : _mm256_add_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(j), rangs)), a0);
        const __m256d d = _mm256_add_pd(a, h);
        const __m256d px = _mm256_mul_pd(d, cx);
        _mm256_storeu_pd(p.xs + k, _mm256_add_pd(_mm256_sub_pd(px, bx), x0));
        _mm256_storeu_pd(p.ys + k, _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d, cy), by), y0));
        // Clearing the sign bit with signe gives |px|, so the bound grows with the size of the
        // terms whichever side of zero they are on.
        _mm256_storeu_pd(p.e + k,
                         _mm256_add_pd(e0, _mm256_mul_pd(ke, _mm256_add_pd(_mm256_andnot_pd(signe, px), abs_x0))));
        const std::uint32_t uns = 0x01010101u;
        std::memcpy(p.etats + k, &uns, 4);
    }
    for (; j < fin; ++j) {
        const auto k = static_cast<std::size_t>(j);
        position_affine(f, j, p.xs[k], p.ys[k], p.e[k]);
        p.etats[k] = 1;
    }
}

}  // namespace

// There is no version for the baseline processor: without AVX-512 the AVX2 one is called untested,
// so call this only where AVX2 is available.
void remplir_affines(const ligne_affine& f, tampon_passe& t, std::int32_t debut, std::int32_t fin) {
    if (noyau::avx512_choisi())
        remplir_affines_avx512(f, t, debut, fin);
    else
        remplir_affines_avx2(f, t, debut, fin);
}

}  // namespace tavrin
