// The default pixel loop at speed: positions in double precision with error
// bounds, the double-precision bicubic kernel, rows on several threads; the
// same bytes as the literal loop, failures included (see redressement.h).

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "common/reel.h"
#include "raster/noyau_bicubique.h"
#include "straighten/registre_unites.h"
#include "straighten/lignes_defaut.h"
#include "straighten/fils_boucles.h"
#include "straighten/redressement.h"

namespace tavrin {

namespace {

// The frame's constants as the positions use them.
struct constantes_positions {
    double cos2, sin2, aspect, inv_aspect, xm, ym, xref, yref, xc1, yc1, pente, xc, yc, cos1, sin1;
    double yc1_xc1;  // 2.1 |yc1 * xc1|: the height map's sensitivity, rounding included
    double max_x, max_y;
    double u_max;    // the largest |u| of the columns
    // A bound of every position's distance to the literal one over the whole
    // frame (see borne_cadre), doubled as the row's bounds are; 0 when there
    // is none and each position carries its own.
    double e_cadre = 0;
};

// Classes of output pixels after the positions.
enum : std::uint8_t {
    classe_hors = 0,      // position proven outside the picture: the pixel is not written
    classe_dedans = 1,    // proven inside: the kernel samples it, with the margins below
    classe_douteuse = 2,  // too close to a bound to call: literal pixel, which cannot fail
    classe_risquee = 3,   // near the singular line or huge: literal pixel, which may fail
};

// One row's positions: xs, ys, their bounds (already doubled) and classes.
struct tampon_ligne {
    double* xs;
    double* ys;
    double* ex;
    double* ey;
    std::uint8_t* classe;
};

// The generic, AVX2 and AVX-512 versions of the body.
#define TAVRIN_CORPS "straighten/boucle_rapide_corps.h"
#include "raster/noyau_versions.h"

struct fonctions_ligne {
    bool (*positions)(const constantes_positions&, const double*, double, std::int32_t, const tampon_ligne&);
    void (*echantillons)(const jeu_images&, const etat_geometrie&, std::int32_t, const tampon_ligne&,
                         std::uint8_t*, statistiques_boucle&);
};

bool positions_generique(const constantes_positions& k, const double* u, double v, std::int32_t n,
                         const tampon_ligne& t) {
    return generique::positions_ligne(k, u, v, n, t);
}
void echantillons_generique(const jeu_images& images, const etat_geometrie& g, std::int32_t i,
                            const tampon_ligne& t, std::uint8_t* ligne, statistiques_boucle& s) {
    generique::echantillons_ligne(images, g, i, t, ligne, s);
}
__attribute__((target("avx2,fma"))) bool positions_avx2(const constantes_positions& k, const double* u, double v,
                                                     std::int32_t n, const tampon_ligne& t) {
    return avx2::positions_ligne(k, u, v, n, t);
}
__attribute__((target("avx2,fma"))) void echantillons_avx2(const jeu_images& images, const etat_geometrie& g,
                                                        std::int32_t i, const tampon_ligne& t,
                                                        std::uint8_t* ligne, statistiques_boucle& s) {
    avx2::echantillons_ligne(images, g, i, t, ligne, s);
}

__attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512dq"))) void echantillons_avx512(
    const jeu_images& images, const etat_geometrie& g, std::int32_t i, const tampon_ligne& t, std::uint8_t* ligne,
    statistiques_boucle& s) {
    avx512::echantillons_ligne(images, g, i, t, ligne, s);
}

// The positions are the AVX2 version's either way; the samples take the
// widest version allowed.
fonctions_ligne fonctions_choisies() {
    if (noyau::avx512_choisi()) return fonctions_ligne{positions_avx2, echantillons_avx512};
    return noyau::avx2_choisi() ? fonctions_ligne{positions_avx2, echantillons_avx2}
                                : fonctions_ligne{positions_generique, echantillons_generique};
}

// The literal loop, row by row, with progress.
void boucle_litterale(jeu_images& images, const etat_geometrie& g, const reglages_boucle& r) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    for (std::int32_t i = 0; i < haut; ++i) {
        std::uint8_t* ligne = images.lignes_t1[static_cast<std::size_t>(i)];
        for (std::int32_t j = 0; j < larg; ++j) pixel_defaut(images, g, i, j, ligne);
        annoncer_progression(r, i + 1, haut);
    }
}

bool modere(double x, double borne) { return std::isfinite(x) && std::fabs(x) <= borne; }

// The frame's constants, when every one is finite and moderate (so that u,
// v and every value up to the perspective's division stay far from
// overflow, and the divisions by c2, c_aspect and lg01 cannot fail);
// otherwise false, and the literal loop runs.
bool constantes_moderees(const etat_geometrie& g, std::int32_t larg, std::int32_t haut, constantes_positions& k) {
    constexpr double b = 1e30;
    for (double x : {g.c2, g.cos_rot2, g.sin_rot2, g.c_aspect, g.xm, g.ym, g.xref, g.yref, g.xc1, g.yc1,
                     g.pente_lg, g.lg01, g.xc, g.yc, g.cos_rot, g.sin_rot})
        if (!modere(x, b)) return false;
    if (std::fabs(g.c2) < 1 / b || std::fabs(g.c_aspect) < 1 / b || g.lg01 == 0) return false;
    const reel pente = static_cast<reel>(g.pente_lg) / g.lg01;  // as the literal loop: diviser(pente_lg, lg01)
    if (!modere(static_cast<double>(pente), b)) return false;
    k.cos2 = g.cos_rot2;
    k.sin2 = g.sin_rot2;
    k.aspect = g.c_aspect;
    k.inv_aspect = 1 / g.c_aspect;
    k.xm = g.xm;
    k.ym = g.ym;
    k.xref = g.xref;
    k.yref = g.yref;
    k.xc1 = g.xc1;
    k.yc1 = g.yc1;
    k.pente = static_cast<double>(pente);
    k.xc = g.xc;
    k.yc = g.yc;
    k.cos1 = g.cos_rot;
    k.sin1 = g.sin_rot;
    k.yc1_xc1 = 2.1 * std::fabs(g.yc1 * g.xc1);
    k.max_x = static_cast<double>(larg - 1);
    k.max_y = static_cast<double>(haut);
    return true;
}

// One thread's row buffers.
struct tampon_fil {
    explicit tampon_fil(std::size_t n) : reels(4 * n), classes(n) {}
    tampon_ligne ligne() {
        const std::size_t n = classes.size();
        return {reels.data(), reels.data() + n, reels.data() + 2 * n, reels.data() + 3 * n, classes.data()};
    }
    std::vector<double> reels;
    std::vector<std::uint8_t> classes;
};

}  // namespace

namespace {

// u of every column as the literal loop computes it (c2 is moderate: no
// failure), padded to a multiple of 4 with the last column's.
std::vector<double> colonnes(const etat_geometrie& g, std::int32_t larg) {
    std::vector<double> u((static_cast<std::size_t>(larg) + 3) / 4 * 4);
    for (std::int32_t j = 0; j < larg; ++j)
        u[static_cast<std::size_t>(j)] = stocker(diviser(static_cast<double>(difference32(j, moitie(larg))), g.c2));
    std::fill(u.begin() + larg, u.end(), u[static_cast<std::size_t>(larg - 1)]);
    return u;
}

double u_max(const std::vector<double>& u) {
    double m = 0;
    for (double x : u) m = std::max(m, std::fabs(x));
    return m;
}

// v of row i as the literal loop computes it.
double ligne_v(const etat_geometrie& g, std::int32_t haut, std::int32_t i) {
    return stocker(diviser(static_cast<double>(difference32(i, moitie(haut))), g.c2) * facteur_hauteur);
}

// True when no pixel of the literal loop can fail for this frame (moderate
// constants, k filled in): dv - xc1 keeps away from zero and the height map
// stays far from overflow.
//
// In exact arithmetic dv is affine in (u, v): DV = (u sin2 + v cos2) / c_aspect
// + ym - yref, and (u_j, v_i) range over a rectangle whose corners are the
// first and last columns' u and rows' v (u and v are monotone). DV - xc1 takes
// its extremes over the rectangle at the corners: when the four corner values
// have one sign and the smallest is d, every pixel's exact value is at least d
// away from zero. The literal's dv is off DV by rounding alone, bounded as the
// positions bound it (kappa, the frame's largest |u| and |v|); with that and
// the corners' own rounding taken off d, what remains, delta, is a lower
// bound of |den| at every pixel. Then |dy| <= |yc1| (1 + |xc1| / delta), and
// below 1e100 every later value stays below 1e200: no overflow.
bool sans_echec(const etat_geometrie& g, const constantes_positions& k, const std::vector<double>& u,
                std::int32_t larg, std::int32_t haut) {
    constexpr double kappa = 8 * 0x1p-53;
    const double v0 = ligne_v(g, haut, 0), v1 = ligne_v(g, haut, haut - 1);
    const double u0 = u[0], u1 = u[static_cast<std::size_t>(larg - 1)];
    const double v_max = std::max(std::fabs(v0), std::fabs(v1));
    const double m_vr = k.u_max * std::fabs(k.sin2) + v_max * std::fabs(k.cos2);
    const double m_vq = std::fabs(k.inv_aspect) * m_vr;
    const double e_y = std::fabs(k.inv_aspect) * (1 + kappa) * kappa * m_vr + kappa * (m_vq + std::fabs(k.ym));
    const double e_dv = e_y + kappa * (m_vq + std::fabs(k.ym) + std::fabs(k.yref));
    const double m_dv = m_vq + std::fabs(k.ym) + std::fabs(k.yref);
    double plus_petit = INFINITY;
    int signes = 0;
    for (double uc : {u0, u1})
        for (double vc : {v0, v1}) {
            const reel d = (static_cast<reel>(uc) * g.sin_rot2 + static_cast<reel>(vc) * g.cos_rot2) / g.c_aspect +
                           g.ym - g.yref - g.xc1;
            signes |= d > 0 ? 1 : d < 0 ? 2 : 3;
            plus_petit = std::min(plus_petit, static_cast<double>(std::fabs(d)));
        }
    if (signes == 3 || !(plus_petit > 0)) return false;  // the singular line crosses the output
    const double delta = plus_petit - 2 * e_dv - kappa * (m_dv + std::fabs(k.xc1));
    if (!(delta > 0)) return false;
    const double dy_max = std::fabs(k.yc1) * (1 + std::fabs(k.xc1) / delta);
    return dy_max < 1e100;
}

// A bound, valid at every output pixel, of the distance between the
// position positions_ligne computes and the literal one, when no pixel can
// fail (sans_echec is true); 0 when there is none worth having.
//
// The row's bound at a pixel (positions_ligne) is a sum of products of
// non-negative quantities: error bounds, magnitudes |den|, |dy|, |kd|, |f|,
// |du|, |dx|, |dx2| + |dy2|, and 1 / den^2. Every one is replaced here by a
// bound over the frame, which can only make the result larger:
//  - up to the perspective's division the row's bounds grow with |v|: the
//    largest |v| (first or last row) gives them for every row;
//  - den is within e_den of the literal's, which sans_echec's delta bounds
//    from below; from above, the exact DV - xc1 takes its extremes at the
//    rectangle's corners, as there;
//  - |dy| <= |yc1| |dv| / |den| <= |yc1| (1 + |xc1| / |den|), then |kd|,
//    |f|, |du| (affine in u and v), |dx| = |du| |f| and |dx2| + |dy2| follow.
// Each computed magnitude may exceed its exact bound by a few roundings
// (relative 2^-50 at most): the result is multiplied by 1.01, which covers
// that and the rounding of these bounds many times over. A frame bound above
// 1e-8 would widen the kernel's margins or send more pixels to the literal
// loop than the per-pixel bounds do: then there is none.
double borne_cadre(const etat_geometrie& g, const constantes_positions& k, const std::vector<double>& u,
                   std::int32_t larg, std::int32_t haut) {
    constexpr double kappa = 8 * 0x1p-53;
    const double v0 = ligne_v(g, haut, 0), v1 = ligne_v(g, haut, haut - 1);
    const double u0 = u[0], u1 = u[static_cast<std::size_t>(larg - 1)];
    const double v_max = std::max(std::fabs(v0), std::fabs(v1));
    // The row's bounds up to dv, at the largest |v|.
    const double m_ur = k.u_max * std::fabs(k.cos2) + v_max * std::fabs(k.sin2);
    const double m_vr = k.u_max * std::fabs(k.sin2) + v_max * std::fabs(k.cos2);
    const double m_ua = std::fabs(k.aspect) * m_ur, m_vq = std::fabs(k.inv_aspect) * m_vr;
    const double e_x = std::fabs(k.aspect) * kappa * m_ur + kappa * (m_ua + std::fabs(k.xm));
    const double e_y = std::fabs(k.inv_aspect) * (1 + kappa) * kappa * m_vr + kappa * (m_vq + std::fabs(k.ym));
    const double e_du = e_x + kappa * (m_ua + std::fabs(k.xm) + std::fabs(k.xref));
    const double e_dv = e_y + kappa * (m_vq + std::fabs(k.ym) + std::fabs(k.yref));
    const double m_dv = m_vq + std::fabs(k.ym) + std::fabs(k.yref);
    // |den| between its smallest and largest values over the frame, as
    // sans_echec bounds the smallest.
    double plus_petit = INFINITY, plus_grand = 0;
    for (double uc : {u0, u1})
        for (double vc : {v0, v1}) {
            const reel d = (static_cast<reel>(uc) * g.sin_rot2 + static_cast<reel>(vc) * g.cos_rot2) / g.c_aspect +
                           g.ym - g.yref - g.xc1;
            plus_petit = std::min(plus_petit, static_cast<double>(std::fabs(d)));
            plus_grand = std::max(plus_grand, static_cast<double>(std::fabs(d)));
        }
    const double ecart_den = 2 * e_dv + kappa * (m_dv + std::fabs(k.xc1));
    const double delta = plus_petit - ecart_den;             // the literal's |den| (sans_echec)
    const double den_max = plus_grand + 2 * ecart_den;        // this one's |den|
    const double e_den = e_dv + kappa * den_max;
    const double den_min = delta - e_den;                     // this one's |den|
    if (!(den_min > 2 * e_den)) return 0;
    const double dy = std::fabs(k.yc1) * (1 + std::fabs(k.xc1) / den_min);
    const double e_dy = k.yc1_xc1 * e_den / (den_min * den_min) + kappa * dy;
    const double kd = std::fabs(k.pente) * dy;
    const double f = kd + 1;
    const double e_f = std::fabs(k.pente) * e_dy + kappa * (kd + 1);
    const double du = m_ua + std::fabs(k.xm) + std::fabs(k.xref);
    const double dx = du * f;
    const double e_dx = (f + e_f) * e_du + du * e_f + kappa * dx;
    const double d = (dx + std::fabs(k.xref) + std::fabs(k.xc)) + (dy + std::fabs(k.yref) + std::fabs(k.yc));
    const double cs = std::fabs(k.cos1) + std::fabs(k.sin1), c0 = std::fabs(k.xc) + std::fabs(k.yc);
    const double e = 1.01 * 2 * (cs * (e_dx + e_dy + kappa * (2 * d + c0)) + kappa * (d + c0));
    return e > 0 && e <= 1e-8 ? e : 0;
}

}  // namespace

bool positions_rapides(const etat_geometrie& g, std::int32_t larg, std::int32_t haut, std::int32_t i,
                       std::vector<position_bornee>& positions) {
    constantes_positions k;
    if (larg <= 0 || haut <= 0 || !constantes_moderees(g, larg, haut, k)) return false;
    const std::vector<double> u = colonnes(g, larg);
    k.u_max = u_max(u);
    k.e_cadre = sans_echec(g, k, u, larg, haut) ? borne_cadre(g, k, u, larg, haut) : 0;
    tampon_fil tampon(u.size());
    const tampon_ligne t = tampon.ligne();
    fonctions_choisies().positions(k, u.data(), ligne_v(g, haut, i), static_cast<std::int32_t>(u.size()), t);
    positions.resize(static_cast<std::size_t>(larg));
    for (std::size_t j = 0; j < positions.size(); ++j)
        positions[j] = {t.xs[j], t.ys[j], t.ex[j], t.ey[j], t.classe[j] != classe_risquee};
    return true;
}

void passe_defaut_rapide(jeu_images& images, const etat_geometrie& g, const reglages_boucle& reglages) {
    const std::int32_t larg = images.larg_img;
    const std::int32_t haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;  // no picture: nothing to read or write
    verifier_tables_defaut(images);

    statistiques_boucle bilan;
    constantes_positions k;
    if (passes_litterales(reglages) || !constantes_moderees(g, larg, haut, k)) {
        bilan.litterale = true;
        bilan.fils = 1;
        if (reglages.statistiques) *reglages.statistiques = bilan;
        boucle_litterale(images, g, reglages);
        return;
    }

    // Everything allocated before the first pixel is written: a shortage of
    // memory leaves travail1 untouched.
    const std::vector<double> u = colonnes(g, larg);
    k.u_max = u_max(u);
    const std::size_t n = u.size();

    const int nb_fils = fils_a_lancer(reglages, static_cast<std::int64_t>(larg) * haut, haut);
    std::vector<tampon_fil> tampons;
    tampons.reserve(static_cast<std::size_t>(nb_fils));
    for (int f = 0; f < nb_fils; ++f) tampons.emplace_back(n);
    std::vector<statistiques_boucle> stats(static_cast<std::size_t>(nb_fils));
    registre_unites c(haut);
    bilan.lignes_independantes = sans_echec(g, k, u, larg, haut);
    k.e_cadre = bilan.lignes_independantes ? borne_cadre(g, k, u, larg, haut) : 0;
    const fonctions_ligne fonctions = fonctions_choisies();

    auto travailler = [&](int f) {
        const tampon_ligne t = tampons[static_cast<std::size_t>(f)].ligne();
        statistiques_boucle& s = stats[static_cast<std::size_t>(f)];
        for (std::int32_t i; (i = c.prendre()) >= 0;) {
            try {
                const bool risquee = fonctions.positions(k, u.data(), ligne_v(g, haut, i), static_cast<std::int32_t>(n), t);
                if (!bilan.lignes_independantes) {
                    if (!risquee) c.degager(i);
                    if (!c.attendre(i)) return;  // an earlier row failed
                }
                fonctions.echantillons(images, g, i, t, images.lignes_t1[static_cast<std::size_t>(i)], s);
                if (risquee && !bilan.lignes_independantes) c.degager(i);
            } catch (...) {
                c.echouer(i, std::current_exception());
                return;
            }
            const std::int32_t faites = c.faites.fetch_add(1, std::memory_order_relaxed) + 1;
            if (f == 0) annoncer_progression(reglages, faites, haut);
        }
    };

    bilan.fils = en_parallele(nb_fils, travailler);
    for (const statistiques_boucle& s : stats) {
        bilan.rapides += s.rapides;
        bilan.hors += s.hors;
        bilan.positions_litterales += s.positions_litterales;
        bilan.arrondis_litteraux += s.arrondis_litteraux;
        bilan.reprises_doubles += s.reprises_doubles;
    }
    if (reglages.statistiques) *reglages.statistiques = bilan;
    if (c.erreur()) std::rethrow_exception(c.erreur());
    annoncer_progression(reglages, haut, haut);
}

// ---- One row at a time ------------------------------------------------------

struct lignes_defaut::donnees {
    donnees(const jeu_images& i, const etat_geometrie& ge) : images(i), g(ge) {}
    const jeu_images& images;
    const etat_geometrie& g;
    constantes_positions k{};
    std::vector<double> u;
    fonctions_ligne fonctions{};
    bool independante = false;
};

namespace {

struct tampon_defaut final : boucle_en_lignes::tampon {
    explicit tampon_defaut(std::size_t n) : t(n) {}
    tampon_fil t;
};

}  // namespace

lignes_defaut::lignes_defaut(const jeu_images& images, const etat_geometrie& g, const reglages_boucle& reglages)
    : d_(new donnees{images, g}) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0 || passes_litterales(reglages) || !constantes_moderees(g, larg, haut, d_->k) ||
        !table_decrit(images.image, images.lignes_img, haut) || images.image.largeur() != larg)
        return;
    d_->u = colonnes(g, larg);
    d_->k.u_max = u_max(d_->u);
    d_->fonctions = fonctions_choisies();
    d_->independante = sans_echec(g, d_->k, d_->u, larg, haut);
    // One bound of the positions for the whole frame when no pixel can
    // fail, as in the whole-raster loop.
    d_->k.e_cadre = d_->independante ? borne_cadre(g, d_->k, d_->u, larg, haut) : 0;
}

lignes_defaut::~lignes_defaut() = default;

bool lignes_defaut::independante() const { return d_->independante; }

boucle_en_lignes::tampon_ptr lignes_defaut::nouveau_tampon() const {
    return std::make_unique<tampon_defaut>(d_->u.size());
}

std::int32_t lignes_defaut::preparer(tampon& t, std::int32_t i, bool lignes_lues, std::uint8_t*) const {
    const std::int32_t haut = d_->images.haut_img, larg = d_->images.larg_img;
    const tampon_ligne l = static_cast<tampon_defaut&>(t).t.ligne();
    d_->fonctions.positions(d_->k, d_->u.data(), ligne_v(d_->g, haut, i), static_cast<std::int32_t>(d_->u.size()), l);
    if (!lignes_lues) return haut - 1;
    // The sampler reads rows trunc(ys) - 1 .. trunc(ys) + 2; a literal
    // position lies within the bound of the fast one.
    bool lit = false;
    double plus_bas = 0;
    for (std::int32_t j = 0; j < larg; ++j) {
        const std::uint8_t c = l.classe[j];
        if (c == classe_hors) continue;
        if (c == classe_risquee) return haut - 1;
        lit = true;
        plus_bas = std::max(plus_bas, l.ys[j] + l.ey[j]);
    }
    return derniere_ligne_lue(lit, plus_bas, haut);
}

void lignes_defaut::ecrire(tampon& t, std::int32_t i, std::uint8_t* ligne, statistiques_boucle& s) const {
    d_->fonctions.echantillons(d_->images, d_->g, i, static_cast<tampon_defaut&>(t).t.ligne(), ligne, s);
}

}  // namespace tavrin
