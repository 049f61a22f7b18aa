/*
 * Finds the width/height ratio of the flat rectangle seen in perspective as a four-cornered frame,
 * then resamples the picture so that the rectangle appears with that ratio. The corners are read
 * and checked, then reduced to two side vectors, from which come a focal length and the ratio. The
 * planner turns the ratio into a target size and a homography from output pixels to source
 * positions, which the pass evaluates pixel by pixel. The corner check has to come first, since
 * the model and the planner divide by quantities that vanish when corners are aligned. Nothing is
 * kept between calls: each stage hands its result to the next as a value.
 */
#include "straighten/proportions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/erreur.h"
#include "raster/echantillonneur.h"
#include "straighten/passes.h"

namespace tavrin {

namespace {

double diagonale(std::int32_t larg, std::int32_t haut) {
    return std::hypot(static_cast<double>(larg), static_cast<double>(haut));
}

// z of (b - a) x (c - b): positive when a, b, c turn clockwise on the screen
// (y down), zero when they are on one line.
reel tour(const point_reel& a, const point_reel& b, const point_reel& c) {
    // Each operand is widened before the subtraction, so the difference itself is taken in reel.
    const reel ux = static_cast<reel>(b.x) - a.x, uy = static_cast<reel>(b.y) - a.y;
    const reel vx = static_cast<reel>(c.x) - b.x, vy = static_cast<reel>(c.y) - b.y;
    return ux * vy - uy * vx;
}

using vecteur = std::array<reel, 3>;

vecteur produit_vectoriel(const vecteur& u, const vecteur& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

reel produit_scalaire(const vecteur& u, const vecteur& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

double longueur(const point_reel& a, const point_reel& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Width / height of the frame read as a parallelogram: the mean of its top
// and bottom sides over the mean of its left and right sides.
double rapport_des_cotes(const coins_cadre& q) {
    // The halves of the two means cancel, so plain sums are enough.
    return (longueur(q[0], q[1]) + longueur(q[3], q[2])) / (longueur(q[0], q[3]) + longueur(q[1], q[2]));
}

// Also how an absent ratio is told from a given one: zero, negative, infinite and NaN values all
// count as absent.
bool rapport_valable(double r) { return std::isfinite(r) && r > 0; }

// The ratio kept within what a picture can show.
double rapport_borne(double r) { return rapport_valable(r) ? std::clamp(r, 1e-4, 1e4) : 1.0; }

}  // namespace

// Scales by the ratio of the two diagonals, so a focal length equal to diagonale_24x36 becomes the
// picture's own diagonal: 5000 px for 4000 x 3000.
double focale_mm_vers_px(double mm, std::int32_t larg, std::int32_t haut) {
    return mm * diagonale(larg, haut) / diagonale_24x36;
}

double focale_px_vers_mm(double px, std::int32_t larg, std::int32_t haut) {
    return px * diagonale_24x36 / diagonale(larg, haut);
}

// Names must match exactly, case included; any other gives nullopt. Ratios are width over height,
// so upright A4 is about 0.707.
std::optional<double> rapport_format(const std::string& nom) {
    if (nom == "A4") return 210.0 / 297.0;
    if (nom == "A4-paysage") return 297.0 / 210.0;
    if (nom == "lettre") return 8.5 / 11.0;
    if (nom == "lettre-paysage") return 11.0 / 8.5;
    if (nom == "carre") return 1.0;
    return std::nullopt;
}

coins_cadre coins_du_cadre(const magasin_cadre& cadre) {
    coins_cadre q;
    // The frame's corners sit at indices 1 to 4 of xp and yp, hence the shift by one.
    for (int k = 0; k < 4; ++k) q[static_cast<std::size_t>(k)] = {static_cast<double>(cadre.xp[k + 1]),
                                                                   static_cast<double>(cadre.yp[k + 1])};
    return q;
}

// The square (0,0), (10,0), (10,10), (0,10) gives 100 at each corner and passes; swapping its
// second and third corners gives two turns each way and throws. A frame listed counter-clockwise
// passes too, with four negative turns.
void verifier_cadre_proportions(const coins_cadre& q) {
    int positifs = 0, negatifs = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const reel z = tour(q[k], q[(k + 1) % 4], q[(k + 2) % 4]);
        // The finiteness test comes first because a NaN would compare unequal to zero and then be
        // counted as negative.
        if (!std::isfinite(z) || z == 0) throw erreur(message_coins_alignes);
        (z > 0 ? positifs : negatifs)++;
    }
    // Four turns the same way: convex (the turns of four corners add up to
    // one whole turn at most twice, and two would need a turn of more than
    // half a turn at one corner). A bow tie or a hollow corner mixes them.
    if (positifs != 4 && negatifs != 4) throw erreur(message_cadre_croise);
}

modele_rectangle modele_du_cadre(const coins_cadre& q, std::int32_t larg, std::int32_t haut) {
    // Homogeneous corners centred on the principal point, the picture centre
    // (between the middle pixels).
    const reel cx = (static_cast<reel>(larg) - 1) / 2, cy = (static_cast<reel>(haut) - 1) / 2;
    auto homogene = [&](const point_reel& p) { return vecteur{p.x - cx, p.y - cy, 1}; };
    // The numbering differs from q: m4 is the corner opposite m1, so q[2] and q[3] trade places.
    const vecteur m1 = homogene(q[0]), m2 = homogene(q[1]), m4 = homogene(q[2]), m3 = homogene(q[3]);
    const vecteur m14 = produit_vectoriel(m1, m4);
    // Each triple product is twice the signed area of a triangle of corners, so the divisors are
    // nonzero once no three corners are aligned. A parallelogram gives k2 = k3 = 1, and the third
    // components of n2 and n3 then cancel.
    const reel k2 = produit_scalaire(m14, m3) / produit_scalaire(produit_vectoriel(m2, m4), m3);
    const reel k3 = produit_scalaire(m14, m2) / produit_scalaire(produit_vectoriel(m3, m4), m2);
    modele_rectangle m{};
    for (std::size_t c = 0; c < 3; ++c) {
        m.n2[c] = static_cast<double>(k2 * m2[c] - m1[c]);
        m.n3[c] = static_cast<double>(k3 * m3[c] - m1[c]);
    }
    // Both must be exactly zero. A frame with a single pair of parallel sides is not affine, yet
    // still yields no focal length below.
    m.affine = m.n2[2] == 0 && m.n3[2] == 0;
    return m;
}

// Solves for the f that makes the two sides perpendicular in space: n2x n3x + n2y n3y + f² n2z n3z
// = 0. With n2 = (100, 0, 0.1) and n3 = (-100, 50, 0.1), f² = 10000 / 0.01, so f = 1000.
std::optional<double> focale_du_modele(const modele_rectangle& m) {
    const reel den = static_cast<reel>(m.n2[2]) * m.n3[2];
    if (den == 0) return std::nullopt;
    const reel f2 = -(static_cast<reel>(m.n2[0]) * m.n3[0] + static_cast<reel>(m.n2[1]) * m.n3[1]) / den;
    const double f = static_cast<double>(std::sqrt(f2));
    // A negative f2 has already made f a NaN; writing the tests as !(x > 0) turns away NaN along
    // with zero and negatives.
    if (!(f2 > 0) || !std::isfinite(f) || !(f > 0)) return std::nullopt;
    return f;
}

// Compares the lengths of the two side vectors once x and y are divided by f. The vectors above
// with f = 1000 give 0.02 and 0.0225, a ratio of about 0.943. When both third components are zero,
// f cancels out.
double rapport_du_modele(const modele_rectangle& m, double f) {
    const reel ff = static_cast<reel>(f) * f;
    const reel largeur = (static_cast<reel>(m.n2[0]) * m.n2[0] + static_cast<reel>(m.n2[1]) * m.n2[1]) / ff +
                         static_cast<reel>(m.n2[2]) * m.n2[2];
    const reel hauteur = (static_cast<reel>(m.n3[0]) * m.n3[0] + static_cast<reel>(m.n3[1]) * m.n3[1]) / ff +
                         static_cast<reel>(m.n3[2]) * m.n3[2];
    return static_cast<double>(std::sqrt(largeur / hauteur));
}

// Moves each of the eight corner coordinates half a pixel either way, one at a time, and refuses
// the estimate if any of the sixteen frames loses its focal length, leaves the allowed range or
// shifts the ratio too much.
bool estimation_bien_conditionnee(const coins_cadre& q, std::int32_t larg, std::int32_t haut, double sensibilite) {
    const double f_min = focale_mm_vers_px(focale_estimee_min_mm, larg, haut);
    const double f_max = focale_mm_vers_px(focale_estimee_max_mm, larg, haut);
    auto estimer = [&](const coins_cadre& c, double& r) {
        const std::optional<double> f = focale_du_modele(modele_du_cadre(c, larg, haut));
        if (!f || *f < f_min || *f > f_max) return false;
        r = rapport_du_modele(modele_du_cadre(c, larg, haut), *f);
        return rapport_valable(r);
    };
    double r0;
    if (!estimer(q, r0)) return false;
    for (std::size_t k = 0; k < 4; ++k)
        for (int axe = 0; axe < 2; ++axe)
            for (double d : {-0.5, 0.5}) {
                coins_cadre c = q;
                (axe == 0 ? c[k].x : c[k].y) += d;
                double r;
                // The sensitivity is a relative change per pixel, halved for a half-pixel move:
                // 0.04 lets a ratio of 1.5 range from 1.47 to 1.53.
                if (!estimer(c, r) || std::fabs(r / r0 - 1) > sensibilite * 0.5) return false;
            }
    return true;
}

const char* nom_origine(origine_focale o) {
    switch (o) {
        case origine_focale::fichier: return "fichier";
        case origine_focale::option: return "option";
        case origine_focale::estimee: return "estimée";
        case origine_focale::defaut: return "défaut";
        default: return "";
    }
}

// The first source that applies wins: an imposed ratio, the focal length given as an option, the
// file's, an affine view, a stable estimate, then the default. An imposed ratio returns before the
// model is built, so no focal length is set.
estimation_proportions estimer_proportions(const coins_cadre& q, std::int32_t larg, std::int32_t haut,
                                           const demande_proportions& d) {
    estimation_proportions e;
    if (rapport_valable(d.rapport)) {
        e.rapport = d.rapport;
        e.impose = true;
        return e;
    }
    const modele_rectangle m = modele_du_cadre(q, larg, haut);
    e.affine = m.affine;
    auto avec_focale = [&](double f, origine_focale o) {
        e.focale_px = f;
        e.focale_mm = focale_px_vers_mm(f, larg, haut);
        e.origine = o;
        e.rapport = rapport_du_modele(m, f);
    };
    if (d.focale_mm > 0 && std::isfinite(d.focale_mm)) {
        avec_focale(focale_mm_vers_px(d.focale_mm, larg, haut), origine_focale::option);
    } else if (d.focale_fichier_px > 0 && std::isfinite(d.focale_fichier_px)) {
        avec_focale(d.focale_fichier_px, origine_focale::fichier);
    } else if (m.affine) {
        e.rapport = rapport_du_modele(m, 1);  // any focal length gives the same ratio
    } else if (estimation_bien_conditionnee(q, larg, haut, d.sensibilite)) {
        // The optional holds a value here: the check that just passed started by computing it from
        // the same corners and size.
        avec_focale(*focale_du_modele(m), origine_focale::estimee);
    } else {
        avec_focale(focale_mm_vers_px(focale_defaut_mm, larg, haut), origine_focale::defaut);
    }
    // A frame so close to degenerate that the arithmetic gives up: read it
    // as a parallelogram rather than fail.
    if (!rapport_valable(e.rapport)) e.rapport = rapport_des_cotes(q);
    return e;
}

void journal_proportions(const estimation_proportions& e, journal_trace& j) {
    // Rounds focal lengths to two decimals for the trace, 35.4567 to 35.46; the ratio is written
    // unrounded.
    auto centiemes = [](double v) { return std::round(v * 100) / 100; };
    if (e.origine != origine_focale::aucune)
        j.ajouter("focale=" + j.reel_(centiemes(e.focale_mm)) + " mm, " + j.reel_(centiemes(e.focale_px)) + " px (" +
                  nom_origine(e.origine) + ")");
    j.ajouter("rapport=" + j.reel_(e.rapport) + (e.impose ? " (imposé)" : e.affine ? " (vue affine)" : " (modèle)"));
    if (e.incertaine()) j.ajouter("proportions incertaines : focale inconnue");
}

plan_proportions planifier_proportions(const coins_cadre& q, std::int32_t larg, std::int32_t haut, double rapport,
                                       bool recadrer) {
    const double r = rapport_borne(rapport);
    // Natural size: the longer side as long as the frame's longest side.
    double cote = 0;
    for (std::size_t k = 0; k < 4; ++k) cote = std::max(cote, longueur(q[k], q[(k + 1) % 4]));
    // Corners outside the picture can make a side longer than its diagonal, hence the cap. The
    // inner max keeps the upper bound from falling below 1, which std::clamp requires.
    cote = std::clamp(cote, 1.0, std::max(1.0, diagonale(larg, haut)));
    // The longer side takes cote: with cote 300, a ratio of 1.5 gives 300 x 200 and 0.5 gives 150
    // x 300.
    const double wn = r >= 1 ? cote : cote * r;
    const double hn = r >= 1 ? cote / r : cote;

    plan_proportions p;
    if (recadrer) {
        // At extreme ratios the short side would round to zero, so one pixel is the minimum.
        p.larg = static_cast<std::int32_t>(std::max(1.0, std::round(wn)));
        p.haut = static_cast<std::int32_t>(std::max(1.0, std::round(hn)));
        p.x0 = 0;
        p.y0 = 0;
        p.x1 = p.larg;
        p.y1 = p.haut;
    } else {
        const double W = larg, H = haut;
        double s;
        // A rectangle small both ways grows until one side fills 80%: 300 x 200 in 1000 x 800 is
        // scaled by 2.667 to 800 x 533. Otherwise it only shrinks to fit, or keeps its natural
        // size.
        if (wn < 0.8 * W && hn < 0.8 * H)
            s = std::min(0.8 * W / wn, 0.8 * H / hn);
        else
            s = std::min({1.0, W / wn, H / hn});
        const double rw = wn * s, rh = hn * s;
        p.larg = larg;
        p.haut = haut;
        p.x0 = W / 2 - rw / 2;
        p.x1 = p.x0 + rw;
        p.y0 = H / 2 - rh / 2;
        p.y1 = p.y0 + rh;
    }

    // The unit square onto the frame: (0,0) -> P1, (1,0) -> P2, (1,1) -> P3,
    // (0,1) -> P4, as x = (a s + b t + c) / (g s + h t + 1).
    const reel x0 = q[0].x, y0 = q[0].y, x1 = q[1].x, y1 = q[1].y;
    const reel x2 = q[2].x, y2 = q[2].y, x3 = q[3].x, y3 = q[3].y;
    // Both are zero for a parallelogram, which makes g and h zero and the mapping affine.
    const reel sx = ((x0 - x1) + x2) - x3, sy = ((y0 - y1) + y2) - y3;
    const reel dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const reel det = dx1 * dy2 - dx2 * dy1;  // not zero: the frame is convex
    const reel g = (sx * dy2 - dx2 * sy) / det;
    const reel h = (dx1 * sy - sx * dy1) / det;
    // Follows from the corner conditions: at (1,0), (a + c) / (g + 1) = (x1 + g x1) / (g + 1) =
    // x1.
    const reel a = x1 - x0 + g * x1, b = x3 - x0 + h * x3, c = x0;
    const reel d = y1 - y0 + g * y1, e = y3 - y0 + h * y3, f = y0;
    // Output pixel centre (j + 1/2, i + 1/2) -> s = alpha j + beta, t = gamma i + delta.
    const reel alpha = 1 / (static_cast<reel>(p.x1) - p.x0), beta = (0.5L - p.x0) * alpha;
    const reel gamma = 1 / (static_cast<reel>(p.y1) - p.y0), delta = (0.5L - p.y0) * gamma;
    // Substitutes s and t into the unit-square mapping, so the pass needs a single homography in i
    // and j. The constant term k is generally not 1, and rounding to double happens only here, at
    // the end.
    p.h.a = static_cast<double>(a * alpha);
    p.h.b = static_cast<double>(b * gamma);
    p.h.c = static_cast<double>(a * beta + b * delta + c);
    p.h.d = static_cast<double>(d * alpha);
    p.h.e = static_cast<double>(e * gamma);
    p.h.f = static_cast<double>(d * beta + e * delta + f);
    p.h.g = static_cast<double>(g * alpha);
    p.h.h = static_cast<double>(h * gamma);
    p.h.k = static_cast<double>(g * beta + h * delta + 1);
    return p;
}

namespace {

// The pass loops over the plan's size and writes through the target's rows, so the two sizes must
// agree.
void verifier_cible(const plan_proportions& plan, const raster& cible) {
    if (cible.largeur() != plan.larg || cible.hauteur() != plan.haut) throw erreur(messages::indice_ligne);
}

}  // namespace

// Pixels outside the planned rectangle go through the same homography, so what surrounds the frame
// is carried along rather than cut off.
void passe_proportions(const jeu_images& images, const plan_proportions& plan, raster& cible) {
    verifier_cible(plan, cible);
    verifier_source(images, source_image);
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    for (std::int32_t i = 0; i < plan.haut; ++i) {
        std::uint8_t* ligne = cible.ligne(i);
        for (std::int32_t j = 0; j < plan.larg; ++j) {
            position_source p;
            // An empty source is ruled out before a position is computed; a pixel without a source
            // position takes the background colour.
            if (larg > 0 && haut > 0 && position_proportions(plan.h, larg, haut, i, j, p))
                poser_pixel(ligne, j, echantillon_bicubique(images, source_image, p.ys, p.xs));
            else
                std::memcpy(ligne + 4 * static_cast<std::size_t>(j), images.fond, 4);
        }
    }
}

}  // namespace tavrin
