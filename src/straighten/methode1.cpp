#include "straighten/methode1.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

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
    template <int N>
    auto approchee(std::int32_t i) const {
        using vr = vr_n<N>;
        using vm = vm_n<N>;
        ligne_inclinaison l{};
        bool ok = true;
        try {
            l = ligne_source_inclinaison(k, i);
        } catch (...) {
            ok = false;
        }
        return [this, l, ok](std::int32_t j, positions_v<N>& p) __attribute__((always_inline)) {
            if (!ok) return laisser_v(p);
            const vr a = ecarts32_v<N>(j, k.xr);
            const double xr = k.xr, yr = k.yr;
            const vr dx = a + l.h;
            const vr e_dx = kappa_passe * (absolu_v(a) + std::fabs(l.h));
            const vr x = xr + dx;
            const vr e_x = 2 * (e_dx + kappa_passe * (std::fabs(xr) + absolu_v(dx)));
            const vr max_x = diffuser_v<N>(static_cast<double>(larg) - 1);
            // The literal leaves the pixel when xr + dx < 0 or > W - 1.
            const vm moderes = sure_v(dx) & sure_v(e_x);
            const vm hors = moderes & ((x < -e_x) | (x > max_x + e_x));
            const vm dedans = moderes & (x > e_x) & (x < max_x - e_x);
            const vr dxc = dx * k.c, dys = diffuser_v<N>(l.dy * k.s), dxs = dx * k.s, dyc = diffuser_v<N>(l.dy * k.c);
            p.xs = (dxc - dys) + xr;
            p.ys = (dxs + dyc) + yr;
            const vr sx = absolu_v(dxc) + absolu_v(dys) + std::fabs(xr);
            const vr sy = absolu_v(dxs) + absolu_v(dyc) + std::fabs(yr);
            p.e = 2 * max_v(std::fabs(k.c) * e_dx + kappa_passe * sx, std::fabs(k.s) * e_dx + kappa_passe * sy);
            p.approchee = dedans & sure_v(sx) & sure_v(sy);
            p.sans_source = hors;
        };
    }
};

// Pass 2: rows, the row's mapping once per row.
struct description_verticale {
    static constexpr int source = source_travail1, cible = source_travail2;
    static constexpr ordre_passe ordre = ordre_passe::lignes;
    static constexpr bornes regle = bornes::strictes;
    const constantes_verticales& k;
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
    description_verticale d{k};
    passe_litterale(images, d);
}

void passe_horizontale(jeu_images& images, const constantes_horizontales& k) {
    description_horizontale d{k, images.larg_img, images.haut_img, {}, {}};
    passe_litterale(images, d);
}

void passe_inclinaison_rapide(jeu_images& images, const constantes_inclinaison& k, const reglages_boucle& r) {
    description_inclinaison d{k, images.larg_img, images.haut_img, {}};
    lancer_passe(images, d, r, {0, 3});
}

void passe_verticale_rapide(jeu_images& images, const constantes_verticales& k, const reglages_boucle& r) {
    description_verticale d{k};
    lancer_passe(images, d, r, {1, 3});
}

void passe_horizontale_rapide(jeu_images& images, const constantes_horizontales& k, const reglages_boucle& r) {
    description_horizontale d{k, images.larg_img, images.haut_img, {}, {}};
    lancer_passe(images, d, r, {2, 3});
}

void rotation_inclinaison(magasin_cadre& cadre, jeu_images& images, const etat_geometrie& g, journal_trace& j,
                          const reglages_boucle& r) {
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

    passe_inclinaison_rapide(images, k, r);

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

void correction_perspective(magasin_cadre& cadre, jeu_images& images, etat_geometrie& g, journal_trace& j,
                            const reglages_boucle& r) {
    // Vertical pass: the top and bottom sides cut the centre column at bh
    // and bb; rows are remapped so that they come at +d and -d.
    cotes_coins(cadre, g);
    {
        const reel bh = g.bh, bb = g.bb;
        const double d = stocker((bh - bb) / 2);
        constantes_verticales k;
        k.xc = g.xc;
        k.yc = g.yc;
        k.xc1 = stocker(diviser(bh - bb, bh + bb) * d);
        k.yc1 = stocker(diviser(2 * bb * bh, bh + bb));
        k.lg01 = stocker(static_cast<reel>(g.bd) - g.bg);
        k.ad = g.ad;
        k.ag = g.ag;
        tracer_passe(cadre, d, g, j);

        passe_verticale_rapide(images, k, r);

        // Corners: the inverse of the row mapping with its sign reversed (y
        // now points up), and of the column scaling at that row.
        for (int n = 1; n <= 4; ++n) {
            const reel x = cadre.xp[n], y = cadre.yp[n];
            const double yp = stocker(diviser(y * k.xc1, static_cast<reel>(k.yc1) - y));
            const double s2 = stocker(diviser(static_cast<reel>(k.ad) - k.ag, k.lg01) * y + 1);
            const double xp = stocker(diviser(x, s2));
            cadre.xp[n] = arrondir32(xp);
            cadre.yp[n] = arrondir32(yp);
        }
        lister_points(cadre, j);
    }

    // Horizontal pass: the same with rows and columns exchanged, from the
    // corners the vertical pass left.
    cotes_coins(cadre, g);
    const reel bd = g.bd, bg = g.bg;
    const double d = stocker(-(bd - bg) / 2);
    constantes_horizontales k;
    k.xc = g.xc;
    k.yc = g.yc;
    k.xc2 = stocker(diviser(bd - bg, bd + bg) * d);
    k.yc2 = stocker(diviser(2 * bg * bd, bd + bg));
    k.ht01 = stocker(static_cast<reel>(g.bh) - g.bb);
    k.ah = g.ah;
    k.ab = g.ab;
    tracer_passe(cadre, d, g, j);

    passe_horizontale_rapide(images, k, r);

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

}  // namespace tavrin
