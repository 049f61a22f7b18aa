// Ratio errors of every straightening method on synthetic photographs of
// sheets of known proportions (A4 both ways, square, 16:9, 3:4; lenses of
// 24 to 85 mm equivalent; tilts of 0 to 55 degrees), the exact corners
// rounded to whole pixels. Each method straightens the rendered photo; the
// sheet is then found in the result (the dark region nearest its centre)
// and its width and height measured through its middle. Prints, per method,
// the views that failed, those that came out turned (the red mark of the
// sheet's top-left corner elsewhere than top left), and the median, 90th
// percentile and largest ratio error of the others. For method 4 also the
// error of the ratio it computed (no pixel measurement).
//
// The last line shows what method 4 would give without a focal length if
// it trusted its own estimate up to 5 % of ratio change per pixel of corner
// error instead of 1 %.
//
//   build/bench_rapports [--vues N] [--detail]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/erreur.h"
#include "shell/commandes.h"
#include "shell/methodes.h"
#include "straighten/proportions.h"
#include "support/camera.h"
#include "support/jeu_memoire.h"

using namespace tavrin;

namespace {

struct mesure {
    bool trouvee = false;
    double rapport = 0;
    bool a_l_endroit = false;
};

bool sombre(const raster& r, std::int32_t x, std::int32_t y) { return r.ligne(y)[4 * x] < 128; }

// The dark region nearest the picture's centre: its box, then its width
// along the box's middle row and its height along the middle column.
mesure mesurer(const raster& r) {
    mesure m;
    const std::int32_t w = r.largeur(), h = r.hauteur();
    if (w < 8 || h < 8) return m;
    // The dark pixel nearest the centre.
    std::int32_t sx = -1, sy = -1;
    for (std::int32_t d = 0; d < std::max(w, h) && sx < 0; d += 2)
        for (std::int32_t y = std::max(0, h / 2 - d); y <= std::min(h - 1, h / 2 + d) && sx < 0; ++y)
            for (std::int32_t x = std::max(0, w / 2 - d); x <= std::min(w - 1, w / 2 + d); ++x)
                if (sombre(r, x, y)) {
                    sx = x;
                    sy = y;
                    break;
                }
    if (sx < 0) return m;
    std::vector<std::uint8_t> vu(static_cast<std::size_t>(w) * h);
    std::vector<std::int32_t> pile{sy * w + sx};
    vu[static_cast<std::size_t>(sy) * w + sx] = 1;
    std::int32_t x0 = sx, x1 = sx, y0 = sy, y1 = sy;
    long long n = 0, mx = 0, my = 0, nm = 0;
    while (!pile.empty()) {
        const std::int32_t p = pile.back();
        pile.pop_back();
        const std::int32_t x = p % w, y = p / w;
        ++n;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        const std::uint8_t* px = r.ligne(y) + 4 * x;
        if (px[2] > 150 && px[0] < 100) mx += x, my += y, ++nm;  // the red mark
        const std::int32_t voisins[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& v : voisins)
            if (v[0] >= 0 && v[0] < w && v[1] >= 0 && v[1] < h) {
                const std::size_t k = static_cast<std::size_t>(v[1]) * w + v[0];
                if (!vu[k] && sombre(r, v[0], v[1])) {
                    vu[k] = 1;
                    pile.push_back(v[1] * w + v[0]);
                }
            }
    }
    if (n < 2000) return m;
    const std::int32_t cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    std::int32_t largeur = 0, hauteur = 0;
    for (std::int32_t x = x0; x <= x1; ++x) largeur += vu[static_cast<std::size_t>(cy) * w + x];
    for (std::int32_t y = y0; y <= y1; ++y) hauteur += vu[static_cast<std::size_t>(y) * w + cx];
    if (largeur == 0 || hauteur == 0) return m;
    m.trouvee = true;
    m.rapport = static_cast<double>(largeur) / hauteur;
    m.a_l_endroit = nm > 0 && mx / nm < cx && my / nm < cy;
    return m;
}

struct bilan {
    explicit bilan(std::string n) : nom(std::move(n)) {}
    std::string nom;
    int vues = 0, echecs = 0, tournees = 0, perdues = 0;
    std::vector<double> erreurs;
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())) - 1));
    return v[k];
}

// A small deterministic generator for the views.
struct hasard {
    unsigned long long x = 0x9E3779B97F4A7C15ull;
    double entre(double a, double b) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return a + (b - a) * static_cast<double>(x >> 11) / 9007199254740992.0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool detail = false;
    int nb_vues = 80;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--detail") == 0) detail = true;
        if (std::strcmp(argv[i], "--vues") == 0 && i + 1 < argc) nb_vues = std::atoi(argv[++i]);
    }
    const double formes[] = {210.0 / 297.0, 297.0 / 210.0, 1.0, 16.0 / 9.0, 3.0 / 4.0};
    const double focales[] = {24, 35, 50, 85};
    const double inclinaisons[] = {0, 20, 38, 55};
    std::vector<test::vue_feuille> vues;
    hasard h;
    for (double t : inclinaisons)
        for (double f : focales)
            for (double r : formes) {
                test::vue_feuille v;
                v.rapport = r;
                v.focale_mm = f;
                v.inclinaison = t;
                // A third of the tilted views turn about one axis only: one
                // pair of sides stays parallel in the photo.
                const bool un_axe = t > 0 && vues.size() % 3 == 0;
                v.panoramique = un_axe ? 0 : h.entre(-t / 2, t / 2);
                // Half the square-on views are turned in the picture's plane.
                v.roulis = un_axe || (t == 0 && vues.size() % 2 == 0) ? 0 : h.entre(-8, 8);
                v.decalage_x = h.entre(-0.15, 0.15);
                v.decalage_y = h.entre(-0.15, 0.15);
                vues.push_back(v);
            }
    if (nb_vues < static_cast<int>(vues.size())) vues.resize(static_cast<std::size_t>(std::max(0, nb_vues)));

    // Every method of the table; one that takes the proportions twice, with
    // the camera's focal length known and without.
    struct variante {
        const methode_redressement* m;
        bool focale;
    };
    std::vector<variante> variantes;
    std::vector<bilan> bilans;
    for (const methode_redressement& m : methodes_redressement()) {
        const std::string nom = std::to_string(m.numero) + " (" + m.nom + ")";
        if (m.avec_proportions) {
            variantes.push_back({&m, true});
            bilans.emplace_back(nom + ", focale connue");
            variantes.push_back({&m, false});
            bilans.emplace_back(nom + ", sans focale");
        } else {
            variantes.push_back({&m, false});
            bilans.emplace_back(nom);
        }
    }
    bilan modele[] = {bilan("4, focale connue (calcul)"), bilan("4, sans focale (calcul)")};
    // The same without focal length, trusting estimates up to 5 % per pixel.
    bilan souple("4, sans focale, 5 %/px (calcul)");
    int estimees_souples = 0;
    int estimees = 0, defauts = 0, affines = 0;
    for (std::size_t n = 0; n < vues.size(); ++n) {
        const test::vue_feuille& v = vues[n];
        const test::photo_feuille p(v);
        const raster photo = p.rendre();
        const auto q = test::coins_entiers(p.coins());
        coins_cadre coins;
        for (std::size_t k = 0; k < 4; ++k) coins[k] = {static_cast<double>(q[k][0]), static_cast<double>(q[k][1])};
        for (std::size_t k = 0; k < variantes.size(); ++k) {
            const variante& va = variantes[k];
            etat_tavrin e;
            test::installer_image(e.images, photo);
            // Margins without a source show white, not the photo.
            for (raster* r : {&e.images.travail1, &e.images.travail2})
                std::memset(r->donnees(), 0xFF, r->taille_octets());
            for (int k = 0; k < 4; ++k) {
                e.cadre.xp[k + 1] = q[static_cast<std::size_t>(k)][0];
                e.cadre.yp[k + 1] = q[static_cast<std::size_t>(k)][1];
            }
            e.cadre.xp[5] = e.cadre.xp[1];
            e.cadre.yp[5] = e.cadre.yp[1];
            e.cadre.nb_points = 5;
            bilan& b = bilans[k];
            ++b.vues;
            std::string echec;
            try {
                options_redressement o;
                if (va.m->avec_proportions) {
                    demande_proportions& d = o.proportions;
                    if (va.focale) d.focale_mm = v.focale_mm;
                    const estimation_proportions est = estimer_proportions(coins, v.larg, v.haut, d);
                    bilan& calcul = modele[va.focale ? 0 : 1];
                    calcul.erreurs.push_back(std::fabs(est.rapport / v.rapport - 1));
                    ++calcul.vues;
                    if (!va.focale) {
                        demande_proportions ds;
                        ds.sensibilite = 0.05;
                        const estimation_proportions es = estimer_proportions(coins, v.larg, v.haut, ds);
                        souple.erreurs.push_back(std::fabs(es.rapport / v.rapport - 1));
                        ++souple.vues;
                        estimees_souples += es.origine == origine_focale::estimee;
                        estimees += est.origine == origine_focale::estimee;
                        defauts += est.origine == origine_focale::defaut;
                        affines += est.affine;
                    }
                }
                va.m->redresser(e, o);
            } catch (const erreur& x) {
                echec = x.message();
            } catch (const std::bad_alloc&) {
                echec = "mémoire";
            }
            if (!echec.empty()) {
                ++b.echecs;
                if (detail) std::printf("vue %zu méthode %s : %s\n", n, b.nom.c_str(), echec.c_str());
                continue;
            }
            const mesure m = mesurer(e.images.image2());
            if (!m.trouvee) {
                ++b.perdues;
                if (detail) std::printf("vue %zu méthode %s : feuille introuvable\n", n, b.nom.c_str());
                continue;
            }
            // A sheet turned a quarter turn has its ratio inverted: count it
            // as turned, and measure its error as it stands.
            if (!m.a_l_endroit) ++b.tournees;
            const double erreur = std::fabs(m.rapport / v.rapport - 1);
            b.erreurs.push_back(erreur);
            if (detail)
                std::printf("vue %zu (%.3f, %g mm, %g/%.1f/%.1f) méthode %s : %.4f (%+.2f %%)%s\n", n, v.rapport,
                            v.focale_mm, v.inclinaison, v.panoramique, v.roulis, b.nom.c_str(), m.rapport,
                            100 * (m.rapport / v.rapport - 1), m.a_l_endroit ? "" : " tournée");
        }
    }
    std::printf("%zu vues, 1600 x 1200, coins arrondis au pixel\n", vues.size());
    std::printf("méthode 4 sans focale : %d estimées, %d défaut (28 mm), %d vues affines\n\n", estimees, defauts,
                affines);
    std::printf("%-28s %5s %7s %9s %9s %9s %9s %9s\n", "méthode", "vues", "échecs", "tournées", "perdues",
                "médiane", "p90", "max");
    auto ligne = [](const bilan& b) {
        std::printf("%-28s %5d %7d %9d %9d %8.2f%% %8.2f%% %8.2f%%\n", b.nom.c_str(), b.vues, b.echecs, b.tournees,
                    b.perdues, 100 * quantile(b.erreurs, 0.5), 100 * quantile(b.erreurs, 0.9),
                    100 * quantile(b.erreurs, 1.0));
    };
    for (const bilan& b : bilans) ligne(b);
    for (const bilan& b : modele) ligne(b);
    ligne(souple);
    std::printf("(5 %%/px : %d estimées)\n", estimees_souples);
    return 0;
}
