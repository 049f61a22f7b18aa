#pragma once
// Photographs of a sheet on a table, made for the frame search, with their
// exact corners: the sheet through the pinhole camera of support/camera.h,
// on a dark, mid-grey, wooden or near-white table, blank or dense with text
// and ruled tables or holding a framed picture, with a hard shadow, rounded
// or folded corners, uneven lighting, noise and JPEG compression; and
// pictures without any sheet (a landscape, a textured surface, a façade).
// Everything comes from the seed: the same scene gives the same bytes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "raster/jpeg.h"
#include "raster/raster.h"
#include "support/camera.h"
#include "support/fabrique_jpeg.h"

namespace tavrin::test {

enum class fond_scene { sombre, moyen, bois, blanc };
enum class contenu_feuille { vierge, texte, encadre };
enum class coin_feuille { net, arrondi, corne };
enum class sans_feuille { aucun, paysage, texture, facade };

struct scene_detection {
    vue_feuille vue;
    fond_scene fond = fond_scene::moyen;
    contenu_feuille contenu = contenu_feuille::vierge;
    coin_feuille coins = coin_feuille::net;
    bool ombre = false;         // a hard shadow across one side
    double bruit = 2;           // standard deviation, grey levels
    int qualite = 0;            // JPEG quality 1..100 the picture goes through; 0: none
    double decalage_x = 0;      // the picture taken this many pixels to the right of the camera's
    double decalage_y = 0;      // (a corner may leave it)
    sans_feuille vide = sans_feuille::aucun;
    std::uint32_t graine = 1;
};

inline const char* nom_fond(fond_scene f) {
    switch (f) {
        case fond_scene::sombre: return "sombre";
        case fond_scene::moyen: return "moyen";
        case fond_scene::bois: return "bois";
        case fond_scene::blanc: return "blanc";
    }
    return "";
}

// Smooth random values on a grid of cells of `pas` pixels, interpolated.
class bruit_lisse {
public:
    bruit_lisse(std::uint32_t graine, double pas, std::int32_t larg, std::int32_t haut) : pas_(pas) {
        nx_ = static_cast<int>(larg / pas) + 3;
        ny_ = static_cast<int>(haut / pas) + 3;
        std::mt19937 g(graine);
        std::uniform_real_distribution<double> u(-1, 1);
        v_.resize(static_cast<std::size_t>(nx_ * ny_));
        for (double& x : v_) x = u(g);
    }
    double operator()(double x, double y) const {
        const double fx = std::clamp(x / pas_, 0.0, nx_ - 2.001), fy = std::clamp(y / pas_, 0.0, ny_ - 2.001);
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        const double ax = fx - ix, ay = fy - iy;
        auto at = [&](int i, int j) { return v_[static_cast<std::size_t>(j * nx_ + i)]; };
        const double h = at(ix, iy) + ax * (at(ix + 1, iy) - at(ix, iy));
        const double b = at(ix, iy + 1) + ax * (at(ix + 1, iy + 1) - at(ix, iy + 1));
        return h + ay * (b - h);
    }

private:
    double pas_;
    int nx_, ny_;
    std::vector<double> v_;
};

struct couleur {
    double r, g, b;
};

class photo_scene {
public:
    explicit photo_scene(const scene_detection& s)
        : s_(s), camera_(s.vue), grain_(s.graine * 7 + 1, 40, s.vue.larg, s.vue.haut),
          taches_(s.graine * 7 + 2, 160, s.vue.larg, s.vue.haut) {
        const auto c = camera_.coins();
        for (std::size_t i = 0; i < 4; ++i) coins_[i] = {c[i].x - s.decalage_x, c[i].y - s.decalage_y};
        homographie();
        std::mt19937 g(s.graine * 7 + 3);
        std::uniform_real_distribution<double> u(0, 1);
        angle_bois_ = u(g) * 3.14159265358979;
        phase_ = u(g) * 100;
        // The shadow's edge crosses the sheet's right side near its middle.
        const point_photo a = coins_[1], b = coins_[2];
        const point_photo m{(a.x + b.x) / 2, (a.y + b.y) / 2};
        const double t = 0.6 + 0.8 * u(g);  // its angle to the side, radians
        const double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
        const double cx = dx / l, cy = dy / l;
        const double ex = cx * std::cos(t) - cy * std::sin(t), ey = cx * std::sin(t) + cy * std::cos(t);
        ombre_n_ = {-ey, ex};
        ombre_c_ = ombre_n_.x * m.x + ombre_n_.y * m.y;
        // The shadow falls on the side away from the sheet's centre.
        const double gx = (coins_[0].x + coins_[1].x + coins_[2].x + coins_[3].x) / 4;
        const double gy = (coins_[0].y + coins_[1].y + coins_[2].y + coins_[3].y) / 4;
        if (ombre_n_.x * gx + ombre_n_.y * gy > ombre_c_) {
            ombre_n_ = {-ombre_n_.x, -ombre_n_.y};
            ombre_c_ = -ombre_c_;
        }
        for (int i = 0; i < 40; ++i) mots_.push_back(0.03 + 0.12 * u(g));
    }

    // Exact corners in the picture: the sheet's top left, top right, bottom
    // right, bottom left.
    const std::array<point_photo, 4>& coins() const { return coins_; }

    raster rendre() const {
        const std::int32_t W = s_.vue.larg, H = s_.vue.haut;
        raster r;
        r.redimensionner(W, H);
        std::mt19937 g(s_.graine * 7 + 4);
        std::normal_distribution<double> n(0, 1);
        // Which grid points (pixel corners) fall on the sheet: pixels whose
        // four corners agree are of one colour, the others are sampled 4 x 4.
        std::vector<std::uint8_t> sur(static_cast<std::size_t>(W + 1) * static_cast<std::size_t>(H + 1));
        for (std::int32_t y = 0; y <= H; ++y)
            for (std::int32_t x = 0; x <= W; ++x)
                sur[static_cast<std::size_t>(y) * static_cast<std::size_t>(W + 1) + static_cast<std::size_t>(x)] =
                    sur_feuille(x - 0.5, y - 0.5);
        for (std::int32_t y = 0; y < H; ++y) {
            std::uint8_t* ligne = r.ligne(y);
            for (std::int32_t x = 0; x < W; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(W + 1) + static_cast<std::size_t>(x);
                const int somme = sur[i] + sur[i + 1] + sur[i + W + 1] + sur[i + W + 2];
                couleur c{0, 0, 0};
                if (somme == 0 || somme == 4) {
                    c = teinte(x, y);
                } else {
                    for (int j = 0; j < 4; ++j)
                        for (int k = 0; k < 4; ++k) {
                            const couleur e = teinte(x - 0.375 + 0.25 * k, y - 0.375 + 0.25 * j);
                            c.r += e.r / 16, c.g += e.g / 16, c.b += e.b / 16;
                        }
                }
                const double lumiere = eclairage(x, y);
                const double v[3] = {c.b * lumiere, c.g * lumiere, c.r * lumiere};
                for (int k = 0; k < 3; ++k)
                    ligne[4 * x + k] = static_cast<std::uint8_t>(std::clamp(std::lround(v[k] + s_.bruit * n(g)), 0L, 255L));
                ligne[4 * x + 3] = 0;
            }
        }
        if (s_.qualite > 0) {
            options_jpeg o;
            o.qualite = s_.qualite;
            const std::vector<std::uint8_t> jpeg = tavrin::test::encoder_jpeg(r, o);
            raster d;
            decoder_jpeg(jpeg.data(), jpeg.size(), d);
            return d;
        }
        return r;
    }

private:
    struct p2 {
        double x, y;
    };

    // The map from the sheet (u across, v down, 0 to 1) to the picture and
    // back, from its four corners.
    void homographie() {
        const double x0 = coins_[0].x, y0 = coins_[0].y, x1 = coins_[1].x, y1 = coins_[1].y;
        const double x2 = coins_[2].x, y2 = coins_[2].y, x3 = coins_[3].x, y3 = coins_[3].y;
        const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
        const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        const double den = dx1 * dy2 - dx2 * dy1;
        const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
        m_ = {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1};
        const auto& m = m_;
        const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                           m[2] * (m[3] * m[7] - m[4] * m[6]);
        inv_ = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
                (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
    }

    bool vers_feuille(double x, double y, double& u, double& v) const {
        const auto& i = inv_;
        const double s = i[6] * x + i[7] * y + i[8];
        if (s == 0) return false;
        u = (i[0] * x + i[1] * y + i[2]) / s;
        v = (i[3] * x + i[4] * y + i[5]) / s;
        return m_[6] * u + m_[7] * v + 1 > 0;  // in front of the camera
    }

    bool sur_feuille(double x, double y) const {
        if (s_.vide != sans_feuille::aucun) return false;
        double u, v;
        if (!vers_feuille(x, y, u, v) || u < 0 || u > 1 || v < 0 || v > 1) return false;
        const double a = s_.vue.rapport;  // width / height: distances in sheet heights
        if (s_.coins == coin_feuille::arrondi) {
            const double rr = 0.05;
            const double cu = std::clamp(u * a, rr, a - rr), cv = std::clamp(v, rr, 1 - rr);
            if (std::hypot(u * a - cu, v - cv) > rr) return false;
        }
        if (s_.coins == coin_feuille::corne && (a - u * a) + v < 0.12) return false;
        return true;
    }

    couleur fond(double x, double y) const {
        const double t = taches_(x, y), f = grain_(x, y);
        switch (s_.vide == sans_feuille::aucun ? s_.fond : fond_scene::moyen) {
            case fond_scene::sombre: return {38 + 6 * t + 3 * f, 34 + 6 * t + 3 * f, 32 + 6 * t + 3 * f};
            case fond_scene::moyen: return {122 + 10 * t + 6 * f, 118 + 10 * t + 6 * f, 110 + 10 * t + 6 * f};
            case fond_scene::blanc: return {232 + 3 * t, 227 + 3 * t, 214 + 3 * t};
            case fond_scene::bois: return bois(x, y);
        }
        return {0, 0, 0};
    }

    couleur bois(double x, double y) const {
        const double c = std::cos(angle_bois_), s = std::sin(angle_bois_);
        const double a = x * c + y * s, b = -x * s + y * c;
        const double veine = std::sin(b / 9.0 + 6 * grain_(x * 0.5, y * 0.5) + 0.8 * std::sin(a / 150.0 + phase_));
        const double fibre = std::sin(b / 2.3 + 3 * taches_(x, y));
        double k = 0.82 + 0.12 * veine + 0.04 * fibre + 0.06 * taches_(y, x);
        // Planks 330 pixels wide, their seams dark.
        const double joint = std::fmod(std::fabs(b + 1000 * 330 + phase_ * 3), 330.0);
        if (joint < 3) k *= 0.45;
        return {168 * k, 112 * k, 66 * k};
    }

    couleur feuille(double u, double v) const {
        const double a = s_.vue.rapport;
        const couleur papier{246, 245, 242};
        if (s_.coins == coin_feuille::corne && (a - u * a) + v < 0.24) return {214, 212, 208};
        if (s_.contenu == contenu_feuille::encadre) {
            const double m = 0.08;
            if (u * a > m && u * a < a - m && v > m && v < 1 - m) {
                // A picture: sky, a sea, a dark hill.
                if (v < 0.45) return {90 + 80 * v, 140 + 60 * v, 200};
                if (v > 0.7 + 0.08 * std::sin(u * 9)) return {40, 70, 35};
                return {30, 90 + 40 * u, 140};
            }
            return papier;
        }
        if (s_.contenu == contenu_feuille::texte) {
            const double gauche = 0.09, droite = 0.91;
            // A ruled table of 4 columns and 6 rows from 40 % to 62 % of the page.
            if (v > 0.40 && v < 0.62 && u > gauche && u < droite) {
                const double ligne = 0.0025, lu = (u - gauche) / (droite - gauche), lv = (v - 0.40) / 0.22;
                if (std::fmod(lu * 4 + 1e-9, 1.0) < ligne * 4 / (droite - gauche) * 3 ||
                    std::fmod(lv * 6 + 1e-9, 1.0) < ligne * 6 / 0.22 || lu > 0.997 || lv > 0.99)
                    return {30, 30, 30};
                const double cu = std::fmod(lu * 4, 1.0), cv = std::fmod(lv * 6, 1.0);
                if (cu > 0.1 && cu < 0.7 && cv > 0.35 && cv < 0.65) return {60, 60, 70};
                return papier;
            }
            // Lines of words.
            if (v > 0.07 && v < 0.93 && u > gauche && u < droite) {
                const double pas = 0.022, lv = std::fmod(v - 0.07, pas) / pas;
                if (lv < 0.55) {
                    const int rang = static_cast<int>((v - 0.07) / pas);
                    double x = gauche;
                    for (int m = 0; x < droite; ++m) {
                        const double l = mots_[static_cast<std::size_t>((m + rang * 7) % 40)];
                        if (u >= x && u < std::min(x + l, droite)) return {45, 45, 50};
                        x += l + 0.02;
                    }
                }
            }
        }
        return papier;
    }

    couleur sans_feuille_teinte(double x, double y) const {
        const double W = s_.vue.larg, H = s_.vue.haut;
        const double t = taches_(x, y), f = grain_(x, y);
        switch (s_.vide) {
            case sans_feuille::paysage: {
                const double horizon = H * (0.45 + 0.08 * std::sin(x / W * 5 + phase_) + 0.03 * t);
                if (y < horizon) return {120 + 80 * y / H, 160 + 60 * y / H, 230};
                if (std::fmod(x + 37 * phase_, 260) < 40 && y < horizon + 120 && y > horizon - 90 + 30 * f)
                    return {30 + 10 * t, 60 + 10 * f, 25};  // trees
                return {70 + 20 * t, 120 + 25 * f, 50 + 10 * t};
            }
            case sans_feuille::texture: return bois(x, y);
            case sans_feuille::facade: {
                // A wall with rows of windows, each far under a tenth of the picture.
                const double cx = std::fmod(x + 20, W / 6), cy = std::fmod(y + 30, H / 4);
                if (cx > W / 6 * 0.3 && cx < W / 6 * 0.75 && cy > H / 4 * 0.2 && cy < H / 4 * 0.8) {
                    const double bx = (cx - W / 6 * 0.3) / (W / 6 * 0.45), by = (cy - H / 4 * 0.2) / (H / 4 * 0.6);
                    if (bx < 0.08 || bx > 0.92 || by < 0.06 || by > 0.94 || std::fabs(bx - 0.5) < 0.03)
                        return {235, 235, 230};  // frames
                    return {50 + 20 * t, 60 + 20 * t, 75 + 20 * t};
                }
                return {200 + 8 * f, 180 + 8 * f, 150 + 8 * t};
            }
            case sans_feuille::aucun: break;
        }
        return {0, 0, 0};
    }

    couleur teinte(double x, double y) const {
        if (s_.vide != sans_feuille::aucun) return sans_feuille_teinte(x, y);
        double u, v;
        if (sur_feuille(x, y) && vers_feuille(x, y, u, v)) return feuille(u, v);
        return fond(x, y);
    }

    // Light falling off towards the edges, and the shadow's half-plane.
    double eclairage(double x, double y) const {
        const double W = s_.vue.larg, H = s_.vue.haut;
        const double dx = (x - W / 2) / W, dy = (y - H / 2) / H;
        double k = 1.02 - 0.35 * (dx * dx + dy * dy) + 0.04 * dx;
        if (s_.ombre && ombre_n_.x * x + ombre_n_.y * y > ombre_c_) k *= 0.6;
        return k;
    }

    scene_detection s_;
    photo_feuille camera_;
    bruit_lisse grain_, taches_;
    std::array<point_photo, 4> coins_{};
    std::array<double, 9> m_{}, inv_{};
    double angle_bois_ = 0, phase_ = 0;
    p2 ombre_n_{0, 0};
    double ombre_c_ = 0;
    std::vector<double> mots_;
};

// Worst distance between found corners and exact corners, the found ones
// taken from whichever corner in the same turning order fits best.
inline double pire_ecart(const std::array<point_photo, 4>& exacts, const std::array<double, 8>& trouves) {
    double meilleur = 1e300;
    for (std::size_t d = 0; d < 4; ++d) {
        double pire = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t j = (i + d) % 4;
            pire = std::max(pire, std::hypot(exacts[i].x - trouves[2 * j], exacts[i].y - trouves[2 * j + 1]));
        }
        meilleur = std::min(meilleur, pire);
    }
    return meilleur;
}

// A varied set of scenes from one seed: focal lengths 24 to 85 mm, tilts up
// to 60 degrees, pans, rolls, every background and content, the shadow,
// the corners, noise and JPEG qualities 50 to 95. Every sheet inside the
// picture with its four edges visible.
inline std::vector<scene_detection> jeu_de_scenes(std::uint32_t graine, int nombre, std::int32_t larg = 1600,
                                                  std::int32_t haut = 1200) {
    std::mt19937 g(graine);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<scene_detection> jeu;
    for (int i = 0; i < nombre; ++i) {
        scene_detection s;
        s.graine = graine * 1000 + static_cast<std::uint32_t>(i);
        s.vue.larg = larg;
        s.vue.haut = haut;
        s.vue.focale_mm = 24 + 61 * u(g);
        s.vue.inclinaison = 60 * u(g) * u(g) * (u(g) < 0.5 ? -1 : 1);
        s.vue.panoramique = 25 * (u(g) - 0.5);
        s.vue.roulis = u(g) < 0.3 ? 0 : 50 * (u(g) - 0.5);
        s.vue.rapport = u(g) < 0.7 ? 210.0 / 297 : (u(g) < 0.5 ? 297.0 / 210 : 216.0 / 279);
        s.vue.remplissage = 0.55 + 0.35 * u(g);
        s.vue.decalage_x = 0.3 * (u(g) - 0.5);
        s.vue.decalage_y = 0.3 * (u(g) - 0.5);
        s.fond = static_cast<fond_scene>(i % 4);
        const double c = u(g);
        s.contenu = c < 0.4 ? contenu_feuille::texte : (c < 0.85 ? contenu_feuille::vierge : contenu_feuille::encadre);
        const double k = u(g);
        s.coins = k < 0.7 ? coin_feuille::net : (k < 0.85 ? coin_feuille::arrondi : coin_feuille::corne);
        s.ombre = u(g) < 0.15;
        s.bruit = 1 + 5 * u(g);
        s.qualite = u(g) < 0.2 ? 0 : 50 + static_cast<int>(45 * u(g));
        jeu.push_back(s);
    }
    return jeu;
}

}  // namespace tavrin::test
