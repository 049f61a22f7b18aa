#include "straighten/methode1.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "straighten/lignes_passe.h"
#include "straighten/passes.h"
#include "straighten/passes_rapides.h"

namespace tavrin {

namespace {

// Angles are written in degrees through the decimal 3.1416, not pi: the
// extended value nearest to 3.1416, the division before the product, and the
// extended result formatted as it is (a copy rounded to double would change
// the fifteenth digit).
inline constexpr reel pi_approche = 3.1416L;

std::string degres(double angle, const journal_trace& j) { return j.reel_(static_cast<reel>(angle) / pi_approche * 180); }

// The five lines that precede passes 2 and 3.
void tracer_passe(const magasin_cadre& cadre, double d, const etat_geometrie& g, journal_trace& j) {
    j.ajouter("xp[1]:" + j.reel_(cadre.xp[1]));
    j.ajouter("yp[1]:" + j.reel_(cadre.yp[1]));
    j.ajouter("d:" + j.reel_(d));
    j.ajouter("bh:" + j.reel_(g.bh));
    j.ajouter("bb:" + j.reel_(g.bb));
}

// The three passes, described once (passes.h). Bounds strict at the upper
// ends. Each gives its mapping in double precision too, with its bound
// (passes.h): what depends on a row or a column alone is the literal value.

// Pass 1: rows, what depends on the row alone first, as at the row's first
// pixel.
struct description_inclinaison {
    static constexpr int source = source_image, cible = source_travail1;
    static constexpr ordre_passe ordre = ordre_passe::lignes;
    static constexpr bornes regle = bornes::strictes;
    const constantes_inclinaison& k;
    std::int32_t larg;
    auto ligne(std::int32_t i) const {
        return [this, l = ligne_source_inclinaison(k, i)](std::int32_t j, position_source& p) {
            return source_inclinaison_ligne(k, l, larg, j, p);
        };
    }
    // Neither turned nor sheared (sine and shear zero): separable
    // (passes.h); the sheared column's test then depends on the column
    // alone, and a column that fails it has no source column (NaN, which
    // no bounds rule admits).
    std::int32_t haut;
    tables_separables sep;
    void preparer_rapide() {
        if (k.s != 0 || k.t != 0) return;
        // The columns first (remplir's order): j0, the first with a source
        // column, gives the rows' ys.
        std::int32_t j0 = -1;
        sep.remplir(
            larg, haut,
            [&](std::int32_t j) {
                position_source p;
                const bool source = source_inclinaison(k, larg, 0, j, p);
                if (source && j0 < 0) j0 = j;
                return source ? p.xs : std::numeric_limits<double>::quiet_NaN();
            },
            [&](std::int32_t i) {
                position_source p{0, 0};
                if (j0 >= 0) source_inclinaison(k, larg, i, j0, p);
                return p.ys;
            });
    }
    std::pair<const double*, const double*> separable() const { return sep.separable(); }
    // dy and h are the row's literal values. dx = (j - xr) + h, one stored
    // step (j - xr a whole number); the sheared column xr + dx is tested
    // unstored, so the test value adds the rounding of that sum; xs and ys
    // are one stored step each from dx, dy.
    //
    // borne() gives those bounds from the magnitudes of a = j - xr, dx,
    // dx c and dx s: sums and products of non-negative terms by
    // non-negative constants, never smaller when a magnitude grows
    // (rounding to nearest is monotone).
    template <class T>
    [[gnu::always_inline]] void borne(T a, T dx, T dxc, T dxs, const ligne_inclinaison& l, double dys, double dyc,
                                      T& e_x, T& sx, T& sy, T& e) const {
        const T e_dx = kappa_passe * (a + std::fabs(l.h));
        e_x = 2 * (e_dx + kappa_passe * (std::fabs(static_cast<double>(k.xr)) + dx));
        sx = dxc + std::fabs(dys) + std::fabs(static_cast<double>(k.xr));
        sy = dxs + std::fabs(dyc) + std::fabs(static_cast<double>(k.yr));
        const T ex = std::fabs(k.c) * e_dx + kappa_passe * sx, ey = std::fabs(k.s) * e_dx + kappa_passe * sy;
        e = 2 * (ex > ey ? ex : ey);
    }
    // One bound for the whole row: |a| is at most its value at either end
    // of the row when j - xr does not wrap there (it is then monotone in
    // j), else at most 2^31; |dx| <= |a| + |h|, |dx c| <= that times |c|,
    // and so on, each computed with the lane's operation on the larger
    // operands. A larger e_x keeps the column tests sound (a lane that
    // passes them with it passes them with its own); so when every maximum
    // is moderate each lane's tests and bound hold with the row's, and only
    // the column tests remain per lane.
    bool borne_ligne(const ligne_inclinaison& l, double dys, double dyc, double& e_x, double& e) const {
        const std::int64_t gauche = -static_cast<std::int64_t>(k.xr);
        const std::int64_t droite = static_cast<std::int64_t>(larg) - 1 - k.xr;
        const bool sans_repli = gauche >= INT32_MIN && droite <= INT32_MAX;
        const double a = sans_repli ? static_cast<double>(std::max(std::llabs(gauche), std::llabs(droite))) : 0x1p31;
        const double dx = a + std::fabs(l.h);
        double sx, sy;
        borne(a, dx, dx * std::fabs(k.c), dx * std::fabs(k.s), l, dys, dyc, e_x, sx, sy, e);
        return sure(dx) && sure(e_x) && sure(sx) && sure(sy) && sure(e);
    }
    template <int N>
    auto approchee(std::int32_t i) const {
        using vr = vr_n<N>;
        using vm = vm_n<N>;
        ligne_inclinaison l{};
        bool ok = true, uniforme = false;
        double e_x_ligne = 0, e_ligne = 0;
        try {
            l = ligne_source_inclinaison(k, i);
        } catch (...) {
            ok = false;
        }
        const double dys = l.dy * k.s, dyc = l.dy * k.c;
        if (ok) uniforme = borne_ligne(l, dys, dyc, e_x_ligne, e_ligne);
        return [this, l, ok, uniforme, dys, dyc, e_x_ligne, e_ligne](std::int32_t j, positions_v<N>& p)
                   __attribute__((always_inline)) {
                       if (!ok) return laisser_v(p);
                       const vr a = ecarts32_v<N>(j, k.xr);
                       const double xr = k.xr, yr = k.yr;
                       const vr dx = a + l.h;
                       const vr x = xr + dx;
                       const vr max_x = diffuser_v<N>(static_cast<double>(larg) - 1);
                       const vr dxc = dx * k.c, dxs = dx * k.s;
                       p.xs = (dxc - dys) + xr;
                       p.ys = (dxs + dyc) + yr;
                       if (uniforme) {
                           // The literal leaves the pixel when xr + dx < 0 or > W - 1.
                           p.sans_source = (x < -e_x_ligne) | (x > max_x + e_x_ligne);
                           p.approchee = (x > e_x_ligne) & (x < max_x - e_x_ligne);
                           p.e = diffuser_v<N>(e_ligne);
                           return;
                       }
                       vr e_x, sx, sy;
                       borne(absolu_v(a), absolu_v(dx), absolu_v(dxc), absolu_v(dxs), l, dys, dyc, e_x, sx, sy, p.e);
                       const vm moderes = sure_v(dx) & sure_v(e_x);
                       p.sans_source = moderes & ((x < -e_x) | (x > max_x + e_x));
                       p.approchee = moderes & (x > e_x) & (x < max_x - e_x) & sure_v(sx) & sure_v(sy);
                   };
    }
    // The same, as an affine form (a = j - xr, d = a + h) where the row's
    // one bound holds and j - xr does not wrap: its columns are those whose
    // sheared column x = xr + d passes the tests above, a run, as x grows
    // with j.
    bool affine(std::int32_t i, ligne_affine& f) const {
        const std::int64_t gauche = -static_cast<std::int64_t>(k.xr);
        const std::int64_t droite = static_cast<std::int64_t>(larg) - 1 - k.xr;
        if (larg <= 0 || gauche < INT32_MIN || droite > INT32_MAX) return false;
        ligne_inclinaison l{};
        try {
            l = ligne_source_inclinaison(k, i);
        } catch (...) {
            return false;
        }
        const double dys = l.dy * k.s, dyc = l.dy * k.c;
        double e_x = 0, e = 0;
        if (!borne_ligne(l, dys, dyc, e_x, e)) return false;
        const double xr = k.xr, max_x = static_cast<double>(larg) - 1;
        f.a0 = -xr;
        f.h = l.h;
        f.cx = k.c;
        f.bx = dys;
        f.x0 = xr;
        f.cy = k.s;
        f.by = dyc;
        f.y0 = k.yr;
        f.e0 = e;
        auto x = [&](std::int32_t j) { return xr + ((static_cast<double>(j) + f.a0) + l.h); };
        const auto [a1, b1] = run_colonnes(0, larg, [&](std::int32_t j) { return x(j) > e_x; });
        const auto [a2, b2] = run_colonnes(0, larg, [&](std::int32_t j) { return x(j) < max_x - e_x; });
        f.debut = std::max(a1, a2);
        f.fin = std::min(b1, b2);
        return f.debut < f.fin;
    }
};

// Pass 2: rows, the row's mapping once per row.
struct description_verticale {
    static constexpr int source = source_travail1, cible = source_travail2;
    static constexpr ordre_passe ordre = ordre_passe::lignes;
    static constexpr bornes regle = bornes::strictes;
    const constantes_verticales& k;
    std::int32_t larg = 0;
    auto ligne(std::int32_t i) const {
        return [this, l = ligne_perspective_verticale(k, i)](std::int32_t j, position_source& p) {
            p = source_perspective_verticale(k, l, j);
            return true;
        };
    }
    // q, sx and ys are the row's literal values; xs = (j - xc) sx + xc, one
    // stored step (j - xc unstored: its rounding here is one more term).
    template <int N>
    auto approchee(std::int32_t i) const {
        using vr = vr_n<N>;
        using vm = vm_n<N>;
        ligne_verticale l{};
        double ys = 0;
        bool ok = true;
        try {
            l = ligne_perspective_verticale(k, i);
            ys = source_perspective_verticale(k, l, 0).ys;
        } catch (...) {
            ok = false;
        }
        return [this, l, ys, ok](std::int32_t j, positions_v<N>& p) __attribute__((always_inline)) {
            if (!ok) return laisser_v(p);
            const vr d = (colonnes_v<N>(j) - k.xc) * l.sx;
            p.xs = d + k.xc;
            p.ys = diffuser_v<N>(ys);
            const vr somme = absolu_v(d) + std::fabs(k.xc);
            p.e = 2 * kappa_passe * somme;
            p.approchee = sure_v(somme);
            p.sans_source = vm{};
        };
    }
    // The same, as an affine form (a = j - xc, ys = (a 0 + ys) + 0, which is
    // ys but for the sign of a zero) where every lane is approchee: |d| is
    // largest at either end of the row.
    bool affine(std::int32_t i, ligne_affine& f) const {
        if (larg <= 0) return false;
        ligne_verticale l{};
        double ys = 0;
        try {
            l = ligne_perspective_verticale(k, i);
            ys = source_perspective_verticale(k, l, 0).ys;
        } catch (...) {
            return false;
        }
        f.a0 = -k.xc;
        f.cx = l.sx;
        f.x0 = k.xc;
        f.by = ys;
        f.ke = 2 * kappa_passe;
        f.fin = larg;
        const double d_debut = (0.0 - k.xc) * l.sx, d_fin = (static_cast<double>(larg - 1) - k.xc) * l.sx;
        return sure(std::fabs(d_debut) + std::fabs(k.xc)) && sure(std::fabs(d_fin) + std::fabs(k.xc));
    }
};

// Pass 3: column by column, the column's mapping once per column; a failure
// at a column's mapping leaves the columns before it written and none after.
//
// When no pixel of the pass can fail, it runs row by row instead: it reads
// travail2 and writes the raster of kind 2, so each pixel it writes depends
// on travail2 alone and is written once, and the raster ends the same
// whatever the order. No pixel fails when every column's mapping (p, sy and
// xs = p + xc) succeeds and ys = (i - yc) sy + yc stays far below the
// double range for every row.
struct description_horizontale {
    static constexpr int source = source_travail2, cible = source_image;
    static constexpr ordre_passe ordre = ordre_passe::colonnes;
    static constexpr bornes regle = bornes::strictes;
    const constantes_horizontales& k;
    std::int32_t larg, haut;
    // sy and xs of every column, filled when the pass may run by rows.
    std::vector<double> sy, xs;
    auto ligne(std::int32_t j) const {
        return [this, c = colonne_perspective_horizontale(k, j)](std::int32_t i, position_source& p) {
            p = source_perspective_horizontale(k, c, i);
            return true;
        };
    }
    void preparer_rapide() {
        try {
            std::vector<double> s(static_cast<std::size_t>(larg)), x(static_cast<std::size_t>(larg));
            const double dy_max = std::max(std::fabs(k.yc), std::fabs(static_cast<double>(haut) - 1 - k.yc));
            if (!sure(k.yc)) return;
            for (std::int32_t j = 0; j < larg; ++j) {
                const colonne_horizontale c = colonne_perspective_horizontale(k, j);
                const double xj = source_perspective_horizontale(k, c, 0).xs;
                if (!sure(dy_max * std::fabs(c.sy))) return;
                s[static_cast<std::size_t>(j)] = c.sy;
                x[static_cast<std::size_t>(j)] = xj;
            }
            sy = std::move(s);
            xs = std::move(x);
        } catch (...) {
        }
    }
    bool en_lignes() const { return !sy.empty(); }
    // Run by rows, output column j samples source column xs[j] at every
    // row, the literal value in its slot.
    static constexpr bool colonnes_fixes = true;
    // Row i: xs is the column's literal value, ys = (i - yc) sy + yc one
    // stored step (i - yc unstored).
    template <int N>
    auto approchee(std::int32_t i) const {
        using vr = vr_n<N>;
        using vm = vm_n<N>;
        return [this, di = i - k.yc](std::int32_t j, positions_v<N>& p) __attribute__((always_inline)) {
            vr s;
            std::memcpy(&s, sy.data() + j, sizeof s);
            std::memcpy(&p.xs, xs.data() + j, sizeof p.xs);
            const vr d = di * s;
            p.ys = d + k.yc;
            const vr somme = absolu_v(d) + std::fabs(k.yc);
            p.e = 2 * kappa_passe * somme;
            p.approchee = sure_v(somme);
            p.sans_source = vm{};
        };
    }
};

}  // namespace

void passe_inclinaison(jeu_images& images, const constantes_inclinaison& k) {
    description_inclinaison d{k, images.larg_img, images.haut_img, {}};
    passe_litterale(images, d);
}

void passe_verticale(jeu_images& images, const constantes_verticales& k) {
    description_verticale d{k, images.larg_img};
    passe_litterale(images, d);
}

void passe_horizontale(jeu_images& images, const constantes_horizontales& k) {
    description_horizontale d{k, images.larg_img, images.haut_img, {}, {}};
    passe_litterale(images, d);
}

void passe_inclinaison_rapide(jeu_images& images, const constantes_inclinaison& k, const reglages_boucle& r) {
    description_inclinaison d{k, images.larg_img, images.haut_img, {}};
    lancer_passe(images, d, r, {0, nb_passes_methode1});
}

void passe_verticale_rapide(jeu_images& images, const constantes_verticales& k, const reglages_boucle& r) {
    description_verticale d{k, images.larg_img};
    lancer_passe(images, d, r, {1, nb_passes_methode1});
}

void passe_horizontale_rapide(jeu_images& images, const constantes_horizontales& k, const reglages_boucle& r) {
    description_horizontale d{k, images.larg_img, images.haut_img, {}, {}};
    lancer_passe(images, d, r, {2, nb_passes_methode1});
}

namespace {

// Pass p handed to d, or run whole without one.
void mener(conducteur_passes* d, jeu_images& images, const passe_plan& p) {
    if (d)
        d->passe(p);
    else
        p.entiere(raster_du_plan(images, p.cible));
}

passe_plan passe_methode1(int rang, raster_plan source, raster_plan cible) {
    passe_plan p;
    p.rang = rang;
    p.nb_passes = nb_passes_methode1;
    p.source = source;
    p.cible = cible;
    return p;
}

}  // namespace

void rotation_inclinaison(magasin_cadre& cadre, jeu_images& images, const etat_geometrie& g, journal_trace& j,
                          const reglages_boucle& r, conducteur_passes* d) {
    constantes_inclinaison k;
    const double theta = stocker(std::atan(static_cast<reel>(g.pente_axe_h)));
    k.s = stocker(std::sin(static_cast<reel>(theta)));
    k.c = stocker(std::cos(static_cast<reel>(theta)));
    k.xr = arrondir32(g.xc);
    k.yr = arrondir32(g.yc);
    const double phi = stocker(std::atan(static_cast<reel>(g.pente_axe_v)) + theta);
    k.t = stocker(std::tan(static_cast<reel>(phi)));
    j.ajouter(degres(theta, j));
    j.ajouter(degres(phi, j));

    passe_plan p = passe_methode1(0, raster_plan::image, raster_plan::travail1);
    p.entiere = [&](raster&) { passe_inclinaison_rapide(images, k, r); };
    p.lignes = [&] { return lignes_passe(images, description_inclinaison{k, images.larg_img, images.haut_img, {}}, r); };
    mener(d, images, p);

    // The corners in travail1, relative to (xr, yr): the inverse of the
    // pass's mapping. They are not shifted back by (xr, yr).
    for (int n = 1; n <= 4; ++n) {
        const reel dx = difference32(cadre.xp[n], k.xr);
        const reel dy = difference32(cadre.yp[n], k.yr);
        const double u = stocker(dx * k.c + dy * k.s);
        const double v = stocker(-dx * k.s + dy * k.c);
        cadre.xp[n] = arrondir32(static_cast<reel>(u) - static_cast<reel>(v) * k.t);
        cadre.yp[n] = arrondir32(v);
    }
}

namespace {

// The vertical pass's constants from the side lines (cotes_coins), and d.
constantes_verticales constantes_verticale(const etat_geometrie& g, double& d) {
    const reel bh = g.bh, bb = g.bb;
    d = stocker((bh - bb) / 2);
    constantes_verticales k;
    k.xc = g.xc;
    k.yc = g.yc;
    k.xc1 = stocker(diviser(bh - bb, bh + bb) * d);
    k.yc1 = stocker(diviser(2 * bb * bh, bh + bb));
    k.lg01 = stocker(static_cast<reel>(g.bd) - g.bg);
    k.ad = g.ad;
    k.ag = g.ag;
    return k;
}

// The corners after the vertical pass: the inverse of the row mapping with
// its sign reversed (y now points up), and of the column scaling at that
// row.
void coins_verticale(magasin_cadre& cadre, const constantes_verticales& k) {
    for (int n = 1; n <= 4; ++n) {
        const reel x = cadre.xp[n], y = cadre.yp[n];
        const double yp = stocker(diviser(y * k.xc1, static_cast<reel>(k.yc1) - y));
        const double s2 = stocker(diviser(static_cast<reel>(k.ad) - k.ag, k.lg01) * y + 1);
        const double xp = stocker(diviser(x, s2));
        cadre.xp[n] = arrondir32(xp);
        cadre.yp[n] = arrondir32(yp);
    }
}

// The horizontal pass's constants from the side lines, and d.
constantes_horizontales constantes_horizontale(const etat_geometrie& g, double& d) {
    const reel bd = g.bd, bg = g.bg;
    d = stocker(-(bd - bg) / 2);
    constantes_horizontales k;
    k.xc = g.xc;
    k.yc = g.yc;
    k.xc2 = stocker(diviser(bd - bg, bd + bg) * d);
    k.yc2 = stocker(diviser(2 * bg * bd, bd + bg));
    k.ht01 = stocker(static_cast<reel>(g.bh) - g.bb);
    k.ah = g.ah;
    k.ab = g.ab;
    return k;
}

}  // namespace

bool constantes_derniere_passe(magasin_cadre cadre, etat_geometrie g, constantes_horizontales& k) {
    try {
        double d;
        cotes_coins(cadre, g);
        coins_verticale(cadre, constantes_verticale(g, d));
        cotes_coins(cadre, g);
        k = constantes_horizontale(g, d);
        return true;
    } catch (...) {
        return false;
    }
}

void correction_perspective(magasin_cadre& cadre, jeu_images& images, etat_geometrie& g, journal_trace& j,
                            const reglages_boucle& r, conducteur_passes* conducteur) {
    // Vertical pass: the top and bottom sides cut the centre column at bh
    // and bb; rows are remapped so that they come at +d and -d.
    cotes_coins(cadre, g);
    {
        double d;
        const constantes_verticales k = constantes_verticale(g, d);
        tracer_passe(cadre, d, g, j);

        passe_plan p = passe_methode1(1, raster_plan::travail1, raster_plan::travail2);
        p.entiere = [&](raster&) { passe_verticale_rapide(images, k, r); };
        p.lignes = [&] { return lignes_passe(images, description_verticale{k, images.larg_img}, r); };
        // What the last pass will leave, from the frame as this pass takes it.
        p.laissees_derniere = [&](zones_laissees& z) {
            constantes_horizontales k3;
            return constantes_derniere_passe(cadre, g, k3) &&
                   zones_laissees_horizontale(k3, images.larg_img, images.haut_img, z);
        };
        mener(conducteur, images, p);
        coins_verticale(cadre, k);
        lister_points(cadre, j);
    }

    // Horizontal pass: the same with rows and columns exchanged, from the
    // corners the vertical pass left.
    cotes_coins(cadre, g);
    double d;
    const constantes_horizontales k = constantes_horizontale(g, d);
    tracer_passe(cadre, d, g, j);

    passe_plan p = passe_methode1(2, raster_plan::travail2, raster_plan::image);
    p.entiere = [&](raster&) { passe_horizontale_rapide(images, k, r); };
    p.lignes = [&] {
        return lignes_passe(images, description_horizontale{k, images.larg_img, images.haut_img, {}, {}}, r);
    };
    mener(conducteur, images, p);

    // Corners: y through the column's scale; x through the exact inverse of
    // the column mapping, so that it is the straightened position relative
    // to the centre (the crop uses it as the frame's left and right edges).
    for (int n = 1; n <= 4; ++n) {
        const std::int32_t x = cadre.xp[n];
        const reel y = cadre.yp[n];
        const double s3 = stocker(diviser(static_cast<reel>(k.ah) - k.ab, k.ht01) * x + 1);
        const std::int32_t yp = arrondir32(diviser(y, s3));
        const std::int32_t xp = arrondir32(x_apres_horizontale(x, k.xc2, k.yc2));
        cadre.xp[n] = xp;
        cadre.yp[n] = yp;
    }
}

bool zones_laissees_horizontale(const constantes_horizontales& k, std::int32_t l, std::int32_t h,
                                zones_laissees& z) {
    constexpr double marge = 1e-3;
    const double y_min = marge, y_max = static_cast<double>(h) - 1 - marge;
    std::int32_t debut_max = 0, fin_min = h - 1, premiere = -1, derniere = -1;
    bool trou = false;
    for (std::int32_t j = 0; j < l; ++j) {
        double sy, xs;
        try {
            const colonne_horizontale c = colonne_perspective_horizontale(k, j);
            sy = c.sy;
            xs = source_perspective_horizontale(k, c, 0).xs;
        } catch (...) {
            return false;
        }
        // The run of rows i whose source row (i - yc) sy + yc lies within
        // [y_min, y_max], a row narrower at each end.
        double bas_i = -1, haut_i = -2;
        if (colonne_dans_image(bornes::strictes, xs, l) && std::isfinite(sy) && std::isfinite(k.yc)) {
            if (sy > 1e-9 || sy < -1e-9) {
                const double a = k.yc + (y_min - k.yc) / sy, b = k.yc + (y_max - k.yc) / sy;
                bas_i = std::ceil(std::min(a, b)) + 1;
                haut_i = std::floor(std::max(a, b)) - 1;
            } else if (k.yc >= y_min + 1 && k.yc <= y_max - 1) {
                bas_i = 0;
                haut_i = h - 1;
            }
        }
        const bool ecrite = bas_i <= haut_i && bas_i <= h - 1 && haut_i >= 0;
        if (!ecrite) {
            if (premiere >= 0) trou = true;  // a column left whole after written ones
            continue;
        }
        if (trou) return false;
        if (premiere < 0) premiere = j;
        derniere = j;
        debut_max = std::max(debut_max, static_cast<std::int32_t>(std::max(bas_i, 0.0)));
        fin_min = std::min(fin_min, static_cast<std::int32_t>(std::min(haut_i, static_cast<double>(h - 1))));
    }
    if (premiere < 0 || debut_max > fin_min) return false;
    z.larg = l;
    z.haut = h;
    z.haut_garde = debut_max;
    z.bas_garde = fin_min + 1;
    z.gauche = premiere;
    z.droite = derniere + 1;
    return 2 * z.pixels() <= static_cast<std::uint64_t>(l) * static_cast<std::uint64_t>(h);
}

namespace {

constexpr trajet_passe trajets_methode1[] = {{raster_plan::image, raster_plan::travail1},
                                             {raster_plan::travail1, raster_plan::travail2},
                                             {raster_plan::travail2, raster_plan::image}};
static_assert(std::size(trajets_methode1) == nb_passes_methode1);

void etapes_methode1(const contexte_methode& c, conducteur_passes& d) {
    lister_points(c.cadre, c.journal);
    trouver_axes(c.cadre, c.geo, c.journal);
    d.preparer_rasters();
    rotation_inclinaison(c.cadre, c.images, c.geo, c.journal, c.reglages, &d);
    correction_perspective(c.cadre, c.images, c.geo, c.journal, c.reglages, &d);
}

}  // namespace

const plan_methode plan_methode1{trajets_methode1, etapes_methode1};

}  // namespace tavrin
