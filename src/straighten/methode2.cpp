#include "straighten/methode2.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "straighten/lignes_passe.h"
#include "straighten/passes.h"
#include "straighten/passes_rapides.h"

namespace tavrin {

void rotation_points(magasin_cadre& cadre, etat_geometrie& g) {
    const double theta = stocker(std::atan(static_cast<reel>(g.pente_axe_h)));
    g.sin_rot = stocker(std::sin(static_cast<reel>(theta)));
    g.cos_rot = stocker(std::cos(static_cast<reel>(theta)));
    const double phi = stocker(std::atan(static_cast<reel>(g.pente_axe_v)) + theta);
    g.tan_incl = stocker(std::tan(static_cast<reel>(phi)));
    // Unlike method 1, the centre is not rounded.
    for (int n = 1; n <= 4; ++n) {
        const double dx = stocker(cadre.xp[n] - static_cast<reel>(g.xc));
        const double dy = stocker(cadre.yp[n] - static_cast<reel>(g.yc));
        const double u = stocker(static_cast<reel>(dx) * g.cos_rot + static_cast<reel>(dy) * g.sin_rot);
        const double v = stocker(-static_cast<reel>(dx) * g.sin_rot + static_cast<reel>(dy) * g.cos_rot);
        cadre.xp[n] = arrondir32(static_cast<reel>(u) - static_cast<reel>(v) * g.tan_incl);
        cadre.yp[n] = arrondir32(v);
    }
}

void perspective_points(magasin_cadre& cadre, etat_geometrie& g, journal_trace& j) {
    // Vertical step.
    cotes_coins(cadre, g);
    {
        const reel bh = g.bh, bb = g.bb;
        const double d = stocker((bh - bb) / 2);
        g.xc1 = stocker(diviser(bh - bb, bh + bb) * d);
        g.yc1 = stocker(diviser(2 * bb * bh, bh + bb));
        g.lg01 = stocker(static_cast<reel>(g.bd) - g.bg);
        g.pente_lg = stocker(static_cast<reel>(g.ad) - g.ag);
    }
    for (int n = 1; n <= 4; ++n) {
        const reel x = cadre.xp[n], y = cadre.yp[n];
        const double yp = stocker(diviser(y * g.xc1, static_cast<reel>(g.yc1) - y));
        const double s = stocker(diviser(g.pente_lg, g.lg01) * y + 1);
        const double xp = stocker(diviser(x, s));
        cadre.xp[n] = arrondir32(xp);
        cadre.yp[n] = arrondir32(yp);
    }
    lister_points(cadre, j);

    // Horizontal step.
    cotes_coins(cadre, g);
    {
        const reel bd = g.bd, bg = g.bg;
        const double d = stocker(-(bd - bg) / 2);
        g.xc2 = stocker(diviser(bd - bg, bd + bg) * d);
        g.yc2 = stocker(diviser(2 * bg * bd, bd + bg));
        g.ht01 = stocker(static_cast<reel>(g.bh) - g.bb);
        g.pente_ht = stocker(static_cast<reel>(g.ah) - g.ab);
    }
    // x through the exact inverse of the column mapping of source_methode2,
    // so that it is the straightened position relative to the centre.
    for (int n = 1; n <= 4; ++n) {
        const std::int32_t x = cadre.xp[n];
        const reel y = cadre.yp[n];
        const double s = stocker(diviser(g.pente_ht, g.ht01) * x + 1);
        const std::int32_t yp = arrondir32(diviser(y, s));
        const std::int32_t xp = arrondir32(x_apres_horizontale(x, g.xc2, g.yc2));
        cadre.xp[n] = xp;
        cadre.yp[n] = yp;
    }
}

namespace {

// The one pass, described once (passes.h): rows in order, sampled rows up to
// H. What depends on a column alone is computed once per column before the
// first pixel, each part's failure kept to be raised where the per-pixel
// mapping raises it: at that column's pixel of the first row, in the order
// x0, y0, the column's part, the rest.
struct description_methode2 {
    static constexpr int source = source_image, cible = source_travail1;
    static constexpr ordre_passe ordre = ordre_passe::lignes;
    static constexpr bornes regle = bornes::ligne_blanche;

    struct colonne {
        colonne_methode2 c{};
        double x0 = 0;
        std::exception_ptr echec_x0, echec;
    };

    description_methode2(const etat_geometrie& geo, std::int32_t largeur) : g(geo), larg(largeur) {}

    const etat_geometrie& g;
    std::int32_t larg;
    std::vector<colonne> colonnes;

    void preparer() {
        colonnes.resize(static_cast<std::size_t>(larg));
        for (std::int32_t col = 0; col < larg; ++col) {
            colonne& k = colonnes[static_cast<std::size_t>(col)];
            try {
                k.x0 = x0_methode2(g, col);
            } catch (...) {
                k.echec_x0 = std::current_exception();
                continue;
            }
            try {
                k.c = colonne_source_methode2(g, k.x0);
            } catch (...) {
                k.echec = std::current_exception();
            }
        }
    }

    // For the positions in double precision: pente_lg / lg01 (the literal
    // keeps it extended: one more rounding here), valid when every constant
    // is finite and lg01 is not zero (else every pixel raises); the
    // columns' p and sy side by side, and which columns' mappings succeed;
    // over the columns that succeed, the range of sy and the largest |p|
    // (for a row's bound, see approchee), when there is one and it is
    // moderate.
    double pente = 0, yc1_xc1 = 0;
    bool rapide = false;
    std::vector<double> p_, sy_;
    std::vector<long> reussie_;
    double sy_min = 0, sy_max = 0, p_max = 0;
    bool etendue = false;

    void preparer_rapide() {
        for (double x : {g.xc, g.yc, g.xc1, g.yc1, g.pente_lg, g.lg01, g.tan_incl, g.cos_rot, g.sin_rot})
            if (!sure(x)) return;
        if (g.lg01 == 0) return;
        pente = g.pente_lg / g.lg01;
        yc1_xc1 = 2.1 * std::fabs(g.yc1 * g.xc1);
        if (!sure(pente) || !sure(yc1_xc1)) return;
        p_.resize(colonnes.size());
        sy_.resize(colonnes.size());
        reussie_.resize(colonnes.size());
        for (std::size_t n = 0; n < colonnes.size(); ++n) {
            const colonne& k = colonnes[n];
            p_[n] = k.c.p;
            sy_[n] = k.c.sy;
            const bool reussie = !k.echec_x0 && !k.echec;
            reussie_[n] = reussie ? -1 : 0;
            if (!reussie) continue;
            if (!etendue) {
                sy_min = sy_max = k.c.sy;
                etendue = true;
            }
            sy_min = std::min(sy_min, k.c.sy);
            sy_max = std::max(sy_max, k.c.sy);
            p_max = std::max(p_max, std::fabs(k.c.p));
        }
        etendue = etendue && sure(sy_min) && sure(sy_max) && sure(p_max);
        rapide = true;
    }

    // The bound of the chain below from the magnitudes of its values (y1,
    // q, kq = pente q, p, x1, qt = q tan_incl, the sums of the two turned
    // coordinates' terms) and inv2 = (1 / den)^2: e_den, e_q and the
    // position's e. T is one lane each (a vector) or a row's maxima (a
    // double). Every step adds or multiplies non-negative terms by
    // non-negative constants, and rounding to nearest is monotone, so the
    // bound never shrinks when a magnitude grows.
    template <class T>
    [[gnu::always_inline]] void borne(T y1, T inv2, T q, T kq, T p, T x1, T qt, T sxs, T sys, T& e_den, T& e_q,
                                      T& e) const {
        const T e_y1 = kappa_passe * y1;
        e_den = e_y1 + kappa_passe * (y1 + std::fabs(g.xc1));
        e_q = yc1_xc1 * e_den * inv2 + 2 * kappa_passe * q;
        const T e_sx = std::fabs(pente) * e_q + kappa_passe * (kq + 1);
        const T e_x1 = p * e_sx + kappa_passe * x1;
        const T e_x2 = e_x1 + std::fabs(g.tan_incl) * e_q + kappa_passe * (x1 + qt);
        const T ex = std::fabs(g.cos_rot) * e_x2 + std::fabs(g.sin_rot) * e_q + kappa_passe * sxs;
        const T ey = std::fabs(g.sin_rot) * e_x2 + std::fabs(g.cos_rot) * e_q + kappa_passe * sys;
        e = 2 * (ex > ey ? ex : ey);
    }

    // One bound for a whole row, where it holds: every lane's computed
    // values are bounded by the row's maxima below, each computed with the
    // lane's own operation on the extreme inputs (rounding to nearest is
    // monotone and odd):
    //   y1 = y0 sy lies between y0 sy_min and y0 sy_max, so den = y1 - xc1
    //   lies in [dlo, dhi]; when that range excludes 0, |den| >= dmin, so
    //   |1 / den| <= 1 / dmin and inv2 <= (1 / dmin)^2;
    //   |q| <= (|yc1| y1_max) (1 / dmin), |kq| <= |pente| q_max,
    //   |sx| <= kq_max + 1, |x1| <= p_max sx_max, |qt| <= q_max |tan_incl|,
    //   |x2| <= x1_max + qt_max, and the turned terms likewise.
    // So borne() at the maxima is at least each lane's bound, and when the
    // row's pole test (dmin > 2 e_den) and moderation tests pass, every
    // lane's pass too: each lane whose column succeeds is approchee, with
    // that one bound. False (and the lanes keep their own bounds) when the
    // range meets 0 (a pole on the row) or a maximum is not moderate.
    bool borne_ligne(double y0, double& e_ligne) const {
        if (!etendue) return false;
        const double a1 = y0 * sy_min, b1 = y0 * sy_max;
        const double lo = std::min(a1, b1), hi = std::max(a1, b1);
        const double dlo = lo - g.xc1, dhi = hi - g.xc1;
        const double dmin = dlo > 0 ? dlo : dhi < 0 ? -dhi : 0;
        if (!(dmin > 0)) return false;
        const double y1 = std::max(std::fabs(lo), std::fabs(hi));
        const double inverse = 1 / dmin;
        const double inv2 = inverse * inverse;
        const double q = (std::fabs(g.yc1) * y1) * inverse;
        const double kq = std::fabs(pente) * q;
        const double sx = kq + 1;
        const double x1 = p_max * sx;
        const double qt = q * std::fabs(g.tan_incl);
        const double x2 = x1 + qt;
        const double x2c = x2 * std::fabs(g.cos_rot), qs = q * std::fabs(g.sin_rot);
        const double x2s = x2 * std::fabs(g.sin_rot), qc = q * std::fabs(g.cos_rot);
        const double sxs = (x2c + qs) + std::fabs(g.xc);
        const double sys = (x2s + qc) + std::fabs(g.yc);
        double e_den, e_q;
        borne(y1, inv2, q, kq, p_max, x1, qt, sxs, sys, e_den, e_q, e_ligne);
        return dmin > 2 * e_den && sure(y1) && sure(q) && sure(e_q) && sure(x1) && sure(x2) && sure(sxs) &&
               sure(sys) && sure(e_ligne);
    }

    // The column's x0, p, sy and the row's y0 are the literal values; the
    // rest, a chain of stored steps, in double precision with the bounds:
    //   y1 = y0 sy                 e_y1 = kappa |y1|
    //   den = y1 - xc1             e_den = e_y1 + kappa (|y1| + |xc1|)
    //   q = yc1 y1 / den           = yc1 + yc1 xc1 / den: moves by at most
    //                              2 |yc1 xc1| e / den^2 when den moves by
    //                              e < |den| / 2 (and den is then not zero
    //                              in the literal either), plus roundings
    //   sx = (pente_lg / lg01) q + 1, x1 = p sx, x2 = x1 + q tan_incl,
    //   xs, ys = the rotation of (x2, q) about (xc, yc).
    // A row whose one bound holds (borne_ligne) skips the lanes' bounds and
    // tests.
    template <int N>
    auto approchee(std::int32_t row) const {
        using vr = vr_n<N>;
        using vm = vm_n<N>;
        double y0 = 0, e_ligne = 0;
        bool ok = rapide, uniforme = false;
        try {
            y0 = y0_methode2(g, row);
        } catch (...) {
            ok = false;
        }
        if (ok) uniforme = borne_ligne(y0, e_ligne);
        return [this, y0, ok, uniforme, e_ligne](std::int32_t col, positions_v<N>& a) __attribute__((always_inline)) {
            if (!ok) return laisser_v(a);
            vr sy, p;
            vm reussie;
            std::memcpy(&sy, sy_.data() + col, sizeof sy);
            std::memcpy(&p, p_.data() + col, sizeof p);
            std::memcpy(&reussie, reussie_.data() + col, sizeof reussie);
            const vr y1 = y0 * sy;
            const vr den = y1 - g.xc1;
            const vr inverse = 1 / den;
            const vr q = (g.yc1 * y1) * inverse;
            const vr kq = pente * q;
            const vr sx = kq + 1;
            const vr x1 = p * sx;
            const vr qt = q * g.tan_incl;
            const vr x2 = x1 + qt;
            const vr x2c = x2 * g.cos_rot, qs = q * g.sin_rot, x2s = x2 * g.sin_rot, qc = q * g.cos_rot;
            a.xs = (x2c - qs) + g.xc;
            a.ys = (x2s + qc) + g.yc;
            a.sans_source = vm{};
            if (uniforme) {
                a.e = diffuser_v<N>(e_ligne);
                a.approchee = reussie;
                return;
            }
            const vr sxs = absolu_v(x2c) + absolu_v(qs) + std::fabs(g.xc);
            const vr sys = absolu_v(x2s) + absolu_v(qc) + std::fabs(g.yc);
            vr e_den, e_q;
            borne(absolu_v(y1), inverse * inverse, absolu_v(q), absolu_v(kq), absolu_v(p), absolu_v(x1),
                  absolu_v(qt), sxs, sys, e_den, e_q, a.e);
            // The pole kept at a distance; every value moderate (no overflow
            // in the literal either); each test false on a NaN.
            a.approchee = reussie & (absolu_v(den) > 2 * e_den) & sure_v(y1) & sure_v(q) & sure_v(e_q) & sure_v(x1) &
                          sure_v(x2) & sure_v(sxs) & sure_v(sys) & sure_v(a.e);
        };
    }

    // The row's y0 at its first pixel, after that pixel's x0; the same at
    // every column.
    auto ligne(std::int32_t row) const {
        if (colonnes[0].echec_x0) std::rethrow_exception(colonnes[0].echec_x0);
        return [this, y0 = y0_methode2(g, row)](std::int32_t col, position_source& p) {
            const colonne& k = colonnes[static_cast<std::size_t>(col)];
            if (k.echec_x0) std::rethrow_exception(k.echec_x0);
            if (k.echec) std::rethrow_exception(k.echec);
            p = source_methode2_reste(g, y0, k.c);
            return true;
        };
    }
};

}  // namespace

void passe_methode2(jeu_images& images, const etat_geometrie& g) {
    description_methode2 d{g, images.larg_img};
    passe_litterale(images, d);
}

void passe_methode2_rapide(jeu_images& images, const etat_geometrie& g, const reglages_boucle& r) {
    description_methode2 d{g, images.larg_img};
    lancer_passe(images, d, r, {0, 1});
}

std::unique_ptr<boucle_en_lignes> lignes_methode2(const jeu_images& images, const etat_geometrie& g,
                                                  const reglages_boucle& r) {
    return lignes_passe(images, description_methode2{g, images.larg_img}, r);
}

namespace {

constexpr trajet_passe trajets_methode2[] = {{raster_plan::image, raster_plan::travail1}};

void etapes_methode2(const contexte_methode& c, conducteur_passes& d) {
    lister_points(c.cadre, c.journal);
    trouver_axes(c.cadre, c.geo, c.journal);
    rotation_points(c.cadre, c.geo);
    perspective_points(c.cadre, c.geo, c.journal);
    d.preparer_rasters();
    passe_plan p;
    p.entiere = [&](raster&) { passe_methode2_rapide(c.images, c.geo, c.reglages); };
    p.lignes = [&] { return lignes_methode2(c.images, c.geo, c.reglages); };
    d.passe(p);
}

}  // namespace

const plan_methode plan_methode2{trajets_methode2, etapes_methode2};

}  // namespace tavrin
