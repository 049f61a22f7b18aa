#pragma once
// Synthetic photographs of a sheet of known proportions through a pinhole
// camera: the principal point at the picture centre, square pixels, the
// focal length given as a 35 mm equivalent. The sheet (width/height = rapport)
// is turned by a tilt about its horizontal axis, a pan about its vertical
// axis and a roll in its plane, then set in front of the camera at the
// distance where it fills about `remplissage` of the picture's smaller
// dimension. Gives the exact corners (top left, top right, bottom right,
// bottom left of the sheet) and renders the picture: the sheet black on
// white, with a red square near its top-left corner to tell its orientation.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "raster/raster.h"

namespace tavrin::test {

struct vue_feuille {
    std::int32_t larg = 1600, haut = 1200;
    double rapport = 210.0 / 297.0;  // width / height of the sheet
    double focale_mm = 35;           // 35 mm equivalent
    double inclinaison = 0;          // degrees, about the sheet's horizontal axis
    double panoramique = 0;          // degrees, about its vertical axis
    double roulis = 0;               // degrees, in its plane
    double decalage_x = 0, decalage_y = 0;  // sheet centre off the optical axis, in sheet heights
    double remplissage = 0.6;
};

struct point_photo {
    double x, y;
};

class photo_feuille {
public:
    explicit photo_feuille(const vue_feuille& v) : v_(v) {
        const double pi = 3.14159265358979323846;
        const double a = v.inclinaison * pi / 180, b = v.panoramique * pi / 180, c = v.roulis * pi / 180;
        // R = Ry(pan) * Rx(tilt) * Rz(roll): columns r1, r2 are the sheet's
        // axes in camera coordinates.
        const double rz[3][3] = {{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}};
        const double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
        const double ry[3][3] = {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
        double t[3][3], r[3][3];
        produit(rx, rz, t);
        produit(ry, t, r);
        for (int i = 0; i < 3; ++i) {
            r1_[i] = r[i][0];
            r2_[i] = r[i][1];
        }
        f_ = v.focale_mm * std::hypot(static_cast<double>(v.larg), static_cast<double>(v.haut)) / 43.27;
        cx_ = (v.larg - 1) / 2.0;
        cy_ = (v.haut - 1) / 2.0;
        // Sheet height 1, width rapport; distance so that a sheet seen face
        // on would span `remplissage` of the smaller dimension, then moved
        // back until every corner is inside the picture.
        const double taille = std::max(1.0, v.rapport);
        distance_ = f_ * taille / (v.remplissage * std::min(v.larg, v.haut));
        for (int essai = 0; essai < 200 && !dedans(); ++essai) distance_ *= 1.05;
    }

    // The exact corners: top left, top right, bottom right, bottom left.
    std::array<point_photo, 4> coins() const {
        const double w = v_.rapport / 2, h = 0.5;
        return {projeter(-w, -h), projeter(w, -h), projeter(w, h), projeter(-w, h)};
    }

    // The picture: the sheet black, a red square near its top-left corner
    // (from 8 % to 20 % of the sheet's width and height in), white around.
    // Each pixel by its centre.
    raster rendre() const {
        raster r;
        r.redimensionner(v_.larg, v_.haut);
        for (std::int32_t y = 0; y < v_.haut; ++y)
            for (std::int32_t x = 0; x < v_.larg; ++x) {
                std::uint32_t couleur = 0xFFFFFF;
                double u, w;
                if (retroprojeter(x, y, u, w)) {
                    const double su = u / v_.rapport + 0.5, sw = w + 0.5;  // 0..1 across the sheet
                    if (su >= 0 && su <= 1 && sw >= 0 && sw <= 1) {
                        const double mu = u + v_.rapport / 2, mw = sw;
                        const bool marque = mu >= 0.08 * v_.rapport && mu <= 0.2 * v_.rapport && mw >= 0.08 && mw <= 0.2;
                        couleur = marque ? 0xFF0000 : 0x000000;
                    }
                }
                std::memcpy(r.ligne(y) + 4 * x, &couleur, 4);
            }
        return r;
    }

    double focale_px() const { return f_; }

private:
    static void produit(const double a[3][3], const double b[3][3], double c[3][3]) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }

    // Camera coordinates of the sheet point (u, w): u across, w down.
    void camera(double u, double w, double p[3]) const {
        const double t[3] = {v_.decalage_x * distance_ / f_ * std::min(v_.larg, v_.haut) / 2,
                             v_.decalage_y * distance_ / f_ * std::min(v_.larg, v_.haut) / 2, distance_};
        for (int i = 0; i < 3; ++i) p[i] = u * r1_[i] + w * r2_[i] + t[i];
    }

    point_photo projeter(double u, double w) const {
        double p[3];
        camera(u, w, p);
        return {f_ * p[0] / p[2] + cx_, f_ * p[1] / p[2] + cy_};
    }

    // The sheet point seen at pixel (x, y), when the ray meets the sheet's
    // plane in front of the camera.
    bool retroprojeter(double x, double y, double& u, double& w) const {
        const double d[3] = {(x - cx_) / f_, (y - cy_) / f_, 1};
        double o[3];
        camera(0, 0, o);
        // o + u r1 + w r2 = s d: solve the 3x3 system by Cramer's rule.
        const double m[3][3] = {{r1_[0], r2_[0], -d[0]}, {r1_[1], r2_[1], -d[1]}, {r1_[2], r2_[2], -d[2]}};
        const double b[3] = {-o[0], -o[1], -o[2]};
        const double det = determinant(m);
        if (std::fabs(det) < 1e-15) return false;
        double mu[3][3], mw[3][3], ms[3][3];
        std::memcpy(mu, m, sizeof m);
        std::memcpy(mw, m, sizeof m);
        std::memcpy(ms, m, sizeof m);
        for (int i = 0; i < 3; ++i) {
            mu[i][0] = b[i];
            mw[i][1] = b[i];
            ms[i][2] = b[i];
        }
        u = determinant(mu) / det;
        w = determinant(mw) / det;
        return determinant(ms) / det > 0;
    }

    static double determinant(const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }

    bool dedans() const {
        for (const point_photo& p : coins())
            if (!(p.x >= 2 && p.x <= v_.larg - 3 && p.y >= 2 && p.y <= v_.haut - 3)) return false;
        double p[3];
        for (double u : {-v_.rapport / 2, v_.rapport / 2})
            for (double w : {-0.5, 0.5}) {
                camera(u, w, p);
                if (p[2] <= 0) return false;
            }
        return true;
    }

    vue_feuille v_;
    double r1_[3], r2_[3];
    double f_, cx_, cy_, distance_;
};

// The corners rounded to whole pixels, as a frame traced on the photo.
inline std::array<std::array<std::int32_t, 2>, 4> coins_entiers(const std::array<point_photo, 4>& c) {
    std::array<std::array<std::int32_t, 2>, 4> q;
    for (int k = 0; k < 4; ++k)
        q[static_cast<std::size_t>(k)] = {static_cast<std::int32_t>(std::lround(c[static_cast<std::size_t>(k)].x)),
                                          static_cast<std::int32_t>(std::lround(c[static_cast<std::size_t>(k)].y))};
    return q;
}

}  // namespace tavrin::test
