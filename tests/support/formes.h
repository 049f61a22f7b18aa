#pragma once
// Synthetic shapes for the straightening tests: a dark convex quadrilateral
// on white, and the measure of the dark shape found around a point of a
// straightened picture.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/cadre.h"
#include "raster/raster.h"

namespace tavrin::test {

struct point_entier {
    int x, y;
};

inline std::uint32_t lire_rgb(const raster& r, std::int32_t x, std::int32_t y) {
    std::uint32_t v;
    std::memcpy(&v, r.ligne(y) + 4 * x, 4);
    return v & 0xFFFFFF;
}

inline void poser_rgb(raster& r, std::int32_t x, std::int32_t y, std::uint32_t v) {
    std::memcpy(r.ligne(y) + 4 * x, &v, 4);
}

// Black where the pixel centre lies inside the convex quadrilateral q
// (corners in order), white elsewhere.
inline raster quadrilatere(std::int32_t larg, std::int32_t haut, const point_entier (&q)[4]) {
    raster r;
    r.redimensionner(larg, haut);
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg; ++x) {
            int positifs = 0, negatifs = 0;
            for (int k = 0; k < 4; ++k) {
                const point_entier a = q[k], b = q[(k + 1) % 4];
                const long long c = static_cast<long long>(b.x - a.x) * (y - a.y) -
                                    static_cast<long long>(b.y - a.y) * (x - a.x);
                (c >= 0 ? positifs : negatifs)++;
            }
            poser_rgb(r, x, y, positifs == 4 || negatifs == 4 ? 0 : 0xFFFFFF);
        }
    return r;
}

// P1..P4 = q, closed (nb_points 5).
inline void installer_cadre(magasin_cadre& c, const point_entier (&q)[4]) {
    for (int k = 0; k < 4; ++k) {
        c.xp[k + 1] = q[k].x;
        c.yp[k + 1] = q[k].y;
    }
    c.xp[5] = q[0].x;
    c.yp[5] = q[0].y;
    c.nb_points = 5;
}

inline bool sombre(const raster& r, std::int32_t x, std::int32_t y) { return (lire_rgb(r, x, y) & 0xFF) < 128; }

// The dark shape around (cx, cy): the runs of dark pixels through it along
// its row and its column give the box (gauche..droite, haut..bas, inclusive);
// `ecart` is the largest distance, over the rows and columns of the box two
// pixels in from its edges, between the ends of their dark runs and the
// box's edges. An upright rectangle has an ecart of a pixel or so plus the
// staircase of its drawn edges enlarged; a leaning side is off by tens.
struct forme {
    int gauche, droite, haut, bas, ecart;
};

inline forme forme_centrale(const raster& r, int cx, int cy) {
    auto run_x = [&](int y, int& g, int& d) {
        g = d = cx;
        while (g > 0 && sombre(r, g - 1, y)) --g;
        while (d < r.largeur() - 1 && sombre(r, d + 1, y)) ++d;
    };
    auto run_y = [&](int x, int& h, int& b) {
        h = b = cy;
        while (h > 0 && sombre(r, x, h - 1)) --h;
        while (b < r.hauteur() - 1 && sombre(r, x, b + 1)) ++b;
    };
    forme f{};
    if (!sombre(r, cx, cy)) return forme{0, 0, 0, 0, 1 << 30};
    run_x(cy, f.gauche, f.droite);
    run_y(cx, f.haut, f.bas);
    for (int y = f.haut + 2; y <= f.bas - 2; ++y) {
        int g, d;
        if (!sombre(r, cx, y)) return forme{f.gauche, f.droite, f.haut, f.bas, 1 << 30};
        run_x(y, g, d);
        f.ecart = std::max({f.ecart, std::abs(g - f.gauche), std::abs(d - f.droite)});
    }
    for (int x = f.gauche + 2; x <= f.droite - 2; ++x) {
        int h, b;
        if (!sombre(r, x, cy)) return forme{f.gauche, f.droite, f.haut, f.bas, 1 << 30};
        run_y(x, h, b);
        f.ecart = std::max({f.ecart, std::abs(h - f.haut), std::abs(b - f.bas)});
    }
    return f;
}

}  // namespace tavrin::test
