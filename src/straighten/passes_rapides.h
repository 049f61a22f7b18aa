#pragma once
// The resampling passes of methods 1 to 3 at speed. A pass is a sequence of
// units in the literal loop's order (rows, or blocks of columns for method
// 1's column-by-column pass); each unit first runs the position mapping and
// bounds test of its pixels, in order, into a buffer, and only then samples
// them through the fast kernel (single precision, eight neighbouring slots
// side by side where their neighbourhoods lie inside the picture, then
// double, then the literal sampler: the literal sampler's bytes) and writes
// them. Units run on several threads.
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
// A pass with no pixel that can fail need not keep the literal order:
// method 1's column-by-column pass then runs by rows, and a separable pass
// (method 3's aspect) by bands of rows that compute each source row's
// horizontal values once (executer_separable).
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
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <immintrin.h>

#include "raster/jeu_images.h"
#include "raster/noyau_bicubique.h"
#include "straighten/fils_boucles.h"
#include "straighten/passes.h"
#include "straighten/redressement.h"

namespace tavrin {

// The pixels of a unit, side by side: for slot k, where the pixel goes, the
// position where it is sampled, how far that position may lie from the
// literal one (0: it is the literal one) and whether it is sampled at all.
// Slots are appended (poser: literal positions) or set by their pixel's
// index in its row (placer_v, placer, laisser: a row of a pass with bounded
// positions, where slot k is column k, and fixer_taille says how many
// slots count).
class tampon_passe {
public:
    explicit tampon_passe(std::size_t capacite)
        : reels_(3 * (capacite + voies)), cibles_(capacite + voies), etats_(capacite + voies), n_(0),
          capacite_(capacite + voies) {}
    // At most the capacity given per unit.
    void poser(std::uint8_t* cible, double ys, double xs) {
        ++litterales_;
        placer(n_++, cible, ys, xs);
    }
    // A pixel whose position the literal mapping gave (counted, not placed).
    void compter_litterale() { ++litterales_; }
    std::size_t litterales() const { return litterales_; }
    void placer(std::size_t k, std::uint8_t* cible, double ys, double xs, double e = 0) {
        xs_()[k] = xs;
        ys_()[k] = ys;
        e_()[k] = e;
        if (!rang_) cibles_[k] = cible;
        etats_[k] = 1;
    }
    // A row of a pass run by rows: slot k is column k, its pixel at
    // ligne + 4 k, which the slots then need not hold (until vider).
    void en_rang(std::uint8_t* ligne) { rang_ = ligne; }
    void laisser(std::size_t k) { etats_[k] = 0; }
    // Slots [debut, fin) left, whatever was placed there.
    void laisser_plage(std::size_t debut, std::size_t fin) {
        if (debut < fin) std::memset(etats_.data() + debut, 0, fin - debut);
    }
    // Where groups of slots are written: the arrays' addresses, which do
    // not move while the buffer lives, held in the caller's registers for a
    // row (the pixels' bytes written through them could otherwise be any of
    // the buffer's members, reloaded after every store).
    struct places {
        double *xs, *ys, *e;
        std::uint8_t** cibles;  // null for a row (en_rang)
        std::uint8_t* etats;
        // N pixels from slot k, the first going to cible: those whose bit
        // is set in dedans (bit l for lane l, dedans < 16) sampled at the
        // bounded positions of a, the others left.
        template <int N>
        [[gnu::always_inline]] void placer_v(std::size_t k, std::uint8_t* cible, const positions_v<N>& a,
                                             unsigned dedans) const {
            static_assert(N <= voies);
            std::memcpy(xs + k, &a.xs, sizeof a.xs);
            std::memcpy(ys + k, &a.ys, sizeof a.ys);
            std::memcpy(e + k, &a.e, sizeof a.e);
            if (cibles)
                for (int l = 0; l < N; ++l) cibles[k + static_cast<std::size_t>(l)] = cible + 4 * l;
            // Bit l of the mask to byte l (little-endian), 0 or 1 each: the
            // product adds the mask shifted by 0, 7, 14 and 21 bits, which
            // puts bit l at bit l + 7 m; for l, m < 4 these are all
            // different (no carry), and they are multiples of 8 exactly
            // when m = l.
            const std::uint32_t octets = (dedans * 0x00204081u) & 0x01010101u;
            std::memcpy(etats + k, &octets, N);
        }
    };
    places ecriture() { return {xs_(), ys_(), e_(), rang_ ? nullptr : cibles_.data(), etats_.data()}; }
    template <int N>
    [[gnu::always_inline]] void placer_v(std::size_t k, std::uint8_t* cible, const positions_v<N>& a, unsigned dedans) {
        ecriture().placer_v(k, cible, a, dedans);
    }
    void fixer_taille(std::size_t n) { n_ = n; }
    void vider() {
        n_ = 0;
        litterales_ = 0;
        rang_ = nullptr;
    }
    std::size_t taille() const { return n_; }
    const double* xs() const { return reels_.data(); }
    const double* ys() const { return reels_.data() + capacite_; }
    const double* e() const { return reels_.data() + 2 * capacite_; }
    // Where slot k's pixel goes: cibles()[k].
    struct vue_cibles {
        std::uint8_t* const* tableau;
        std::uint8_t* rang;
        std::uint8_t* operator[](std::size_t k) const { return rang ? rang + 4 * k : tableau[k]; }
    };
    vue_cibles cibles() const { return {cibles_.data(), rang_}; }
    const std::uint8_t* etats() const { return etats_.data(); }

private:
    double* xs_() { return reels_.data(); }
    double* ys_() { return reels_.data() + capacite_; }
    double* e_() { return reels_.data() + 2 * capacite_; }
    std::vector<double> reels_;
    std::vector<std::uint8_t*> cibles_;
    std::vector<std::uint8_t> etats_;
    std::size_t n_, capacite_, litterales_ = 0;
    std::uint8_t* rang_ = nullptr;
};

// Runs the position loop of unit u (in the literal order), handing every
// accepted pixel to the buffer; raises as the literal loop does, the buffer
// then holding the pixels before the failing one.
using unite_passe = std::function<void(std::int32_t u, tampon_passe&)>;

// The literal source position of slot k of unit u, a slot with a bounded
// position, which the mapping is known to give without raising.
using reprise_passe = std::function<position_source(std::int32_t u, std::int32_t k)>;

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
// the literal sampler decided (arrondis_litteraux) and the pixels whose
// position the literal mapping gave, sampled or not (positions_litterales).
//
// With colonnes_fixes, a unit is output row u of a pass whose column k
// samples the same source column at every row, in slot k: each thread
// keeps its columns' horizontal values from one row to the next
// (memoire_colonnes).
void executer_passe(const jeu_images& images, int source, std::int32_t nb_unites, std::size_t capacite,
                    const unite_passe& unite, const reglages_boucle& reglages, etape_passe etape,
                    const reprise_passe& reprise = {}, bool colonnes_fixes = false);

// What a pass run by rows may keep from one row to the next when output
// column k samples one source column at every row, the literal one, in
// slot k (method 1's last pass): for each sixteen neighbouring columns,
// their source columns' neighbourhoods and weights, and the horizontal
// values of a few source rows there, each computed once and combined down
// the columns by every output row that needs it, instead of four times.
// One per thread; the AVX-512 kernel alone uses it.
//
// Group g holds columns 16 g .. 16 g + 15: whether its columns are known
// yet (colonnes_vues) and fit the group's way (colonnes_utiles); their
// Trunc(xs), the first of them and their four weights; and the source
// rows bas[g] .. haut[g] (at most places of them, none when bas > haut),
// row r at place r mod places, each as sixteen pixels (the rounded bytes,
// laid out as the source's pixels: small enough to stay in the nearest
// caches) with a mask of the columns the single-precision tier left in
// doubt.
struct memoire_colonnes {
    static constexpr std::int32_t largeur_groupe = 16, places = 8;
    explicit memoire_colonnes(std::int32_t larg)
        : nb(static_cast<std::size_t>(std::max(larg, 0) / largeur_groupe)), colonnes_vues(nb), colonnes_utiles(nb),
          x0(nb * largeur_groupe), x_min(nb), wx(nb * 4 * largeur_groupe), bas(nb, 1), haut(nb, 0),
          valeurs(nb * places * largeur_groupe), doutes(nb * places) {}
    std::uint32_t* place(std::size_t g, std::int32_t r) {
        return valeurs.data() + (g * places + static_cast<std::size_t>(r & (places - 1))) * largeur_groupe;
    }
    std::uint16_t& doute(std::size_t g, std::int32_t r) {
        return doutes[g * places + static_cast<std::size_t>(r & (places - 1))];
    }
    std::size_t nb;
    std::vector<std::uint8_t> colonnes_vues, colonnes_utiles;
    std::vector<std::int32_t> x0, x_min;
    std::vector<float> wx;  // weight i of column q of group g at (4 g + i) 16 + q
    std::vector<std::int32_t> bas, haut;
    std::vector<std::uint32_t> valeurs;
    std::vector<std::uint16_t> doutes;
};

// The sampling half of one unit, as executer_passe runs it, for a caller
// that runs the units itself (a pass by rows, lignes_passe.h): the first
// t.taille() slots sampled and written, the kernel first, the literal
// sampler where it cannot decide (at the slot's position, or at reprise(k)
// for a slot with a bounded one); indecis holds at least t.taille() entries.
// Adds to s what executer_passe adds to the settings' statistics. With
// colonnes, slot k is output column k of a row whose source column is the
// same at every row of the pass (see memoire_colonnes), and the rows of a
// thread come through the same colonnes.
void echantillonner_unite(const jeu_images& images, int source, const tampon_passe& t, std::uint32_t* indecis,
                          const std::function<position_source(std::int32_t k)>& reprise, statistiques_boucle* s,
                          memoire_colonnes* colonnes = nullptr);

// A separable pass: the source column of output column j is xs[j] and the
// source row of output row i is ys[i], literal values both, and no pixel
// can fail. Runs the rows of the raster of kind `cible` in bands of
// consecutive rows: each source row's horizontal cubic at every column is
// computed once (its bytes are the literal sampler's: at a whole row
// position the vertical pass gives the horizontal one's bytes unchanged)
// and kept in a ring of four rows, and each pixel only combines four of
// them down its column. The same bytes as the literal loop, which samples
// exactly where the rule admits (xs[j], ys[i]).
void executer_separable(jeu_images& images, int source, int cible, bornes regle, const double* xs, const double* ys,
                        const reglages_boucle& reglages, etape_passe etape);

// Columns per unit of a column pass: a cache line of each output row.
inline constexpr std::int32_t colonnes_par_unite = 16;

template <class D>
concept passe_approchee = requires(const D& d, std::int32_t n, positions_v<2>& a) {
    { d.template approchee<2>(n)(n, a) } -> std::same_as<void>;
};

namespace positions_generique {
#define TAVRIN_VOIES_POSITIONS 2
#define TAVRIN_CIBLE_POSITIONS
#include "straighten/passes_positions_corps.h"
#undef TAVRIN_CIBLE_POSITIONS
#undef TAVRIN_VOIES_POSITIONS
}  // namespace positions_generique

namespace positions_avx2 {
#define TAVRIN_VOIES_POSITIONS 4
#define TAVRIN_CIBLE_POSITIONS __attribute__((target("avx2")))
#include "straighten/passes_positions_corps.h"
#undef TAVRIN_CIBLE_POSITIONS
#undef TAVRIN_VOIES_POSITIONS
}  // namespace positions_avx2

// Columns [a, b) of row i of a pass run by rows, column j in slot
// base + j - a: the bounded positions a few lanes at a time (four in AVX2
// where the processor has it and the kernel's choice allows it, else two;
// the last ones of the range for its end, the lanes already done skipped),
// the literal mapping litteral(j, p) for the pixels they leave in doubt, in
// order; a failure at pixel j leaves the slots before its own as the count.
// A range narrower than the lanes takes the literal mapping. Both versions
// compute the same double operations lane by lane (no fused operations:
// the build forbids contracting them), so they place the same positions.
template <class D, class L>
void positions_ligne(const D& d, std::int32_t i, std::uint8_t* ligne, std::int32_t larg, std::int32_t haut,
                     const L& litteral, tampon_passe& t, std::int32_t a, std::int32_t b, std::size_t base) {
    if (noyau::avx2_choisi())
        positions_avx2::positions_ligne(d, i, ligne, larg, haut, litteral, t, a, b, base);
    else
        positions_generique::positions_ligne(d, i, ligne, larg, haut, litteral, t, a, b, base);
}

// Whether a pass run by rows samples, at output column k, the same source
// column at every row, the literal one, in slot k.
template <class D>
constexpr bool colonnes_fixes_de() {
    if constexpr (requires { D::colonnes_fixes; })
        return D::colonnes_fixes;
    else
        return false;
}
template <class D>
inline constexpr bool colonnes_fixes = colonnes_fixes_de<D>();

// A pass with bounded positions may run by rows: a row pass, or a column
// pass that says it may (d.en_lignes(), when no pixel of it can fail).
template <class D>
bool par_rangs(const D& d) {
    bool en_lignes = D::ordre == ordre_passe::lignes;
    if constexpr (requires { d.en_lignes(); }) en_lignes = en_lignes || d.en_lignes();
    return en_lignes;
}

// Row i, column j of a pass run by rows: the literal mapping of a row pass
// is that of line i at pixel j, of a column pass that of line j at pixel i.
template <class D>
bool litterale_par_rangs(const D& d, std::int32_t i, std::int32_t j, position_source& p) {
    if constexpr (D::ordre == ordre_passe::lignes)
        return d.ligne(i)(j, p);
    else
        return d.ligne(j)(i, p);
}

// Slots debut .. fin - 1 of a row's buffer (en_rang: slot k is column k,
// its pixel's address implied) filled from the affine form f, every one of
// them to be sampled: the same operations as position_affine, eight lanes
// at a time with AVX-512, four with AVX2 (only where the kernel's choice
// allows it).
void remplir_affines(const ligne_affine& f, tampon_passe& t, std::int32_t debut, std::int32_t fin);

// What approchee would decide of the columns of f.debut .. f.fin - 1 with
// the row's largest bound (classer_v's tests): the run [premiere, derniere)
// it proves inside (empty when premiere >= derniere), and at either end of
// the row the columns it proves outside, [debut, dehors_debut) and
// [dehors_fin, fin) (both dehors_fin when the whole range is). Each
// coordinate moves one way along the row (see ligne_affine), so each of the
// tests holds on a run of columns reaching one end or the other, found by
// bisection from the run's ends; a lane's own bound is at most the largest,
// so it passes the same tests with it.
struct colonnes_decidees {
    std::int32_t dehors_debut, premiere, derniere, dehors_fin;
};
colonnes_decidees colonnes_affines(const ligne_affine& f, bornes regle, std::int32_t larg, std::int32_t haut);

// The positions of row i of a pass run by rows into t, column k in slot k,
// the row's pixels to go to ligne. A row with an affine form (d.affine)
// leaves the columns it proves outside at either end without computing
// their positions (a perspective's row may lie half outside the picture),
// and has the run of columns it proves inside filled from the form, with
// AVX-512 or AVX2; the columns between go the usual way (a side of one to
// three columns joins the run's neighbours, so that every range keeps its
// four lanes: the same lanes go to the literal mapping).
template <class D>
void positions_rang(const D& d, std::int32_t i, std::uint8_t* ligne, std::int32_t larg, std::int32_t haut,
                    tampon_passe& t) {
    t.en_rang(ligne);
    if constexpr (D::ordre == ordre_passe::lignes) {
        if constexpr (requires(ligne_affine& f) { d.affine(i, f); }) {
            ligne_affine f;
            if (noyau::avx2_choisi() && d.affine(i, f)) {
                // Columns [0, a) and [b, larg) proven outside are left
                // without their positions (none to compute on a side
                // where the form does not reach).
                const colonnes_decidees c = colonnes_affines(f, D::regle, larg, haut);
                const std::int32_t a = f.debut > 0 ? 0 : c.dehors_debut, b = f.fin < larg ? larg : c.dehors_fin;
                if (a >= b) {
                    t.laisser_plage(0, static_cast<std::size_t>(larg));
                    t.fixer_taille(static_cast<std::size_t>(larg));
                    return;
                }
                // The run proven inside lies between them. A side of one
                // to three columns joins its neighbours; a run shorter than
                // 16 columns goes the usual way.
                std::int32_t p = c.premiere, q = c.derniere;
                if (p > a && p < a + 4) p = a + 4;
                if (q < b && q > b - 4) q = b - 4;
                if (q - p < 16) p = q = b;
                const auto litteral = d.ligne(i);
                t.laisser_plage(0, static_cast<std::size_t>(a));
                if (p > a) positions_ligne(d, i, ligne, larg, haut, litteral, t, a, p, static_cast<std::size_t>(a));
                if (q > p) remplir_affines(f, t, p, q);
                if (b > q) positions_ligne(d, i, ligne, larg, haut, litteral, t, q, b, static_cast<std::size_t>(q));
                t.laisser_plage(static_cast<std::size_t>(b), static_cast<std::size_t>(larg));
                t.fixer_taille(static_cast<std::size_t>(larg));
                return;
            }
        }
        positions_ligne(d, i, ligne, larg, haut, d.ligne(i), t, 0, larg, 0);
    } else {
        positions_ligne(
            d, i, ligne, larg, haut,
            [&d, i](std::int32_t j, position_source& p) { return litterale_par_rangs(d, i, j, p); }, t, 0, larg, 0);
    }
    t.fixer_taille(static_cast<std::size_t>(larg));
}

// Pixels of a pass's target that whoever reads the target next will not
// use, by rows: row i's columns [debut, fin) of each of its two ranges
// (empty ranges have debut >= fin). A caller that knows what the next passes
// read (and which pixels of this target show through them) may have a fast
// pass run by rows leave those pixels unsampled: they keep what the target
// held, which nothing reads. Rows past the table are sampled whole.
struct colonnes_ignorees {
    struct plage {
        std::int32_t debut = 0, fin = 0;
    };
    std::vector<std::array<plage, 2>> lignes;
    void appliquer(std::int32_t i, tampon_passe& t) const {
        if (i < 0 || static_cast<std::size_t>(i) >= lignes.size()) return;
        const std::size_t n = t.taille();
        for (const plage& p : lignes[static_cast<std::size_t>(i)])
            if (p.debut >= 0 && p.debut < p.fin)
                t.laisser_plage(std::min(static_cast<std::size_t>(p.debut), n),
                                std::min(static_cast<std::size_t>(p.fin), n));
    }
};

// The fast runner of a pass described as in passes.h: the same bytes and the
// same failure as passe_litterale. A unit is a row, or colonnes_par_unite
// whole columns; its mappings fill the buffer in the literal order. A
// separable pass (d.separable()) runs by bands of rows (executer_separable);
// a pass that gives bounded positions runs them row by row (a column pass
// only when it says it may, d.en_lignes()); the others run their literal
// mapping.
template <class D>
void passe_rapide(jeu_images& images, D& d, const reglages_boucle& reglages, etape_passe etape,
                  const colonnes_ignorees* ignorees = nullptr) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;
    verifier_source(images, D::source);
    verifier_source(images, D::cible);
    if constexpr (requires { d.preparer(); }) d.preparer();
    if constexpr (requires { d.preparer_rapide(); }) d.preparer_rapide();
    if constexpr (requires { d.separable(); }) {
        if (const auto [xs, ys] = d.separable(); xs && ys) {
            executer_separable(images, D::source, D::cible, D::regle, xs, ys, reglages, etape);
            return;
        }
    }
    if constexpr (passe_approchee<D>) {
        if (par_rangs(d)) {
            auto reprise = [&d](std::int32_t i, std::int32_t j) {  // slot j of row i: column j
                position_source p{};
                litterale_par_rangs(d, i, j, p);
                return p;
            };
            executer_passe(images, D::source, haut, static_cast<std::size_t>(larg),
                           [&](std::int32_t i, tampon_passe& t) {
                               positions_rang(d, i, ligne_ecriture(images, D::cible, i), larg, haut, t);
                               if (ignorees) ignorees->appliquer(i, t);
                           },
                           reglages, etape, reprise, colonnes_fixes<D>);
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
// ask for it (no progress then), else fast. With ignorees, a fast pass run
// by rows may leave the pixels it names as they were (see
// colonnes_ignorees).
template <class D>
void lancer_passe(jeu_images& images, D& d, const reglages_boucle& reglages, etape_passe etape,
                  const colonnes_ignorees* ignorees = nullptr) {
    if (passes_litterales(reglages)) return passe_litterale(images, d);
    passe_rapide(images, d, reglages, etape, ignorees);
}

}  // namespace tavrin
