#include "straighten/methode3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "frame/ligne.h"
#include "straighten/plan.h"
#include "straighten/lignes_passe.h"
#include "straighten/passes.h"
#include "straighten/passes_rapides.h"

namespace tavrin {

namespace {

void lister_coin(const magasin_cadre& cadre, int n, journal_trace& j) {
    j.ajouter(format_entier(n) + " : " + format_entier(cadre.xp[n]) + " " + format_entier(cadre.yp[n]));
}

// Sums of the integer corners in 32-bit arithmetic, wrapping like the
// machine's integers do.
inline std::int32_t plus32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// A canvas coordinate: rounded (ties to even), held within 32 bits. The
// line enumeration clips to the raster however far off its ends lie.
std::int32_t coordonnee_toile(double v) {
    const std::int64_t n = arrondir(v);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

// Lines in black on a raster, from point to point, each line leaving out its
// end pixel as the canvas's line-to does; pixels off the raster are skipped
// and the fourth byte of a pixel is left as it was.
void polyligne_noire(raster& r, const std::int32_t (*points)[2], int n) {
    for (int k = 0; k + 1 < n; ++k)
        pour_chaque_pixel_ligne(points[k][0], points[k][1], points[k + 1][0], points[k + 1][1], r.largeur(),
                                r.hauteur(), [&r](std::int32_t x, std::int32_t y) { std::fill_n(r.ligne(y) + 4 * x, 3, 0); });
}

}  // namespace

void rotation_horizon_points(magasin_cadre& cadre, std::int32_t larg, std::int32_t haut, etat_geometrie& g,
                             journal_trace& j) {
    const double theta = stocker(std::atan(static_cast<reel>(g.pente_horizon)));
    g.sin_rot = stocker(std::sin(static_cast<reel>(theta)));
    g.cos_rot = stocker(std::cos(static_cast<reel>(theta)));
    g.xc = moitie(larg);
    g.yc = moitie(haut);
    const reel c = g.cos_rot, s = g.sin_rot;
    for (int n = 1; n <= 4; ++n) {
        const double dx = stocker(cadre.xp[n] - static_cast<reel>(g.xc));
        const double dy = stocker(cadre.yp[n] - static_cast<reel>(g.yc));
        cadre.xp[n] = arrondir32((dx * c + dy * s) + g.xc);
        cadre.yp[n] = arrondir32((-dx * s + dy * c) + g.yc);
        lister_coin(cadre, n, j);
    }
    g.ydg = stocker((-(static_cast<reel>(g.xdg) - g.xc) * s + (static_cast<reel>(g.ydg) - g.yc) * c) + g.yc);
}

void trapeze_reference(jeu_images& images, etat_geometrie& g, journal_trace& j) {
    const std::array<point_reel, 4> t = trapeze_perspective(images.larg_img, images.haut_img, g);
    const point_reel &a = t[0], &b = t[1], &c = t[2], &d = t[3];

    // The figure: the two diagonals, the bottom and the top edge, relative
    // to the reference point, so centred on the display copy's top-left
    // corner. The display copy is redrawn when the command succeeds.
    const std::int32_t points[5][2] = {{coordonnee_toile(a.x), coordonnee_toile(a.y)},
                                       {coordonnee_toile(c.x), coordonnee_toile(c.y)},
                                       {coordonnee_toile(d.x), coordonnee_toile(d.y)},
                                       {coordonnee_toile(b.x), coordonnee_toile(b.y)},
                                       {coordonnee_toile(a.x), coordonnee_toile(a.y)}};
    polyligne_noire(images.affichage, points, 5);

    j.ajouter("ydg=" + format_entier(arrondir(g.ydg)));
    j.ajouter("xc1=" + format_entier(arrondir(g.xc1)));
    j.ajouter("yc1=" + format_entier(arrondir(g.yc1)));
    j.ajouter("lg01=" + format_entier(arrondir(g.lg01)));
}

void perspective_coins(magasin_cadre& cadre, const etat_geometrie& g, journal_trace& j) {
    for (int n = 1; n <= 4; ++n) {
        const double dx = stocker(cadre.xp[n] - static_cast<reel>(g.xref));
        const double dy = stocker(cadre.yp[n] - static_cast<reel>(g.yref));
        const double yp = stocker(diviser(dy * static_cast<reel>(g.xc1), static_cast<reel>(dy) - g.yc1));
        const double f = stocker(diviser(g.pente_lg, g.lg01) * dy + 1);
        const double xp = stocker(diviser(dx, f));
        cadre.xp[n] = arrondir32(static_cast<reel>(xp) + g.xref);
        cadre.yp[n] = arrondir32(static_cast<reel>(yp) + g.yref);
        lister_coin(cadre, n, j);
    }
}

aspect_points facteur_aspect_points(const magasin_cadre& cadre, journal_trace& j) {
    const auto& x = cadre.xp;
    const auto& y = cadre.yp;
    const auto moins = [](std::int32_t a, std::int32_t b) { return difference32(a, b); };
    const double sx1 = moins(plus32(moins(x[2], x[1]), x[3]), x[4]);
    const double sy1 = moins(plus32(moins(y[2], y[1]), y[3]), y[4]);
    const double sx2 = moins(moins(plus32(x[2], x[1]), x[3]), x[4]);
    const double sy2 = moins(moins(plus32(y[2], y[1]), y[3]), y[4]);

    aspect_points a;
    // No absolute value and no test of sy1*sy2: a level top and bottom
    // (sy1 = 0) divides by zero, a negative radicand is invalid.
    a.c = stocker(racine(racine(diviser(diviser(-static_cast<reel>(sx1) * sx2, sy1), sy2))));
    a.mx = plus32(plus32(plus32(x[1], x[2]), x[3]), x[4]) / 4;
    a.my = plus32(plus32(plus32(y[1], y[2]), y[3]), y[4]) / 4;
    j.ajouter("c= " + j.reel_(a.c));
    if (std::fabs(static_cast<reel>(a.c)) < 0.1L) a.c = 1.0;
    return a;
}

void aspect_coins(magasin_cadre& cadre, const aspect_points& a, journal_trace& j) {
    for (int n = 1; n <= 4; ++n) {
        const reel dx = difference32(cadre.xp[n], a.mx);
        const reel dy = difference32(cadre.yp[n], a.my);
        cadre.xp[n] = arrondir32(diviser(dx, a.c));
        cadre.yp[n] = arrondir32(dy * a.c);
        lister_coin(cadre, n, j);
    }
}

void angle_cadre_points(const magasin_cadre& cadre, etat_geometrie& g) {
    const auto& x = cadre.xp;
    const auto& y = cadre.yp;
    const double sx = difference32(plus32(difference32(x[2], x[1]), x[3]), x[4]);
    const double sy = difference32(plus32(difference32(y[2], y[1]), y[3]), y[4]);
    const double theta2 = stocker(std::atan(diviser(sy, sx)));
    g.cos_rot = stocker(std::cos(static_cast<reel>(theta2)));
    g.sin_rot = stocker(std::sin(static_cast<reel>(theta2)));
}

// The four passes, described once (passes.h): rows in order, sampled rows
// up to H in the first (as in the default method), up to H-1 in the others.
// Each gives its mapping in double precision too, with its bound: the
// literal values that depend on a row or a column alone are computed once
// (those cannot differ), the rest in double precision.
namespace {

// (a c - b s) + x0 and (a s + b c) + y0 with exact a and b, as the two
// rotations compute them in one stored step each: within kappa times the
// sum of the terms' magnitudes of the literal values, doubled.
//
// A row of such positions has b fixed and |a| <= a_max over its columns:
// |a c| = fl(|a| |c|) <= fl(a_max |c|), and likewise |a s| (rounding to
// nearest is monotone and odd), so the same sums at a_max bound every
// lane's, and so does the bound made of them. rotation_borne_ligne gives
// it, true when those sums are moderate (then every lane is approchee);
// rotation_approchee takes it (e_ligne) in place of each lane's own.
inline bool rotation_borne_ligne(double a_max, double b, double c, double s, double x0, double y0, double& e) {
    const double sx = (a_max * std::fabs(c) + std::fabs(b * s)) + std::fabs(x0);
    const double sy = (a_max * std::fabs(s) + std::fabs(b * c)) + std::fabs(y0);
    e = 2 * kappa_passe * std::max(sx, sy);
    return sure(sx) && sure(sy);
}

template <int N>
[[gnu::always_inline]] inline void rotation_approchee(vr_n<N> a, vr_n<N> b, double c, double s, double x0, double y0,
                                                      const double* e_ligne, positions_v<N>& p) {
    using vr = vr_n<N>;
    const vr ac = a * c, bs = b * s, as = a * s, bc = b * c;
    p.xs = (ac - bs) + x0;
    p.ys = (as + bc) + y0;
    p.sans_source = vm_n<N>{};
    if (e_ligne) {
        p.e = diffuser_v<N>(*e_ligne);
        p.approchee = ~vm_n<N>{};
        return;
    }
    const vr sx = absolu_v(ac) + absolu_v(bs) + std::fabs(x0);
    const vr sy = absolu_v(as) + absolu_v(bc) + std::fabs(y0);
    p.e = 2 * kappa_passe * max_v(sx, sy);
    p.approchee = sure_v(sx) & sure_v(sy);
}

// rotation_approchee's lanes with one bound for the row, as an affine form
// of a (ligne_affine): xs = (a c - b s) + x0, ys = (a s + b c) + y0.
inline void rotation_affine(double b, double c, double s, double x0, double y0, double e_ligne, ligne_affine& f) {
    f.cx = c;
    f.bx = b * s;
    f.x0 = x0;
    f.cy = s;
    f.by = b * c;
    f.y0 = y0;
    f.e0 = e_ligne;
}

struct description_rotation_horizon {
    static constexpr int source = source_image, cible = source_travail1;
    static constexpr ordre_passe ordre = ordre_passe::lignes;
    static constexpr bornes regle = bornes::ligne_blanche;
    const etat_geometrie& g;
    std::int32_t larg, haut;
    std::vector<double> dx;  // j - xc of every column, as stored; empty when it raises
    auto ligne(std::int32_t i) const {
        return [this, i](std::int32_t j, position_source& p) {
            p = source_rotation_horizon(g, i, j);
            return true;
        };
    }
    void preparer_rapide() {
        try {
            std::vector<double> d(static_cast<std::size_t>(larg));
            for (std::int32_t j = 0; j < larg; ++j) d[static_cast<std::size_t>(j)] = stocker(static_cast<reel>(j) - g.xc);
            dx = std::move(d);
        } catch (...) {
        }
        preparer_separable();
    }
    // Not turned (sine zero): separable (passes.h), xs from row 0, ys from
    // column 0.
    tables_separables sep;
    void preparer_separable() {
        if (g.sin_rot != 0) return;
        sep.remplir(
            larg, haut, [&](std::int32_t j) { return source_rotation_horizon(g, 0, j).xs; },
            [&](std::int32_t i) { return source_rotation_horizon(g, i, 0).ys; });
    }
    std::pair<const double*, const double*> separable() const { return sep.separable(); }
    // dx and dy are the literal values of the column and the row; dx grows
    // with the column (a stored difference), so |dx| is largest at either
    // end of the row.
    template <int N>
    auto approchee(std::int32_t i) const {
        using vr = vr_n<N>;
        double dy = 0, e_ligne = 0;
        bool ok = !dx.empty(), uniforme = false;
        try {
            dy = stocker(static_cast<reel>(i) - g.yc);
        } catch (...) {
            ok = false;
        }
        if (ok) {
            const double a_max = std::max(std::fabs(dx.front()), std::fabs(dx.back()));
            uniforme = rotation_borne_ligne(a_max, dy, g.cos_rot, g.sin_rot, g.xc, g.yc, e_ligne);
        }
        return [this, dy, ok, uniforme, e_ligne](std::int32_t j, positions_v<N>& p) __attribute__((always_inline)) {
            if (!ok) return laisser_v(p);
            vr a;
            std::memcpy(&a, dx.data() + j, sizeof a);
            rotation_approchee(a, diffuser_v<N>(dy), g.cos_rot, g.sin_rot, g.xc, g.yc, uniforme ? &e_ligne : nullptr,
                               p);
        };
    }
    // The same, as an affine form where the row's one bound holds.
    bool affine(std::int32_t i, ligne_affine& f) const {
        if (dx.empty()) return false;
        double dy = 0, e_ligne = 0;
        try {
            dy = stocker(static_cast<reel>(i) - g.yc);
        } catch (...) {
            return false;
        }
        const double a_max = std::max(std::fabs(dx.front()), std::fabs(dx.back()));
        if (!rotation_borne_ligne(a_max, dy, g.cos_rot, g.sin_rot, g.xc, g.yc, e_ligne)) return false;
        rotation_affine(dy, g.cos_rot, g.sin_rot, g.xc, g.yc, e_ligne, f);
        f.a_col = dx.data();
        f.fin = larg;
        return true;
    }
};

// The row's part once, after the first column's as at the row's first
// pixel: the same values, and the same first failure. Later pixels of the
// row only recompute what has already succeeded.
struct description_perspective {
    static constexpr int source = source_travail1, cible = source_travail2;
    static constexpr ordre_passe ordre = ordre_passe::lignes;
    static constexpr bornes regle = bornes::fermees;
    const etat_geometrie& g;
    std::int32_t larg;
    std::vector<double> du;  // j - xref of every column, as stored
    auto ligne(std::int32_t i) const {
        const double du0 = colonne_source_perspective(g, 0);
        return [this, du0, l = ligne_source_perspective(g, i)](std::int32_t j, position_source& p) {
            const double du = j == 0 ? du0 : colonne_source_perspective(g, j);
            p = source_perspective_ligne(g, du, l);
            return true;
        };
    }
    void preparer_rapide() {
        try {
            std::vector<double> d(static_cast<std::size_t>(larg));
            for (std::int32_t j = 0; j < larg; ++j) d[static_cast<std::size_t>(j)] = colonne_source_perspective(g, j);
            du = std::move(d);
        } catch (...) {
        }
    }
    // The row's dy and f and its ys are the literal ones; xs = du f + xref
    // in two stored steps.
    template <int N>
    auto approchee(std::int32_t i) const {
        using vr = vr_n<N>;
        using vm = vm_n<N>;
        ligne_perspective l{};
        double ys = 0;
        bool ok = !du.empty();
        try {
            l = ligne_source_perspective(g, i);
            ys = source_perspective_ligne(g, 0, l).ys;
        } catch (...) {
            ok = false;
        }
        return [this, l, ys, ok](std::int32_t j, positions_v<N>& p) __attribute__((always_inline)) {
            if (!ok) return laisser_v(p);
            vr d;
            std::memcpy(&d, du.data() + j, sizeof d);
            const vr dx = d * l.f;
            p.xs = dx + g.xref;
            p.ys = diffuser_v<N>(ys);
            const vr somme = absolu_v(dx) + std::fabs(g.xref);
            p.e = 2 * kappa_passe * somme;
            p.approchee = sure_v(somme);
            p.sans_source = vm{};
        };
    }
    // The same, as an affine form (ys = (du 0 + ys) + 0 is ys but for the
    // sign of a zero) where every lane is approchee: |dx| is largest at
    // either end of the row.
    bool affine(std::int32_t i, ligne_affine& f) const {
        if (du.empty()) return false;
        ligne_perspective l{};
        double ys = 0;
        try {
            l = ligne_source_perspective(g, i);
            ys = source_perspective_ligne(g, 0, l).ys;
        } catch (...) {
            return false;
        }
        f.a_col = du.data();
        f.cx = l.f;
        f.x0 = g.xref;
        f.by = ys;
        f.ke = 2 * kappa_passe;
        f.fin = larg;
        return sure(std::fabs(du.front() * l.f) + std::fabs(g.xref)) &&
               sure(std::fabs(du.back() * l.f) + std::fabs(g.xref));
    }
};

struct description_aspect {
    static constexpr int source = source_travail2, cible = source_travail1;
    static constexpr ordre_passe ordre = ordre_passe::lignes;
    static constexpr bornes regle = bornes::fermees;
    const aspect_points& a;
    std::int32_t larg, haut;
    auto ligne(std::int32_t i) const {
        return [this, i](std::int32_t j, position_source& p) {
            p = source_aspect(a, larg, haut, i, j);
            return true;
        };
    }
    // xs depends on the column alone, ys on the row alone: when every one
    // of them succeeds (then no pixel fails; a zero factor divides by zero
    // at the first pixel), their literal values, and the pass is separable.
    tables_separables sep;
    void preparer_rapide() {
        sep.remplir(
            larg, haut, [&](std::int32_t j) { return source_aspect(a, larg, haut, 0, j).xs; },
            [&](std::int32_t i) { return source_aspect(a, larg, haut, i, 0).ys; });
    }
    std::pair<const double*, const double*> separable() const { return sep.separable(); }
    // Exact: the literal values.
    template <int N>
    auto approchee(std::int32_t i) const {
        using vr = vr_n<N>;
        using vm = vm_n<N>;
        return [this, i](std::int32_t j, positions_v<N>& p) __attribute__((always_inline)) {
            if (sep.xs.empty()) return laisser_v(p);
            std::memcpy(&p.xs, sep.xs.data() + j, sizeof p.xs);
            p.ys = diffuser_v<N>(sep.ys[static_cast<std::size_t>(i)]);
            p.e = vr{};
            p.approchee = ~vm{};
            p.sans_source = vm{};
        };
    }
};

struct description_rotation_cadre {
    static constexpr int source = source_travail1, cible = source_travail2;
    static constexpr ordre_passe ordre = ordre_passe::lignes;
    static constexpr bornes regle = bornes::fermees;
    const etat_geometrie& g;
    std::int32_t larg, haut;
    auto ligne(std::int32_t i) const {
        return [this, i](std::int32_t j, position_source& p) {
            p = source_rotation_cadre(g, larg, haut, i, j);
            return true;
        };
    }
    // Not turned (sine zero): separable (passes.h), xs from row 0, ys from
    // column 0.
    tables_separables sep;
    void preparer_rapide() {
        if (g.sin_rot != 0) return;
        sep.remplir(
            larg, haut, [&](std::int32_t j) { return source_rotation_cadre(g, larg, haut, 0, j).xs; },
            [&](std::int32_t i) { return source_rotation_cadre(g, larg, haut, i, 0).ys; });
    }
    std::pair<const double*, const double*> separable() const { return sep.separable(); }
    // u and v are whole numbers (no wrapping within the picture): exact.
    template <int N>
    auto approchee(std::int32_t i) const {
        const double v = difference32(i, moitie(haut));
        const double a_max = std::max(moitie(larg), larg - 1 - moitie(larg));
        double e_ligne = 0;
        const bool uniforme =
            rotation_borne_ligne(a_max, v, g.cos_rot, g.sin_rot, moitie(larg), moitie(haut), e_ligne);
        return [this, v, uniforme, e_ligne](std::int32_t j, positions_v<N>& p) __attribute__((always_inline)) {
            rotation_approchee(colonnes_v<N>(j - moitie(larg)), diffuser_v<N>(v), g.cos_rot, g.sin_rot, moitie(larg),
                               moitie(haut), uniforme ? &e_ligne : nullptr, p);
        };
    }
    // The same, as an affine form (a = j - W div 2) where the row's one
    // bound holds.
    bool affine(std::int32_t i, ligne_affine& f) const {
        const double v = difference32(i, moitie(haut));
        const double a_max = std::max(moitie(larg), larg - 1 - moitie(larg));
        double e_ligne = 0;
        if (!rotation_borne_ligne(a_max, v, g.cos_rot, g.sin_rot, moitie(larg), moitie(haut), e_ligne)) return false;
        rotation_affine(v, g.cos_rot, g.sin_rot, moitie(larg), moitie(haut), e_ligne, f);
        f.a0 = -static_cast<double>(moitie(larg));
        f.fin = larg;
        return true;
    }
};

}  // namespace

bool colonnes_inutiles_methode3(const magasin_cadre& cadre, const etat_geometrie& g, std::int32_t larg,
                                std::int32_t haut, colonnes_ignorees& passe1, colonnes_ignorees& passe2) {
    try {
        magasin_cadre c4 = cadre;
        etat_geometrie g4 = g;
        journal_trace brouillon;
        perspective_coins(c4, g4, brouillon);
        const aspect_points a4 = facteur_aspect_points(c4, brouillon);
        aspect_coins(c4, a4, brouillon);
        angle_cadre_points(c4, g4);
        return colonnes_inutiles_perspective(larg, haut, a4, g4.cos_rot, g4.sin_rot, passe2) &&
               colonnes_inutiles_rotation(larg, haut, g, a4, &passe2, passe1);
    } catch (...) {
        return false;
    }
}

void passe_rotation_horizon(jeu_images& images, const etat_geometrie& g) {
    description_rotation_horizon d{g, images.larg_img, images.haut_img, {}, {}};
    passe_litterale(images, d);
}

void passe_perspective(jeu_images& images, const etat_geometrie& g) {
    description_perspective d{g, images.larg_img, {}};
    passe_litterale(images, d);
}

void passe_aspect(jeu_images& images, const aspect_points& a) {
    description_aspect d{a, images.larg_img, images.haut_img, {}};
    passe_litterale(images, d);
}

void passe_rotation_cadre(jeu_images& images, const etat_geometrie& g) {
    description_rotation_cadre d{g, images.larg_img, images.haut_img, {}};
    passe_litterale(images, d);
}

void passe_rotation_horizon_rapide(jeu_images& images, const etat_geometrie& g, const reglages_boucle& r,
                                   const colonnes_ignorees* ignorees) {
    description_rotation_horizon d{g, images.larg_img, images.haut_img, {}, {}};
    lancer_passe(images, d, r, {0, nb_passes_methode3}, ignorees);
}

void passe_perspective_rapide(jeu_images& images, const etat_geometrie& g, const reglages_boucle& r,
                              const colonnes_ignorees* ignorees) {
    description_perspective d{g, images.larg_img, {}};
    lancer_passe(images, d, r, {1, nb_passes_methode3}, ignorees);
}

namespace {

// Pass 3's sampled rows and columns, each a run (its positions move one way
// along them): [l0, l1) and [k0, k1), empty runs when it samples nothing.
bool echantillons_aspect(std::int32_t larg, std::int32_t haut, const aspect_points& a, std::int32_t& l0,
                         std::int32_t& l1, std::int32_t& k0, std::int32_t& k1) {
    l0 = k0 = INT32_MAX;
    l1 = k1 = INT32_MIN;
    try {
        for (std::int32_t i = 0; i < haut; ++i) {
            const double ys = source_aspect(a, larg, haut, i, 0).ys;
            if (ligne_dans_image(bornes::fermees, ys, haut)) l0 = std::min(l0, i), l1 = std::max(l1, i + 1);
        }
        for (std::int32_t j = 0; j < larg; ++j) {
            const double xs = source_aspect(a, larg, haut, 0, j).xs;
            if (colonne_dans_image(bornes::fermees, xs, larg)) k0 = std::min(k0, j), k1 = std::max(k1, j + 1);
        }
    } catch (...) {
        return false;
    }
    if (l0 >= l1 || k0 >= k1) l0 = l1 = k0 = k1 = 0;
    return true;
}

}  // namespace

bool colonnes_inutiles_rotation(std::int32_t larg, std::int32_t haut, const etat_geometrie& g, const aspect_points& a,
                                const colonnes_ignorees* ignorees2, colonnes_ignorees& c) {
    if (larg < 2 || haut < 2) return false;
    std::int32_t l0, l1, k0, k1;
    if (!echantillons_aspect(larg, haut, a, l0, l1, k0, k1)) return false;
    // Pass 2's reads: for each row of travail1, the widest columns any of
    // its rows reads there (lo > hi: none).
    std::vector<std::int64_t> lo(static_cast<std::size_t>(haut), INT64_MAX), hi(static_cast<std::size_t>(haut), INT64_MIN);
    try {
        const double du0 = colonne_source_perspective(g, 0);
        for (std::int32_t i = 0; i < haut; ++i) {
            const ligne_perspective l = ligne_source_perspective(g, i);
            const double ys = source_perspective_ligne(g, du0, l).ys;
            if (!ligne_dans_image(bornes::fermees, ys, haut)) continue;
            // Its columns not left: within the first and last of them.
            std::int32_t j0 = 0, j1 = larg - 1;
            if (ignorees2 && static_cast<std::size_t>(i) < ignorees2->lignes.size()) {
                const auto& p = ignorees2->lignes[static_cast<std::size_t>(i)];
                for (int q = 0; q < 2; ++q)
                    for (const auto& r : p) {
                        if (r.debut <= j0 && r.fin > j0) j0 = r.fin;
                        if (r.debut <= j1 && r.fin > j1) j1 = r.debut - 1;
                    }
                if (j0 > j1) continue;
            }
            // xs = du f + xref moves one way with the column: its ends, a
            // column wider each side, within the picture (the pass samples
            // no position outside).
            const double xa = (static_cast<double>(j0) - g.xref) * l.f + g.xref;
            const double xb = (static_cast<double>(j1) - g.xref) * l.f + g.xref;
            double x_min = std::min(xa, xb) - 1 - std::fabs(l.f), x_max = std::max(xa, xb) + 1 + std::fabs(l.f);
            if (!std::isfinite(x_min) || !std::isfinite(x_max)) return false;
            x_min = std::max(x_min, 0.0);
            x_max = std::min(x_max, static_cast<double>(larg - 1));
            if (x_min > x_max) continue;
            const std::int64_t c0 = static_cast<std::int64_t>(x_min) - 1, c1 = static_cast<std::int64_t>(x_max) + 2;
            const auto y = static_cast<std::int64_t>(ys);
            for (std::int64_t r = std::max<std::int64_t>(y - 1, 0); r <= std::min<std::int64_t>(y + 2, haut - 1); ++r) {
                lo[static_cast<std::size_t>(r)] = std::min(lo[static_cast<std::size_t>(r)], c0);
                hi[static_cast<std::size_t>(r)] = std::max(hi[static_cast<std::size_t>(r)], c1);
            }
        }
    } catch (...) {
        return false;
    }
    // Left: in pass 3's rectangle (which it overwrites), what pass 2 does
    // not read.
    c.lignes.assign(static_cast<std::size_t>(haut), {});
    for (std::int32_t r = l0; r < l1; ++r) {
        auto& p = c.lignes[static_cast<std::size_t>(r)];
        const std::int64_t a0 = lo[static_cast<std::size_t>(r)], a1 = hi[static_cast<std::size_t>(r)];
        if (a0 > a1) {
            p[0] = {k0, k1};
        } else {
            p[0] = {k0, static_cast<std::int32_t>(std::clamp<std::int64_t>(a0, k0, k1))};
            p[1] = {static_cast<std::int32_t>(std::clamp<std::int64_t>(a1 + 1, k0, k1)), k1};
        }
    }
    return true;
}

bool colonnes_inutiles_perspective(std::int32_t larg, std::int32_t haut, const aspect_points& a, double cos4,
                                   double sin4, colonnes_ignorees& c) {
    if (larg < 2 || haut < 2 || !std::isfinite(cos4) || !std::isfinite(sin4)) return false;
    // Pass 3's rectangle: the neighbourhoods (Trunc - 1 .. Trunc + 2, the
    // positions being at least 0) of its sampled rows and columns, whose
    // positions move one way: those of its first and last ones bound them.
    std::int32_t l0, l1, k0, k1;
    if (!echantillons_aspect(larg, haut, a, l0, l1, k0, k1)) return false;
    const bool lit = l0 < l1;
    std::int64_t l_min = 0, l_max = -1, k_min = 0, k_max = -1;
    if (lit) {
        const double ya = source_aspect(a, larg, haut, l0, 0).ys, yb = source_aspect(a, larg, haut, l1 - 1, 0).ys;
        const double xa = source_aspect(a, larg, haut, 0, k0).xs, xb = source_aspect(a, larg, haut, 0, k1 - 1).xs;
        l_min = static_cast<std::int64_t>(std::min(ya, yb)) - 1;
        l_max = static_cast<std::int64_t>(std::max(ya, yb)) + 2;
        k_min = static_cast<std::int64_t>(std::min(xa, xb)) - 1;
        k_max = static_cast<std::int64_t>(std::max(xa, xb)) + 2;
    }

    // Pass 4 at row i: xs = (u c - v s) + W div 2, ys = (u s + v c) + H div 2
    // with u = j - W div 2, v = i - H div 2. The columns whose xs and ys
    // both lie a thousandth inside, narrowed by a column at each end.
    const double x0 = moitie(larg), y0 = moitie(haut);
    constexpr double marge = 1e-3;
    // The u for which p u + q lies within [bas, haut_] (p u + q never NaN here).
    auto intervalle = [](double p, double q, double bas, double haut_, double& u0, double& u1) {
        if (p == 0) {
            if (q >= bas && q <= haut_) return;  // every u
            u0 = 1;
            u1 = 0;
            return;
        }
        double a0 = (bas - q) / p, a1 = (haut_ - q) / p;
        if (a0 > a1) std::swap(a0, a1);
        u0 = std::max(u0, a0);
        u1 = std::min(u1, a1);
    };
    c.lignes.assign(static_cast<std::size_t>(haut), {});
    for (std::int32_t i = 0; i < haut; ++i) {
        const double v = difference32(i, moitie(haut));
        double u0 = -x0 - 1, u1 = static_cast<double>(larg) - x0;  // the row itself
        intervalle(cos4, -v * sin4 + x0, marge, static_cast<double>(larg - 1) - marge, u0, u1);
        intervalle(sin4, v * cos4 + y0, marge, static_cast<double>(haut - 1) - marge, u0, u1);
        if (!(u0 <= u1)) continue;  // pass 4 may keep the whole row
        const double j0 = std::ceil(u0 + x0) + 1, j1 = std::floor(u1 + x0) - 1;
        if (!(j0 <= j1)) continue;
        // Columns [ja, jb) are surely written by pass 4.
        const auto ja = static_cast<std::int32_t>(std::max(j0, 0.0));
        const auto jb = static_cast<std::int32_t>(std::min(j1 + 1, static_cast<double>(larg)));
        auto& p = c.lignes[static_cast<std::size_t>(i)];
        if (lit && i >= l_min && i <= l_max) {
            // Less pass 3's columns.
            p[0] = {ja, static_cast<std::int32_t>(std::clamp<std::int64_t>(k_min, ja, jb))};
            p[1] = {static_cast<std::int32_t>(std::clamp<std::int64_t>(k_max + 1, ja, jb)), jb};
        } else {
            p[0] = {ja, jb};
        }
    }
    return true;
}

void passe_aspect_rapide(jeu_images& images, const aspect_points& a, const reglages_boucle& r) {
    description_aspect d{a, images.larg_img, images.haut_img, {}};
    lancer_passe(images, d, r, {2, nb_passes_methode3});
}

void passe_rotation_cadre_rapide(jeu_images& images, const etat_geometrie& g, const reglages_boucle& r) {
    description_rotation_cadre d{g, images.larg_img, images.haut_img, {}};
    lancer_passe(images, d, r, {3, nb_passes_methode3});
}

std::unique_ptr<boucle_en_lignes> lignes_rotation_horizon(const jeu_images& images, const etat_geometrie& g,
                                                          const reglages_boucle& r,
                                                          const colonnes_ignorees* ignorees) {
    return lignes_passe(images, description_rotation_horizon{g, images.larg_img, images.haut_img, {}, {}}, r, ignorees);
}

std::unique_ptr<boucle_en_lignes> lignes_rotation_cadre(const jeu_images& images, const etat_geometrie& g,
                                                        const reglages_boucle& r) {
    return lignes_passe(images, description_rotation_cadre{g, images.larg_img, images.haut_img, {}}, r);
}

namespace {

constexpr trajet_passe trajets_methode3[] = {{raster_plan::image, raster_plan::travail1},
                                             {raster_plan::travail1, raster_plan::travail2},
                                             {raster_plan::travail2, raster_plan::travail1},
                                             {raster_plan::travail1, raster_plan::travail2}};
static_assert(std::size(trajets_methode3) == nb_passes_methode3);

passe_plan passe_methode3(int rang) {
    passe_plan p;
    p.rang = rang;
    p.nb_passes = nb_passes_methode3;
    p.source = trajets_methode3[rang].source;
    p.cible = trajets_methode3[rang].cible;
    return p;
}

void etapes_methode3(const contexte_methode& c, conducteur_passes& d) {
    jeu_images& j = c.images;
    etat_geometrie& g = c.geo;
    const reglages_boucle& r = c.reglages;
    lister_points(c.cadre, c.journal);
    trouver_axes(c.cadre, g, c.journal);
    rotation_horizon_points(c.cadre, j.larg_img, j.haut_img, g, c.journal);
    // Before the figure is drawn on the display copy, which a crop may have
    // resized.
    d.preparer_rasters();
    trapeze_reference(j, g, c.journal);
    // When travail1 and travail2 go after the method, passes 1 and 2 leave
    // the pixels the later passes will not use, known from the corners
    // alone.
    colonnes_ignorees inutiles1, inutiles2;
    const bool avec_inutiles =
        d.rasters_ephemeres() && colonnes_inutiles_methode3(c.cadre, g, j.larg_img, j.haut_img, inutiles1, inutiles2);
    const colonnes_ignorees* ignorees1 = avec_inutiles ? &inutiles1 : nullptr;
    const colonnes_ignorees* ignorees2 = avec_inutiles ? &inutiles2 : nullptr;

    passe_plan p1 = passe_methode3(0);
    p1.entiere = [&](raster&) { passe_rotation_horizon_rapide(j, g, r, ignorees1); };
    p1.lignes = [&] { return lignes_rotation_horizon(j, g, r, ignorees1); };
    d.passe(p1);

    passe_plan p2 = passe_methode3(1);
    p2.entiere = [&](raster&) { passe_perspective_rapide(j, g, r, ignorees2); };
    d.passe(p2);
    perspective_coins(c.cadre, g, c.journal);
    const aspect_points a = facteur_aspect_points(c.cadre, c.journal);

    passe_plan p3 = passe_methode3(2);
    p3.entiere = [&](raster&) { passe_aspect_rapide(j, a, r); };
    d.passe(p3);
    aspect_coins(c.cadre, a, c.journal);
    angle_cadre_points(c.cadre, g);

    passe_plan p4 = passe_methode3(3);
    p4.entiere = [&](raster&) { passe_rotation_cadre_rapide(j, g, r); };
    p4.lignes = [&] { return lignes_rotation_cadre(j, g, r); };
    d.passe(p4);
}

}  // namespace

const plan_methode plan_methode3{trajets_methode3, etapes_methode3};

}  // namespace tavrin
