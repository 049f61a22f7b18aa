#pragma once
// What the resampling passes of the straightening methods share: rounding a
// corner coordinate, the side lines of the moved corners, the corner x after
// the horizontal perspective step, the check of the rasters a pass reads and
// writes, writing one pixel through a row table, and how a pass is described
// and run literally.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/reel.h"
#include "frame/cadre.h"
#include "raster/echantillonneur.h"
#include "raster/jeu_images.h"
#include "straighten/geometrie.h"
#include "straighten/redressement.h"

namespace tavrin {

// Round into a 32-bit corner coordinate: to the nearest integer, a tie to the
// even one; beyond the 64-bit range the invalid operation. A value beyond 32
// bits keeps its low 32 bits, as storing the rounded value into a 32-bit
// integer does; every pixel a corner leads to is bounds-tested anyway.
inline std::int32_t arrondir32(reel v) { return static_cast<std::int32_t>(arrondir(v)); }

// Side lines of the corners P1..P4 of the frame store, with the formulas of
// the frame geometry: left x = ag*y + bg (P1, P4), right x = ad*y + bd (P2,
// P3), top y = ah*x + bh (P1, P2), bottom y = ab*x + bb (P4, P3). Integer
// differences are taken in 32 bits before they are divided as reals.
// Two corners of a side at the same height (left, right) or in the same
// column (top, bottom) divide by zero; the lines computed before stay new.
void cotes_coins(const magasin_cadre& cadre, etat_geometrie& g);

// New x of a corner after the horizontal perspective step of methods 1 and
// 2: the output column difference col - xc that the step's column mapping
// p = (xc2 * x0) / (x0 - yc2), with x0 = xc - col, sends onto the corner's
// current x. Solving p = X gives x0 = X*yc2 / (X - xc2), so col - xc is
// X*yc2 / (xc2 - X). A corner exactly on the pole (X = xc2) divides by zero.
inline reel x_apres_horizontale(std::int32_t x, double xc2, double yc2) {
    return diviser(static_cast<reel>(x) * yc2, static_cast<reel>(xc2) - x);
}

// Raises "Indice ligne hors limites" unless the raster of source kind 2, 3
// or 4 is larg_img x haut_img and its row table describes it. The passes
// check every raster they read or write before they touch the first pixel,
// so that a table left behind by a replaced raster is never followed.
void verifier_source(const jeu_images& images, int kind);

// Row table entry of a raster of kind 2, 3 or 4, for writing.
inline std::uint8_t* ligne_ecriture(jeu_images& images, int kind, std::int32_t i) {
    const table_lignes& t = images.table(kind);
    return t[static_cast<std::size_t>(i)];
}

inline void poser_pixel(std::uint8_t* ligne, std::int32_t j, std::uint32_t pixel) {
    std::memcpy(ligne + 4 * static_cast<std::size_t>(j), &pixel, 4);
}

// ---- a resampling pass, described once ----------------------------------------
//
// A pass reads the raster of one source kind through the bicubic sampler and
// writes the raster of another; its description D says everything that is
// particular to it, and one runner runs it, literally (below) or fast
// (passes_rapides.h):
//
//   D::source, D::cible   the kinds read and written (checked before any pixel);
//   D::ordre              the order of the output pixels: row after row, or
//                         column after column, each whole before the next;
//   D::regle              which source positions are inside the picture;
//   d.preparer()          (optional) work done once after the checks, before
//                         the first pixel (what depends on a column alone in
//                         a row pass, say);
//   d.ligne(n)            the mapping of line n (row n, or column n): a
//                         callable (m, position_source& p) -> bool giving the
//                         source position of the line's pixel m, called for
//                         m = 0, 1, ... in order; false when that pixel has
//                         none. It raises where the pass fails, and only
//                         there: d.ligne(n) itself only for what fails at
//                         the line's first pixel. ligne() is called from
//                         several threads at once by the fast runner.
//
// A pixel whose mapping gives a position inside the picture becomes the
// sample there; the others keep what they held. A failure leaves every pixel
// before the failing one written, none after.

enum class ordre_passe { lignes, colonnes };

// ---- positions in double precision, with a bound -----------------------------
//
// A description may also give, for its fast runner, the mapping computed in
// double precision, a few pixels at a time (passes_rapides.h):
//
//   d.preparer_rapide()   (optional) once, after preparer(), never raising:
//                         what the approximate mappings share;
//   d.approchee<N>(i)     for output row i, never raising: a callable
//                         (j, positions_v<N>& a) for the row's pixels j ..
//                         j + N - 1 (all below W), in any order, from
//                         several threads, always inlined (it is compiled
//                         within the runner's functions, with their
//                         instruction set);
//   d.en_lignes()         (column passes only) true when the pass may run
//                         row by row (no pixel of it can fail, see the
//                         description), so that approchee takes rows;
//   d.separable()         (optional) {xs, ys}: when no pixel of the pass can
//                         fail and its source position is (xs[j], ys[i]),
//                         the literal values of column j and row i; else
//                         nulls (see executer_separable). A turn by an angle
//                         whose sine is exactly zero is separable: the
//                         products by the sine are zeros, which change a
//                         sum only in the sign of a zero result, and a
//                         position of -0 or +0 passes the same bounds tests
//                         and gives the same sample (Trunc gives 0 and the
//                         cubic at a zero fraction is its middle sample).
//
//   d.affine(i, f)        (optional, row passes) true when the positions of
//                         row i are an affine form of the column, as
//                         approchee computes them (ligne_affine below):
//                         then the runner may fill the row's inner columns
//                         from the form, several at a time, instead of
//                         asking approchee.
//
// What the callable promises, lane by lane:
//   sans_source   the literal mapping gives no position there, and does not
//                 raise;
//   approchee     the literal mapping does not raise and gives a position
//                 whose two coordinates each lie within e of xs, ys;
//   neither       nothing: the runner asks the literal mapping.
//
// Each bound is carried through the mapping's steps with the rule of the
// default method's fast loop: a stored step adds kappa times the sum of the
// magnitudes of its terms (the literal's rounding to double after extended
// operations and this one's double operations are both below that), plus
// its inputs' bounds through its partial derivatives; the total is doubled
// to cover the second-order terms and the rounding of the bounds. A value
// beyond valeur_sure (or not a number) leaves the pixel to the literal
// mapping, so that an overflow is raised where the literal loop raises it.

// The lane helpers take and return vectors of up to 32 bytes; they are
// always inlined, so the ABI notes GCC gives about such functions do not
// apply. GCC gives them at the end of the translation unit, so they are
// silenced for the whole of any file that includes this one.
#pragma GCC diagnostic ignored "-Wpsabi"

// A few doubles side by side, and lane masks (all ones or zero), as GCC's
// vector extensions compute them: N lanes, two (one SSE2 register, which the
// generic build holds without spilling the mappings' chains) or four (one
// AVX2 register, in the version the fast runner picks where the processor
// has AVX2). A description writes its mapping once for any N; its helpers
// below are always inlined, so that the four-lane copy is compiled within
// the runner's AVX2 function and with its instruction set.
template <int N>
struct voies_de;
template <>
struct voies_de<2> {
    using vr = double __attribute__((vector_size(16)));
    using vm = long __attribute__((vector_size(16)));
    using vu = std::uint32_t __attribute__((vector_size(8)));
    using vi = std::int32_t __attribute__((vector_size(8)));
};
template <>
struct voies_de<4> {
    using vr = double __attribute__((vector_size(32)));
    using vm = long __attribute__((vector_size(32)));
    using vu = std::uint32_t __attribute__((vector_size(16)));
    using vi = std::int32_t __attribute__((vector_size(16)));
};
template <int N>
using vr_n = typename voies_de<N>::vr;
template <int N>
using vm_n = typename voies_de<N>::vm;

// The most lanes any version computes at once: buffers of slots are padded
// by this much.
inline constexpr int voies = 4;

inline constexpr double kappa_passe = 8 * 0x1p-53;
inline constexpr double valeur_sure = 1e100;

template <int N>
[[gnu::always_inline]] inline vr_n<N> diffuser_v(double x) {
    vr_n<N> v;
    for (int l = 0; l < N; ++l) v[l] = x;
    return v;
}
template <class V>
[[gnu::always_inline]] inline V absolu_v(V x) {
    using M = decltype(x < x);
    return reinterpret_cast<V>(reinterpret_cast<M>(x) & 0x7FFFFFFFFFFFFFFFLL);
}
template <class V>
[[gnu::always_inline]] inline V max_v(V a, V b) {
    return a > b ? a : b;
}
// Lanes below valeur_sure in magnitude (false on a NaN).
template <class V>
[[gnu::always_inline]] inline auto sure_v(V x) {
    return absolu_v(x) < valeur_sure;
}
inline bool sure(double v) { return std::fabs(v) < valeur_sure; }
// Lanes j, j+1, ... as reals (j + l, a 32-bit integer, is exact in
// double, and so is the sum below).
template <int N>
[[gnu::always_inline]] inline vr_n<N> colonnes_v(std::int32_t j) {
    vr_n<N> rangs;
    for (int l = 0; l < N; ++l) rangs[l] = l;
    return static_cast<double>(j) + rangs;
}
// Lanes difference32(j + l, x) as reals: the 32-bit differences, wrapping
// as the integers do (difference32(j + l, x) = difference32(j, x) + l
// modulo 2^32), converted exactly.
template <int N>
[[gnu::always_inline]] inline vr_n<N> ecarts32_v(std::int32_t j, std::int32_t x) {
    typename voies_de<N>::vu d;
    for (int l = 0; l < N; ++l) d[l] = static_cast<std::uint32_t>(l);
    d += static_cast<std::uint32_t>(difference32(j, x));
    return __builtin_convertvector(reinterpret_cast<typename voies_de<N>::vi>(d), vr_n<N>);
}

// The positions of a row that depend on the column through one affine
// form, each step a stored double operation (the order below, no fused
// operations):
//   a  = a_col[j], or j + a0 when a_col is null (a whole difference, exact)
//   d  = a + h
//   px = d cx,  xs = (px - bx) + x0
//   ys = (d cy + by) + y0
//   e  = e0 + ke (|px| + |x0|)
// A description gives it for a row (d.affine) only where these are, lane for
// lane, the values its approchee gives for the columns debut .. fin - 1, and
// every one of those lanes is approchee (none sans_source); and only where a
// grows with j, so that xs and ys each move one way along the row (every
// step is monotone, rounding included) and so does e with |px|. Then the
// columns whose position passes the bounds rule's test with the row's
// largest e are one run, which the fast runner fills without testing lane by
// lane (passes_rapides.h). A zero product (cy = 0, ke = 0) adds a zero,
// which changes a sum only in the sign of a zero result.
struct ligne_affine {
    const double* a_col = nullptr;
    double a0 = 0, h = 0, cx = 0, bx = 0, x0 = 0, cy = 0, by = 0, y0 = 0, e0 = 0, ke = 0;
    std::int32_t debut = 0, fin = 0;
};

// The form at column j, the same operations one lane at a time.
inline void position_affine(const ligne_affine& f, std::int32_t j, double& xs, double& ys, double& e) {
    const double a = f.a_col ? f.a_col[j] : static_cast<double>(j) + f.a0;
    const double d = a + f.h;
    const double px = d * f.cx;
    xs = (px - f.bx) + f.x0;
    ys = (d * f.cy + f.by) + f.y0;
    e = f.e0 + f.ke * (std::fabs(px) + std::fabs(f.x0));
}

// The run of columns debut .. fin - 1 (debut < fin) where test(j) holds,
// for a test that holds on a run reaching one end or the other, or on none,
// or on all (a test of a value that moves one way along the row): from its
// values at the two ends, one bisection. {fin, fin} when it holds nowhere.
template <class Test>
std::pair<std::int32_t, std::int32_t> run_colonnes(std::int32_t debut, std::int32_t fin, const Test& test) {
    const bool premier = test(debut), dernier = test(fin - 1);
    if (premier == dernier) return premier ? std::pair{debut, fin} : std::pair{fin, fin};
    // bas keeps the first column's value, haut the other one.
    std::int32_t bas = debut, haut = fin - 1;
    while (haut - bas > 1) {
        const std::int32_t milieu = bas + (haut - bas) / 2;
        (test(milieu) == premier ? bas : haut) = milieu;
    }
    return premier ? std::pair{debut, haut} : std::pair{haut, fin};
}

// The tables of a separable pass (see d.separable() above): xs of every
// column and ys of every row, as the literal mapping gives them. remplir
// fills them from colonne(j) for every column, then ligne(i) for every
// row; when one of those raises (the
// pass may then fail somewhere) they stay empty and the pass is not taken
// as separable.
struct tables_separables {
    std::vector<double> xs, ys;
    template <class Colonne, class Ligne>
    void remplir(std::int32_t larg, std::int32_t haut, Colonne colonne, Ligne ligne) {
        try {
            std::vector<double> x(static_cast<std::size_t>(larg)), y(static_cast<std::size_t>(haut));
            for (std::int32_t j = 0; j < larg; ++j) x[static_cast<std::size_t>(j)] = colonne(j);
            for (std::int32_t i = 0; i < haut; ++i) y[static_cast<std::size_t>(i)] = ligne(i);
            xs = std::move(x);
            ys = std::move(y);
        } catch (...) {
        }
    }
    std::pair<const double*, const double*> separable() const {
        if (xs.empty()) return {nullptr, nullptr};
        return {xs.data(), ys.data()};
    }
};

template <int N>
struct positions_v {
    vr_n<N> xs, ys, e;
    vm_n<N> approchee, sans_source;
};

// Every lane left to the literal mapping (when the row's literal values
// raise, say: the literal mapping then raises at the row's first pixel).
template <int N>
[[gnu::always_inline]] inline void laisser_v(positions_v<N>& a) {
    a.xs = a.ys = a.e = vr_n<N>{};
    a.approchee = vm_n<N>{};
    a.sans_source = vm_n<N>{};
}

// Lanes proven inside the picture by a bounds rule (dedans), and proven
// outside it or without a source (dehors); the others are too close to a
// bound to call, or unproven. Every test is false on a NaN.
//
// The bound is widened by 2^-50 (mx + my), at least two units in the last
// place of either limit, so that the rounding of limit - e and limit + e
// cannot let a position within e of the literal one pass a test the
// literal one fails.
template <int N>
[[gnu::always_inline]] inline void classer_v(bornes regle, const positions_v<N>& a, std::int32_t larg,
                                            std::int32_t haut, vm_n<N>& dedans, vm_n<N>& dehors) {
    const double max_x = static_cast<double>(larg - 1);
    const double max_y = regle == bornes::ligne_blanche ? static_cast<double>(haut) : static_cast<double>(haut - 1);
    const vr_n<N> mx = diffuser_v<N>(max_x), my = diffuser_v<N>(max_y);
    const vr_n<N> e = a.e + 0x1p-50 * (max_x + max_y + 2), x = a.xs, y = a.ys;
    dedans = a.approchee & (x > e) & (x < mx - e) & (y > e) & (y < my - e);
    dehors = a.sans_source | (a.approchee & ((x < -e) | (x > mx + e) | (y < -e) | (y > my + e)));
}

// The literal runner: scalar, in order, the literal sampler, each pixel
// written as soon as it is sampled. The reference for the fast runner.
template <class D>
void passe_litterale(jeu_images& images, D& d) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;
    verifier_source(images, D::source);
    verifier_source(images, D::cible);
    if constexpr (requires { d.preparer(); }) d.preparer();
    constexpr bool par_lignes = D::ordre == ordre_passe::lignes;
    const std::int32_t nb_lignes = par_lignes ? haut : larg, longueur = par_lignes ? larg : haut;
    for (std::int32_t n = 0; n < nb_lignes; ++n) {
        const auto position = d.ligne(n);
        for (std::int32_t m = 0; m < longueur; ++m) {
            position_source p;
            if (!position(m, p) || !dans_image(D::regle, p, larg, haut)) continue;
            const std::int32_t i = par_lignes ? n : m, j = par_lignes ? m : n;
            poser_pixel(ligne_ecriture(images, D::cible, i), j, echantillon_bicubique(images, D::source, p.ys, p.xs));
        }
    }
}

}  // namespace tavrin
