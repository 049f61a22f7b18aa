#include "straighten/geometrie.h"

#include <cstdint>

#include "common/reel.h"

namespace tavrin {

point_reel intersection(double x1, double y1, double x2, double y2,
                        double x3, double y3, double x4, double y4) {
    // Every term is formed in extended precision from the double arguments;
    // only the determinant is stored before the two divisions.
    const reel X1 = x1, Y1 = y1, X2 = x2, Y2 = y2, X3 = x3, Y3 = y3, X4 = x4, Y4 = y4;
    const double d = stocker((X1 - X2) * (Y3 - Y4) - (Y1 - Y2) * (X3 - X4));
    point_reel p;
    p.x = stocker(diviser((X1 * Y2 - Y1 * X2) * (X3 - X4) - (X1 - X2) * (X3 * Y4 - Y3 * X4), d));
    p.y = stocker(diviser((X1 * Y2 - Y1 * X2) * (Y3 - Y4) - (Y1 - Y2) * (X3 * Y4 - Y3 * X4), d));
    return p;
}

namespace {

// Difference of two integer coordinates, taken in 32 bits, as a real.
inline reel ecart(std::int32_t a, std::int32_t b) { return static_cast<reel>(difference32(a, b)); }

}  // namespace

void trouver_axes(const magasin_cadre& cadre, etat_geometrie& g, journal_trace& j) {
    const auto& xp = cadre.xp;
    const auto& yp = cadre.yp;
    // Each value goes into the state as soon as it is known, so that a
    // failure leaves the earlier values new and the later ones as they were.

    // Side lines: left and right as x = a*y + b, top and bottom as y = a*x + b.
    g.ag = stocker(diviser(ecart(xp[1], xp[4]), ecart(yp[1], yp[4])));
    g.bg = stocker(static_cast<reel>(xp[1]) - yp[1] * static_cast<reel>(g.ag));
    g.ad = stocker(diviser(ecart(xp[3], xp[2]), ecart(yp[3], yp[2])));
    g.bd = stocker(static_cast<reel>(xp[3]) - yp[3] * static_cast<reel>(g.ad));
    g.ah = stocker(diviser(ecart(yp[1], yp[2]), ecart(xp[1], xp[2])));
    g.bh = stocker(static_cast<reel>(yp[1]) - xp[1] * static_cast<reel>(g.ah));
    g.ab = stocker(diviser(ecart(yp[4], yp[3]), ecart(xp[4], xp[3])));
    g.bb = stocker(static_cast<reel>(yp[4]) - xp[4] * static_cast<reel>(g.ab));

    // Diagonals P1-P3 and P2-P4 as x = m*y + k; the centre is their crossing.
    const double m13 = stocker(diviser(ecart(xp[1], xp[3]), ecart(yp[1], yp[3])));
    const double k13 = stocker(static_cast<reel>(xp[1]) - yp[1] * static_cast<reel>(m13));
    const double m24 = stocker(diviser(ecart(xp[2], xp[4]), ecart(yp[2], yp[4])));
    const double k24 = stocker(static_cast<reel>(xp[2]) - yp[2] * static_cast<reel>(m24));
    g.yc = stocker(diviser(static_cast<reel>(k24) - k13, static_cast<reel>(m13) - m24));
    g.xc = stocker(diviser(static_cast<reel>(m13) * k24 - static_cast<reel>(k13) * m24,
                           static_cast<reel>(m13) - m24));

    j.ajouter("centre : " + format_entier(arrondir(g.xc)) + "," + format_entier(arrondir(g.yc)));

    // Vertical axis: through the centre and the crossing of the left and
    // right lines; parallel to them when they do not cross. The crossing
    // then starts from zero, as on the first run, so that the result never
    // depends on what an earlier straightening left there.
    if (g.ag != g.ad) {
        g.ydg = stocker(diviser(static_cast<reel>(g.bd) - g.bg, static_cast<reel>(g.ag) - g.ad));
        g.xdg = stocker(diviser(static_cast<reel>(g.ad) * g.bg - static_cast<reel>(g.bd) * g.ag,
                                static_cast<reel>(g.ad) - g.ag));
        g.pente_axe_v = stocker(diviser(static_cast<reel>(g.xdg) - g.xc, static_cast<reel>(g.ydg) - g.yc));
    } else {
        g.xdg = 0;
        g.ydg = 0;
        g.pente_axe_v = g.ag;
    }
    g.b_axe_v = stocker(static_cast<reel>(g.xc) - g.pente_axe_v * static_cast<reel>(g.yc));

    // Horizontal axis: through the centre and the crossing of the top and
    // bottom lines, which is not kept.
    if (g.ah != g.ab) {
        const double xhb = stocker(diviser(static_cast<reel>(g.bh) - g.bb, static_cast<reel>(g.ab) - g.ah));
        const double yhb = stocker(diviser(static_cast<reel>(g.ah) * g.bb - static_cast<reel>(g.bh) * g.ab,
                                           static_cast<reel>(g.ah) - g.ab));
        g.pente_axe_h = stocker(diviser(static_cast<reel>(yhb) - g.yc, static_cast<reel>(xhb) - g.xc));
    } else {
        g.pente_axe_h = g.ah;
    }
    g.b_axe_h = stocker(static_cast<reel>(g.yc) - g.pente_axe_h * static_cast<reel>(g.xc));

    // Midpoints of the right (D), left (G) and top (H) sides: where the axes
    // cross those sides. Each denominator is stored before its two divisions.
    const reel pah = g.pente_axe_h, bah = g.b_axe_h, pav = g.pente_axe_v, bav = g.b_axe_v;
    double n = stocker(1 - pah * g.ad);
    const double xD = stocker(diviser(g.ad * bah + g.bd, n));
    const double yD = stocker(diviser(pah * g.bd + bah, n));
    n = stocker(1 - pah * g.ag);
    const double xG = stocker(diviser(g.ag * bah + g.bg, n));
    const double yG = stocker(diviser(pah * g.bg + bah, n));
    n = stocker(1 - g.ah * pav);
    const double xH = stocker(diviser(pav * g.bh + bav, n));
    const double yH = stocker(diviser(g.ah * bav + g.bh, n));

    // Vanishing points of the two mid-side segments along the diagonals; the
    // line through them is the horizon of the frame's plane.
    const point_reel f1 = intersection(xH, yH, xD, yD, xp[1], yp[1], xp[3], yp[3]);
    const point_reel f2 = intersection(xH, yH, xG, yG, xp[2], yp[2], xp[4], yp[4]);
    g.pente_horizon = stocker(diviser(static_cast<reel>(f2.y) - f1.y, static_cast<reel>(f2.x) - f1.x));
}

}  // namespace tavrin
