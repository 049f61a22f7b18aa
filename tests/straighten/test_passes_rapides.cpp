// The fast passes of methods 1 to 3 against their literal loops, byte for
// byte (and the literal loops against their per-pixel mappings where a
// pass computes a row's or a column's part once): the rasters each pass reads and writes, the error raised part-way
// (and the pixels written before it), on 1 and 2 threads; then the commands
// whole, over random pictures and frames.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <chrono>
#include <vector>

#include "common/erreur.h"
#include "common/reel.h"
#include "frame/cadre.h"
#include "raster/echantillonneur.h"
#include "raster/noyau_bicubique.h"
#include "straighten/passes_rapides.h"
#include "shell/commandes.h"
#include "straighten/methode1.h"
#include "straighten/methode2.h"
#include "straighten/methode3.h"
#include "straighten/lignes_passe.h"
#include "straighten/passes.h"
#include "support/formes.h"
#include "support/jeu_memoire.h"
#include "support/jeux_simd.h"

using namespace tavrin;

namespace {

raster bruit(std::mt19937& gen, std::int32_t w, std::int32_t h) {
    raster r;
    r.redimensionner(w, h);
    std::uniform_int_distribution<int> octet(0, 255);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < 4 * w; ++x) r.ligne(y)[x] = static_cast<std::uint8_t>(octet(gen));
    return r;
}

// A picture and the two working rasters filled with noise, so that every
// pixel a pass writes or leaves shows.
jeu_images jeu_aleatoire(std::mt19937& gen, std::int32_t w, std::int32_t h) {
    jeu_images j;
    test::installer_image(j, bruit(gen, w, h));
    j.travail1 = bruit(gen, w, h);
    j.travail2 = bruit(gen, w, h);
    tables_lignes(j);
    return j;
}

// What a run leaves: the three full-size rasters and the error, if any.
struct issue {
    std::vector<std::uint8_t> image, t1, t2;
    std::string erreur;
    std::vector<std::string> journal;
    std::int32_t xp[6] = {}, yp[6] = {};
};

std::vector<std::uint8_t> octets(const raster& r) { return {r.donnees(), r.donnees() + r.taille_octets()}; }

issue executer(jeu_images j, const std::function<void(jeu_images&)>& passe) {
    tables_lignes(j);  // the copy's own rasters
    issue r;
    try {
        passe(j);
    } catch (const erreur& e) {
        r.erreur = e.message();
    }
    r.image = octets(j.image);
    r.t1 = octets(j.travail1);
    r.t2 = octets(j.travail2);
    return r;
}

// "" when both runs left the same; else the first difference.
std::string ecart(const issue& a, const issue& b, std::int32_t w) {
    if (a.erreur != b.erreur) return "erreur « " + a.erreur + " » contre « " + b.erreur + " »";
    const std::pair<const char*, const std::vector<std::uint8_t>*> rasters[3][2] = {
        {{"image", &a.image}, {"", &b.image}}, {{"travail1", &a.t1}, {"", &b.t1}}, {{"travail2", &a.t2}, {"", &b.t2}}};
    for (const auto& r : rasters)
        for (std::size_t o = 0; o < r[0].second->size(); ++o)
            if ((*r[0].second)[o] != (*r[1].second)[o]) {
                const auto px = static_cast<std::int32_t>(o / 4);
                char t[120];
                std::snprintf(t, sizeof t, "%s, ligne %d colonne %d : %02x contre %02x", r[0].first, px / w, px % w,
                              (*r[0].second)[o], (*r[1].second)[o]);
                return t;
            }
    if (a.journal != b.journal) return "journal";
    for (int n = 1; n <= 4; ++n)
        if (a.xp[n] != b.xp[n] || a.yp[n] != b.yp[n]) return "coin " + std::to_string(n);
    return "";
}

std::string hexa(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%a", v);
    return b;
}

// A value that is sometimes a whole number (so that a pole can fall exactly
// on a row or a column), else real, within [a, b].
double valeur(std::mt19937& gen, double a, double b) {
    std::uniform_real_distribution<double> u(a, b);
    return gen() % 2 ? std::round(u(gen)) : u(gen);
}

// One fast pass and its literal reference, with random constants drawn by
// `tirer` (which describes them in `description` for a mismatch report).
// Where the pass's description computes a row's or a column's part once,
// `pixel` is the loop written from the per-pixel mapping alone, pixel after
// pixel, which the literal pass must match too.
struct cas_passe {
    const char* nom;
    std::function<void(std::mt19937&, std::int32_t w, std::int32_t h, std::string& description,
                       std::function<void(jeu_images&)>& litteral,
                       std::function<void(jeu_images&, const reglages_boucle&)>& rapide,
                       std::function<void(jeu_images&)>& pixel)>
        tirer;
};

// A pass written pixel after pixel in row order from its per-pixel mapping
// `position` (false: no source) and its bounds, after the same checks.
template <class F>
void pixel_par_pixel(jeu_images& j, int source, int cible, bornes regle, F&& position) {
    const std::int32_t larg = j.larg_img, haut = j.haut_img;
    verifier_source(j, source);
    verifier_source(j, cible);
    for (std::int32_t i = 0; i < haut; ++i)
        for (std::int32_t c = 0; c < larg; ++c) {
            position_source p;
            if (position(i, c, p) && dans_image(regle, p, larg, haut))
                poser_pixel(ligne_ecriture(j, cible, i), c, echantillon_bicubique(j, source, p.ys, p.xs));
        }
}

std::vector<cas_passe> cas_passes() {
    std::vector<cas_passe> cas;
    cas.push_back({"methode1 inclinaison", [](std::mt19937& gen, std::int32_t w, std::int32_t h, std::string& d,
                                            auto& litteral, auto& rapide, auto& pixel) {
                       constantes_inclinaison k;
                       const double theta = valeur(gen, -0.6, 0.6);
                       k.c = std::cos(theta);
                       k.s = std::sin(theta);
                       k.t = gen() % 8 ? std::tan(valeur(gen, -0.7, 0.7)) : 0x1p1020;  // huge: overflow part-way
                       k.xr = static_cast<std::int32_t>(valeur(gen, -w / 4.0, 1.25 * w));
                       k.yr = static_cast<std::int32_t>(valeur(gen, -h / 4.0, 1.25 * h));
                       d = "c=" + hexa(k.c) + " s=" + hexa(k.s) + " t=" + hexa(k.t) + " xr=" + std::to_string(k.xr) +
                           " yr=" + std::to_string(k.yr);
                       litteral = [k](jeu_images& j) { passe_inclinaison(j, k); };
                       pixel = [k](jeu_images& j) {
                           pixel_par_pixel(j, source_image, source_travail1, bornes::strictes,
                                           [&](std::int32_t i, std::int32_t c, position_source& p) {
                                               return source_inclinaison(k, j.larg_img, i, c, p);
                                           });
                       };
                       rapide = [k](jeu_images& j, const reglages_boucle& r) { passe_inclinaison_rapide(j, k, r); };
                   }});
    cas.push_back({"methode1 verticale", [](std::mt19937& gen, std::int32_t w, std::int32_t h, std::string& d,
                                          auto& litteral, auto& rapide, auto&) {
                       constantes_verticales k;
                       k.xc = valeur(gen, 0, w);
                       k.yc = valeur(gen, 0, h);
                       k.xc1 = valeur(gen, -1.5 * h, 1.5 * h);  // the pole row yc + xc1
                       k.yc1 = valeur(gen, -2.0 * h, 2.0 * h);
                       k.lg01 = gen() % 10 ? valeur(gen, w / 2.0, 2.0 * w) : 0;
                       k.ad = valeur(gen, -0.5, 0.5);
                       k.ag = valeur(gen, -0.5, 0.5);
                       d = "xc=" + hexa(k.xc) + " yc=" + hexa(k.yc) + " xc1=" + hexa(k.xc1) + " yc1=" + hexa(k.yc1) +
                           " lg01=" + hexa(k.lg01) + " ad=" + hexa(k.ad) + " ag=" + hexa(k.ag);
                       litteral = [k](jeu_images& j) { passe_verticale(j, k); };
                       rapide = [k](jeu_images& j, const reglages_boucle& r) { passe_verticale_rapide(j, k, r); };
                   }});
    cas.push_back({"methode1 horizontale", [](std::mt19937& gen, std::int32_t w, std::int32_t h, std::string& d,
                                            auto& litteral, auto& rapide, auto&) {
                       constantes_horizontales k;
                       k.xc = valeur(gen, 0, w);
                       k.yc = valeur(gen, 0, h);
                       k.xc2 = valeur(gen, -2.0 * w, 2.0 * w);
                       k.yc2 = valeur(gen, -1.5 * w, 1.5 * w);  // the pole column xc - yc2
                       k.ht01 = gen() % 10 ? valeur(gen, h / 2.0, 2.0 * h) : 0;
                       k.ah = valeur(gen, -0.5, 0.5);
                       k.ab = valeur(gen, -0.5, 0.5);
                       d = "xc=" + hexa(k.xc) + " yc=" + hexa(k.yc) + " xc2=" + hexa(k.xc2) + " yc2=" + hexa(k.yc2) +
                           " ht01=" + hexa(k.ht01) + " ah=" + hexa(k.ah) + " ab=" + hexa(k.ab);
                       litteral = [k](jeu_images& j) { passe_horizontale(j, k); };
                       rapide = [k](jeu_images& j, const reglages_boucle& r) { passe_horizontale_rapide(j, k, r); };
                   }});
    cas.push_back({"methode2", [](std::mt19937& gen, std::int32_t w, std::int32_t h, std::string& d, auto& litteral,
                                  auto& rapide, auto& pixel) {
                       etat_geometrie g;
                       g.xc = valeur(gen, 0, w);
                       g.yc = valeur(gen, 0, h);
                       g.xc2 = valeur(gen, -2.0 * w, 2.0 * w);
                       g.yc2 = gen() % 3 ? valeur(gen, -1.5 * w, 1.5 * w) + 0.5 : valeur(gen, -w, w);
                       g.pente_ht = gen() % 4 ? valeur(gen, -0.5, 0.5) : 0;
                       g.ht01 = valeur(gen, h / 2.0, 2.0 * h);
                       // With xc whole, column xc has sy = 1 and y1 = row - yc:
                       // a whole xc1 then puts a pole at one pixel mid-row.
                       g.xc1 = valeur(gen, -1.5 * h, 1.5 * h);
                       g.yc1 = valeur(gen, -2.0 * h, 2.0 * h);
                       g.pente_lg = valeur(gen, -0.5, 0.5);
                       g.lg01 = valeur(gen, w / 2.0, 2.0 * w);
                       const double theta = valeur(gen, -0.6, 0.6);
                       g.cos_rot = std::cos(theta);
                       g.sin_rot = std::sin(theta);
                       g.tan_incl = std::tan(valeur(gen, -0.5, 0.5));
                       d = "xc=" + hexa(g.xc) + " yc=" + hexa(g.yc) + " xc2=" + hexa(g.xc2) + " yc2=" + hexa(g.yc2) +
                           " pente_ht=" + hexa(g.pente_ht) + " ht01=" + hexa(g.ht01) + " xc1=" + hexa(g.xc1) +
                           " yc1=" + hexa(g.yc1) + " pente_lg=" + hexa(g.pente_lg) + " lg01=" + hexa(g.lg01) +
                           " cos=" + hexa(g.cos_rot) + " sin=" + hexa(g.sin_rot) + " tan=" + hexa(g.tan_incl);
                       litteral = [g](jeu_images& j) { passe_methode2(j, g); };
                       pixel = [g](jeu_images& j) {
                           pixel_par_pixel(j, source_image, source_travail1, bornes::ligne_blanche,
                                           [&](std::int32_t i, std::int32_t c, position_source& p) {
                                               p = source_methode2(g, c, i);
                                               return true;
                                           });
                       };
                       rapide = [g](jeu_images& j, const reglages_boucle& r) { passe_methode2_rapide(j, g, r); };
                   }});
    cas.push_back({"methode3 rotations", [](std::mt19937& gen, std::int32_t w, std::int32_t h, std::string& d,
                                          auto& litteral, auto& rapide, auto&) {
                       etat_geometrie g;
                       const double theta = valeur(gen, -0.8, 0.8);
                       g.cos_rot = std::cos(theta);
                       g.sin_rot = std::sin(theta);
                       g.xc = valeur(gen, 0, w);
                       g.yc = valeur(gen, 0, h);
                       d = "cos=" + hexa(g.cos_rot) + " sin=" + hexa(g.sin_rot) + " xc=" + hexa(g.xc) +
                           " yc=" + hexa(g.yc);
                       litteral = [g](jeu_images& j) {
                           passe_rotation_horizon(j, g);
                           passe_rotation_cadre(j, g);
                       };
                       rapide = [g](jeu_images& j, const reglages_boucle& r) {
                           passe_rotation_horizon_rapide(j, g, r);
                           passe_rotation_cadre_rapide(j, g, r);
                       };
                   }});
    cas.push_back({"methode3 perspective", [](std::mt19937& gen, std::int32_t w, std::int32_t h, std::string& d,
                                            auto& litteral, auto& rapide, auto& pixel) {
                       etat_geometrie g;
                       g.xref = valeur(gen, -w / 2.0, 1.5 * w);
                       g.yref = valeur(gen, -h / 2.0, 1.5 * h);
                       g.xc1 = valeur(gen, -1.5 * h, 1.5 * h);  // the pole row yref + xc1
                       g.yc1 = valeur(gen, -2.0 * h, 2.0 * h);
                       g.pente_lg = valeur(gen, -0.5, 0.5);
                       g.lg01 = gen() % 10 ? valeur(gen, w / 2.0, 2.0 * w) : 0;
                       d = "xref=" + hexa(g.xref) + " yref=" + hexa(g.yref) + " xc1=" + hexa(g.xc1) +
                           " yc1=" + hexa(g.yc1) + " pente_lg=" + hexa(g.pente_lg) + " lg01=" + hexa(g.lg01);
                       litteral = [g](jeu_images& j) { passe_perspective(j, g); };
                       pixel = [g](jeu_images& j) {
                           pixel_par_pixel(j, source_travail1, source_travail2, bornes::fermees,
                                           [&](std::int32_t i, std::int32_t c, position_source& p) {
                                               p = source_perspective(g, i, c);
                                               return true;
                                           });
                       };
                       rapide = [g](jeu_images& j, const reglages_boucle& r) { passe_perspective_rapide(j, g, r); };
                   }});
    cas.push_back({"methode3 aspect", [](std::mt19937& gen, std::int32_t w, std::int32_t h, std::string& d,
                                       auto& litteral, auto& rapide, auto&) {
                       aspect_points a;
                       a.c = gen() % 6 ? valeur(gen, 0.3, 3) : 0;  // 0: division by zero part-way
                       a.mx = static_cast<std::int32_t>(valeur(gen, 0, w));
                       a.my = static_cast<std::int32_t>(valeur(gen, 0, h));
                       d = "c=" + hexa(a.c) + " mx=" + std::to_string(a.mx) + " my=" + std::to_string(a.my);
                       litteral = [a](jeu_images& j) { passe_aspect(j, a); };
                       rapide = [a](jeu_images& j, const reglages_boucle& r) { passe_aspect_rapide(j, a, r); };
                   }});
    return cas;
}

}  // namespace

TEST(PassesRapides, MemesOctetsQueLesBouclesLitterales) {
    for (const cas_passe& c : cas_passes()) {
        SCOPED_TRACE(c.nom);
        int echecs = 0, graines = 0;
        for (std::uint32_t graine = 1; graine <= 60; ++graine) {
            std::mt19937 gen(graine);
            const std::int32_t w = 9 + static_cast<std::int32_t>(gen() % 40);
            const std::int32_t h = 7 + static_cast<std::int32_t>(gen() % 30);
            const jeu_images j = jeu_aleatoire(gen, w, h);
            std::string description;
            std::function<void(jeu_images&)> litteral;
            std::function<void(jeu_images&, const reglages_boucle&)> rapide;
            std::function<void(jeu_images&)> pixel;
            c.tirer(gen, w, h, description, litteral, rapide, pixel);
            const issue attendu = executer(j, litteral);
            echecs += !attendu.erreur.empty();
            ++graines;
            if (pixel) {
                ASSERT_EQ(ecart(executer(j, pixel), attendu, w), "")
                    << "graine " << graine << ", pixel par pixel, image " << w << " x " << h << ", " << description;
            }
            for (int fils : {1, 2}) {
                reglages_boucle r;
                r.fils = fils;
                const issue obtenu = executer(j, [&](jeu_images& x) { rapide(x, r); });
                const std::string e = ecart(attendu, obtenu, w);
                ASSERT_EQ(e, "") << "graine " << graine << ", " << fils << " fil(s), image " << w << " x " << h
                                 << ", " << description;
            }
        }
        // The random constants reach the failures part-way too (poles on a
        // row, a column or a pixel, overflow, a zero divisor).
        if (std::string(c.nom) != "methode3 rotations") {
            EXPECT_GT(echecs, 0) << "sur " << graines;
        }
    }
}

TEST(PassesRapides, InterrupteurLitteralEtProgression) {
    std::mt19937 gen(7);
    jeu_images j = jeu_aleatoire(gen, 300, 240);
    etat_geometrie g;
    g.cos_rot = std::cos(0.2);
    g.sin_rot = std::sin(0.2);
    g.xc = 150;
    g.yc = 120;
    std::vector<std::pair<std::int32_t, std::int32_t>> vus;
    reglages_boucle r;
    r.fils = 2;
    r.progression = [&](std::int32_t faites, std::int32_t total) { vus.emplace_back(faites, total); };
    passe_rotation_cadre_rapide(j, g, r);
    ASSERT_FALSE(vus.empty());
    EXPECT_EQ(vus.back(), std::make_pair(4000, 4000));  // the last of the four passes, done
    for (std::size_t n = 1; n < vus.size(); ++n) EXPECT_LE(vus[n - 1].first, vus[n].first);

    // Asked for the literal loop, the pass reports no progress.
    vus.clear();
    r.litterale = true;
    passe_rotation_cadre_rapide(j, g, r);
    EXPECT_TRUE(vus.empty());
}

// ---- the commands whole ----------------------------------------------------------

namespace {

using commande = bool (*)(etat_tavrin&, const reglages_boucle&);

issue executer_commande(const jeu_images& j, const magasin_cadre& cadre, commande c, const reglages_boucle& r) {
    etat_tavrin e;
    e.images = j;
    tables_lignes(e.images);
    e.cadre = cadre;
    issue s;
    try {
        c(e, r);
    } catch (const erreur& x) {
        s.erreur = x.message();
    }
    s.image = octets(e.images.image);
    s.t1 = octets(e.images.travail1);
    s.t2 = octets(e.images.travail2);
    s.journal = e.journal.lignes;
    for (int n = 1; n <= 4; ++n) {
        s.xp[n] = e.cadre.xp[n];
        s.yp[n] = e.cadre.yp[n];
    }
    return s;
}

// Frames: the built-in one scaled to the picture, random quadrilaterals,
// and near-degenerate ones (a level side, coinciding corners, three corners
// in a line, a crossed frame).
magasin_cadre cadre_tire(std::mt19937& gen, std::int32_t w, std::int32_t h, int sorte) {
    magasin_cadre c;
    if (sorte == 0) {
        cadre_initial(c);
        const reel f = static_cast<reel>(w) / 640;
        for (int k = 1; k <= 5; ++k) {
            c.xp[k] = static_cast<std::int32_t>(arrondir(c.xp[k] * f));
            c.yp[k] = static_cast<std::int32_t>(arrondir(c.yp[k] * f));
        }
        return c;
    }
    std::uniform_int_distribution<std::int32_t> x(-w / 4, w + w / 4), y(-h / 4, h + h / 4);
    test::point_entier q[4] = {{x(gen), y(gen)}, {x(gen), y(gen)}, {x(gen), y(gen)}, {x(gen), y(gen)}};
    if (sorte == 1) {
        // A convex-ish frame around the centre.
        std::uniform_int_distribution<std::int32_t> dx(w / 10, w / 3), dy(h / 10, h / 3);
        q[0] = {w / 2 - dx(gen), h / 2 - dy(gen)};
        q[1] = {w / 2 + dx(gen), h / 2 - dy(gen)};
        q[2] = {w / 2 + dx(gen), h / 2 + dy(gen)};
        q[3] = {w / 2 - dx(gen), h / 2 + dy(gen)};
    } else if (sorte == 3) {
        switch (gen() % 5) {
            case 0: q[1].y = q[0].y; break;                    // level top
            case 1: q[3].x = q[0].x; break;                    // upright left side
            case 2: q[2] = q[1]; break;                        // two corners in one
            case 3: q[2] = {2 * q[1].x - q[0].x, 2 * q[1].y - q[0].y}; break;  // three in a line
            default: std::swap(q[1], q[2]); break;             // crossed
        }
    }
    test::installer_cadre(c, q);
    return c;
}

std::string coins(const magasin_cadre& c) {
    std::string s;
    for (int n = 1; n <= 4; ++n) s += " (" + std::to_string(c.xp[n]) + ", " + std::to_string(c.yp[n]) + ")";
    return s;
}

}  // namespace

TEST(PassesRapides, CommandesEntieresMemesOctets) {
    const std::pair<const char*, commande> commandes[] = {
        {"methode1", redresser_methode1}, {"methode2", redresser_methode2}, {"methode3", redresser_methode3}};
    for (const auto& [nom, c] : commandes) {
        SCOPED_TRACE(nom);
        for (std::uint32_t graine = 1; graine <= 40; ++graine) {
            std::mt19937 gen(graine);
            const std::int32_t w = 24 + static_cast<std::int32_t>(gen() % 60);
            const std::int32_t h = 18 + static_cast<std::int32_t>(gen() % 45);
            const jeu_images j = jeu_aleatoire(gen, w, h);
            const magasin_cadre cadre = cadre_tire(gen, w, h, static_cast<int>(graine % 4));
            reglages_boucle litteral;
            litteral.litterale = true;
            const issue attendu = executer_commande(j, cadre, c, litteral);
            for (int fils : {1, 2}) {
                reglages_boucle r;
                r.fils = fils;
                const issue obtenu = executer_commande(j, cadre, c, r);
                ASSERT_EQ(ecart(attendu, obtenu, w), "") << "graine " << graine << ", " << fils << " fil(s), image "
                                                          << w << " x " << h << ", coins" << coins(cadre);
            }
        }
    }
}

// ---- the order of writes when a unit fails -------------------------------------

namespace {

// Runs 12 units of one row each (row u of travail1, every column sampled at
// (2.5, 3.5) of the picture) on two threads; unit `lent` sleeps before its
// pixels, unit `echec` sets down two pixels and raises.
issue unites_ordonnees(const jeu_images& j, std::int32_t lent, std::int32_t echec) {
    return executer(j, [&](jeu_images& x) {
        reglages_boucle r;
        r.fils = 2;
        executer_passe(x, source_image, 12, static_cast<std::size_t>(x.larg_img),
                       [&](std::int32_t u, tampon_passe& t) {
                           if (u == lent) std::this_thread::sleep_for(std::chrono::milliseconds(60));
                           std::uint8_t* ligne = x.lignes_t1[static_cast<std::size_t>(u)];
                           for (std::int32_t c = 0; c < x.larg_img; ++c) {
                               if (u == echec && c == 2) throw erreur(messages::indice_ligne);
                               t.poser(ligne + 4 * c, 2.5, 3.5);
                           }
                       },
                       r, {});
    });
}

}  // namespace

TEST(PassesRapides, UneUniteQuiEchoueArreteToutCeQuiLaSuit) {
    std::mt19937 gen(3);
    const jeu_images j = jeu_aleatoire(gen, 10, 16);
    const std::uint32_t pixel = echantillon_bicubique(j, source_image, 2.5, 3.5);
    // The failing unit slow (the other thread runs ahead of it), then fast
    // behind a slow earlier one (it fails before that one is done).
    for (const auto& [lent, echec] : {std::pair{4, 4}, std::pair{0, 6}}) {
        SCOPED_TRACE("unité lente " + std::to_string(lent) + ", en échec " + std::to_string(echec));
        const issue s = unites_ordonnees(j, lent, echec);
        EXPECT_EQ(s.erreur, "Indice ligne hors limites");
        for (std::int32_t i = 0; i < 16; ++i)
            for (std::int32_t c = 0; c < 10; ++c) {
                const bool ecrit = i < echec || (i == echec && c < 2);
                std::uint32_t vu, avant;
                std::memcpy(&vu, &s.t1[4 * static_cast<std::size_t>(i * 10 + c)], 4);
                std::memcpy(&avant, j.travail1.ligne(i) + 4 * c, 4);
                ASSERT_EQ(vu, ecrit ? pixel : avant) << "ligne " << i << " colonne " << c;
            }
    }
}

// ---- the positions in double precision at the edges of their proofs ----------------

namespace {

// Runs `rapide` on 1 and 2 threads, under each instruction set (jeux_simd.h),
// and compares each run with the literal one.
void comparer_partout(const jeu_images& j, const std::function<void(jeu_images&)>& litteral,
                      const std::function<void(jeu_images&, const reglages_boucle&)>& rapide,
                      const std::string& quoi) {
    const issue attendu = executer(j, litteral);
    for (const test::jeu js : test::jeux_simd) {
        const test::jeu_simd choix(js);
        for (int fils : {1, 2}) {
            reglages_boucle r;
            r.fils = fils;
            const issue obtenu = executer(j, [&](jeu_images& x) { rapide(x, r); });
            EXPECT_EQ(ecart(attendu, obtenu, j.larg_img), "")
                << quoi << ", " << fils << " fil(s), " << test::nom_jeu(js);
        }
    }
}

// Constants that put the positions exactly on whole numbers (where Trunc
// changes cell), on half-integers (where the cubic's values are often ties),
// exactly on the bounds of each rule, or one unit in the last place off
// them: where the fast runner's proofs are tightest.
struct cas_bord {
    std::string nom;
    std::function<void(jeu_images&)> litteral;
    std::function<void(jeu_images&, const reglages_boucle&)> rapide;
};

std::vector<cas_bord> cas_bords(std::int32_t w, std::int32_t h) {
    std::vector<cas_bord> cas;
    const double un_plus = std::nextafter(1.0, 2.0), un_moins = std::nextafter(1.0, 0.0);
    // Method 3's rotations: no turn (whole positions, the last column and
    // row exactly on the bounds), a half turn of a pixel, a turn by one ulp.
    for (const auto& [nom, c, s, xc, yc] :
         {std::tuple{"rotation nulle", 1.0, 0.0, 8.0, 6.0}, std::tuple{"rotation nulle, centre demi", 1.0, 0.0, 8.5, 6.5},
          std::tuple{"rotation d'un ulp", un_moins, 0x1p-52, 8.0, 6.0}, std::tuple{"quart de tour", 0.0, 1.0, 8.0, 6.0},
          std::tuple{"quart de tour moins un ulp", 0x1p-53, un_moins, 7.5, 5.5},
          // A zero sine of either sign (the pass is then separable), with a
          // scale and a centre at 0: positions of -0 beside +0.
          std::tuple{"sinus -0, echelle 3/4, centre 0", 0.75, -0.0, 0.0, 0.0},
          std::tuple{"sinus +0, echelle -1/2", -0.5, 0.0, 16.0, 12.0},
          // About a centre 2^51 columns away, nearly no turn: the source
          // column is j + 1/4 give or take 2^-50, from two values near 2^51
          // that double precision holds only to 1/2 or 1/4; the bound
          // must leave those pixels to the literal mapping.
          std::tuple{"centre lointain", un_moins, 0x1p-70, 0x1p51 + 8.5, 6.0}}) {
        etat_geometrie g;
        g.cos_rot = c;
        g.sin_rot = s;
        g.xc = xc;
        g.yc = yc;
        cas.push_back({std::string("methode3 ") + nom,
                       [g](jeu_images& x) {
                           passe_rotation_horizon(x, g);
                           passe_rotation_cadre(x, g);
                       },
                       [g](jeu_images& x, const reglages_boucle& r) {
                           passe_rotation_horizon_rapide(x, g, r);
                           passe_rotation_cadre_rapide(x, g, r);
                       }});
    }
    // Method 3's aspect: c = 1 (whole positions onto the bounds), 1/2
    // (half-integers), 1 plus or minus one ulp, 2 (every other column).
    for (double c : {1.0, 0.5, un_plus, un_moins, 2.0}) {
        aspect_points a;
        a.c = c;
        a.mx = w / 2;
        a.my = h / 2;
        cas.push_back({"methode3 aspect c=" + hexa(c), [a](jeu_images& x) { passe_aspect(x, a); },
                       [a](jeu_images& x, const reglages_boucle& r) { passe_aspect_rapide(x, a, r); }});
    }
    // Method 3's perspective with a flat height map: f = 1 on every row.
    for (double xref : {0.0, 0.5, 1e-300}) {
        etat_geometrie g;
        g.xref = xref;
        g.yref = 0;
        g.xc1 = -1e6;
        g.yc1 = 0;
        g.pente_lg = 0;
        g.lg01 = 1;
        cas.push_back({"methode3 perspective xref=" + hexa(xref), [g](jeu_images& x) { passe_perspective(x, g); },
                       [g](jeu_images& x, const reglages_boucle& r) { passe_perspective_rapide(x, g, r); }});
    }
    // Method 1: no shear and no turn (the sheared column test exactly on
    // 0 and W-1, strict bounds on the last column and row), a shear of one
    // ulp, unit scales in the perspectives (whole and half centres); a
    // centre column at the bottom of the 32-bit range, where j - xr wraps
    // from the fourth column on (those columns then have no source); the
    // centre column on the last one and a shear of 2^-58 a row, so that
    // the sheared last column is W - 1 plus or minus a few 2^-58 (exact in
    // the literal's extended sum, W - 1 itself in double), turned by a
    // sine of 1/2 so that its source lies inside the picture.
    for (const auto& [t, c, s, xr] : {std::tuple{0.0, 1.0, 0.0, w / 2}, std::tuple{0x1p-52, 1.0, 0.0, w / 2},
                                       std::tuple{-0x1p-52, 1.0, 0.0, w / 2}, std::tuple{0.5, 1.0, 0.0, w / 2},
                                       std::tuple{-0.0, 0.75, -0.0, 0}, std::tuple{0.0, 1.25, -0.0, w - 3},
                                       std::tuple{0.5, 1.0, 0.0, std::numeric_limits<std::int32_t>::min() + 3},
                                       std::tuple{0x1p-58, 1.0, 0.5, w - 1}}) {
        constantes_inclinaison k;
        k.t = t;
        k.c = c;
        k.s = s;
        k.xr = xr;
        k.yr = xr == 0 ? 0 : h / 2;
        cas.push_back({"methode1 inclinaison t=" + hexa(t) + " c=" + hexa(c) + " s=" + hexa(s) + " xr=" + std::to_string(xr),
                       [k](jeu_images& x) { passe_inclinaison(x, k); },
                       [k](jeu_images& x, const reglages_boucle& r) { passe_inclinaison_rapide(x, k, r); }});
    }
    for (double xc : {8.0, 8.5}) {
        constantes_verticales v;
        v.xc = xc;
        v.yc = 6;
        v.xc1 = -1e6;
        v.yc1 = 0;
        v.lg01 = 1;
        cas.push_back({"methode1 verticale xc=" + hexa(xc), [v](jeu_images& x) { passe_verticale(x, v); },
                       [v](jeu_images& x, const reglages_boucle& r) { passe_verticale_rapide(x, v, r); }});
        constantes_horizontales k;
        k.xc = xc;
        k.yc = 6.5;
        k.xc2 = 1e6;  // p close to j - xc: columns near whole positions
        k.yc2 = 1e6;
        k.ht01 = 1;
        cas.push_back({"methode1 horizontale xc=" + hexa(xc), [k](jeu_images& x) { passe_horizontale(x, k); },
                       [k](jeu_images& x, const reglages_boucle& r) { passe_horizontale_rapide(x, k, r); }});
    }
    // Method 2 with every step nearly the identity (positions near whole
    // ones, up to the white row H), and with its pole exactly on row 9 (the
    // division by zero at its first pixel, the rows before it written).
    for (const auto& [nom, xc1] : {std::pair{"presque identite", -1e6}, std::pair{"pole sur un pixel", 3.0}}) {
        etat_geometrie g;
        g.xc = 8;
        g.yc = 6;
        g.xc2 = 1e6;
        g.yc2 = 1e6;
        g.pente_ht = 0;
        g.ht01 = 1;
        g.xc1 = xc1;
        g.yc1 = xc1 == 3.0 ? 2.0 : 0.0;
        g.pente_lg = 0;
        g.lg01 = 1;
        g.cos_rot = 1;
        g.sin_rot = 0;
        g.tan_incl = 0;
        cas.push_back({std::string("methode2 ") + nom, [g](jeu_images& x) { passe_methode2(x, g); },
                       [g](jeu_images& x, const reglages_boucle& r) { passe_methode2_rapide(x, g, r); }});
    }
    // Method 2 about a centre 2^51 columns away, turned by a half turn less
    // one ulp, the other steps the identity: the source column is col +
    // 1/4, the difference of two values near 2^51, which double precision
    // (steps of 1/2 there) makes col or col + 1/2. The positions' bound must
    // say so (every pixel then takes the literal mapping); one that does not
    // samples a quarter of a pixel off, and takes the last column's 16.25
    // for 16.5 or 16.
    {
        etat_geometrie g;
        g.xc = 0x1p51 + 20.5;
        g.yc = 6.5;
        g.xc2 = -1e300;
        g.yc2 = 1e300;
        g.pente_ht = 0;
        g.ht01 = 1;
        g.xc1 = -1e6;
        g.yc1 = 0;
        g.pente_lg = 0;
        g.lg01 = 1;
        g.cos_rot = -(1 - 0x1p-53);
        g.sin_rot = 0;
        g.tan_incl = 0;
        cas.push_back({"methode2 centre lointain", [g](jeu_images& x) { passe_methode2(x, g); },
                       [g](jeu_images& x, const reglages_boucle& r) { passe_methode2_rapide(x, g, r); }});
    }
    return cas;
}

}  // namespace

TEST(PassesRapides, PositionsEntieresDemiEntieresEtAuxBornes) {
    std::mt19937 gen(11);
    const jeu_images j = jeu_aleatoire(gen, 17, 13);
    for (const cas_bord& c : cas_bords(17, 13)) comparer_partout(j, c.litteral, c.rapide, c.nom);
}

namespace {

// Every pass of the random table on pictures of each size, with graines
// seeds each, fast against literal.
void passes_sur_tailles(std::initializer_list<std::pair<std::int32_t, std::int32_t>> tailles, std::uint32_t graines) {
    for (const cas_passe& c : cas_passes()) {
        for (const auto& [w, h] : tailles) {
            for (std::uint32_t graine = 1; graine <= graines; ++graine) {
                std::mt19937 gen(graine);
                const jeu_images j = jeu_aleatoire(gen, w, h);
                std::string description;
                std::function<void(jeu_images&)> litteral, pixel;
                std::function<void(jeu_images&, const reglages_boucle&)> rapide;
                c.tirer(gen, w, h, description, litteral, rapide, pixel);
                comparer_partout(j, litteral, rapide,
                                 std::string(c.nom) + ", " + std::to_string(w) + " x " + std::to_string(h) + ", " +
                                     description);
            }
        }
    }
}

}  // namespace

// Pictures narrower than the lanes of the positions, or as narrow, or a
// little wider (row tables need two rows).
TEST(PassesRapides, PetitesImages) {
    passes_sur_tailles({{1, 2}, {1, 5}, {2, 3}, {3, 2}, {4, 2}, {5, 4}, {6, 7}}, 6);
}

// Rows wider than the kernel's blocks of weights (128 positions), and not a
// multiple of its eight lanes: groups of eight on either side of a block's
// end and a row's.
TEST(PassesRapides, RangsPlusLargesQuUnBloc) { passes_sur_tailles({{301, 9}, {263, 12}, {135, 10}}, 3); }

// Method 1's last pass keeps each source row's horizontal values at sixteen
// neighbouring columns from one output row to the next (every output column
// samples one source column). On pictures wide and tall enough for it, of
// noise or of flat blocks of 0 and 255 (whose cubics land exactly on
// half-integers, so that the kernel must give up and the literal sampler
// decide): columns whose source rows advance by one row per output row
// (sy = 1, every lane on one row set, the row position a half-integer), by
// less or more (groups straddling two row sets, or more, which go the
// usual way), backwards beyond the pole, and random constants.
TEST(PassesRapides, DernierePasseMethode1GardeSesColonnes) {
    struct constantes {
        const char* nom;
        constantes_horizontales k;
    };
    const std::int32_t w = 333, h = 120;
    // p = xc2 dx / (dx - yc2) with xc2 = yc2 far away: p is nearly j - xc,
    // so the source columns are about the output ones; sy = 1 at every
    // column (ys = i) when ah = ab.
    constantes_horizontales droit;
    droit.xc = 166.5;
    droit.yc = 60;
    droit.xc2 = droit.yc2 = 0x1p20;
    droit.ht01 = h;
    droit.ah = droit.ab = 0.25;
    constantes_horizontales ouvert = droit;  // sy from about 0.6 to 1.4
    ouvert.ah = 0.55;
    constantes_horizontales pole = ouvert;  // the pole column xc - yc2 inside, sy < 0 beyond
    pole.xc2 = pole.yc2 = 100;
    const constantes fixes[] = {{"sy = 1", droit}, {"sy de 0.6 a 1.4", ouvert}, {"pole", pole}};

    for (const bool blocs : {false, true}) {
        std::mt19937 gen(blocs ? 11 : 12);
        jeu_images j = jeu_aleatoire(gen, w, h);
        if (blocs) {
            for (std::int32_t y = 0; y < h; ++y)
                for (std::int32_t x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c)
                        j.travail2.ligne(y)[4 * x + c] = ((x / (2 + c)) + (y / 2)) % 2 ? 255 : 0;
        }
        std::vector<constantes> tous(std::begin(fixes), std::end(fixes));
        for (int n = 0; n < 6; ++n) {
            constantes_horizontales k;
            k.xc = valeur(gen, 0, w);
            k.yc = valeur(gen, 0, h);
            k.xc2 = valeur(gen, -2.0 * w, 2.0 * w);
            k.yc2 = valeur(gen, -1.5 * w, 1.5 * w);
            k.ht01 = valeur(gen, h / 2.0, 2.0 * h);
            k.ah = valeur(gen, -0.5, 0.5);
            k.ab = valeur(gen, -0.5, 0.5);
            tous.push_back({"aleatoires", k});
        }
        for (const constantes& c : tous) {
            const constantes_horizontales k = c.k;
            comparer_partout(
                j, [k](jeu_images& x) { passe_horizontale(x, k); },
                [k](jeu_images& x, const reglages_boucle& r) { passe_horizontale_rapide(x, k, r); },
                std::string(c.nom) + (blocs ? ", blocs" : ", bruit") + ", xc=" + hexa(k.xc) + " yc=" + hexa(k.yc) +
                    " xc2=" + hexa(k.xc2) + " yc2=" + hexa(k.yc2) + " ht01=" + hexa(k.ht01) + " ah=" + hexa(k.ah) +
                    " ab=" + hexa(k.ab));
        }
    }
}

namespace {

// The built-in frame scaled to w x h and turned by `degres` about the
// picture's centre.
magasin_cadre cadre_tourne(std::int32_t w, std::int32_t h, double degres) {
    magasin_cadre c;
    cadre_initial(c);
    const double f = w / 640.0, a = degres * 3.14159265358979 / 180;
    test::point_entier q[4];
    for (int k = 0; k < 4; ++k) {
        const double x = c.xp[k + 1] * f - w / 2.0, y = c.yp[k + 1] * f - h / 2.0;
        q[k] = {static_cast<std::int32_t>(std::lround(x * std::cos(a) - y * std::sin(a) + w / 2.0)),
                static_cast<std::int32_t>(std::lround(x * std::sin(a) + y * std::cos(a) + h / 2.0))};
    }
    test::installer_cadre(c, q);
    return c;
}

}  // namespace

// Whole commands on steep frames (the built-in one turned up to nearly a
// quarter turn), each instruction set, 1 and 2 threads; and on a realistic
// frame the positions in double precision decide nearly every pixel (the
// runner does not quietly fall back to the literal mapping).
TEST(PassesRapides, CadresPentusEtPositionsApprochees) {
    const std::pair<const char*, commande> commandes[] = {
        {"methode1", redresser_methode1}, {"methode2", redresser_methode2}, {"methode3", redresser_methode3}};
    std::mt19937 gen(5);
    const jeu_images j = jeu_aleatoire(gen, 97, 61);
    for (const auto& [nom, c] : commandes) {
        for (double degres : {0.0, 35.0, 60.0, 85.0, -70.0}) {
            const magasin_cadre cadre = cadre_tourne(97, 61, degres);
            reglages_boucle litteral;
            litteral.litterale = true;
            const issue attendu = executer_commande(j, cadre, c, litteral);
            for (const test::jeu js : test::jeux_simd) {
                const test::jeu_simd choix(js);
                for (int fils : {1, 2}) {
                    reglages_boucle r;
                    r.fils = fils;
                    EXPECT_EQ(ecart(attendu, executer_commande(j, cadre, c, r), 97), "")
                        << nom << ", " << degres << " degrés, " << fils << " fil(s), " << test::nom_jeu(js);
                }
            }
        }
        statistiques_boucle s;
        reglages_boucle r;
        r.fils = 1;
        r.statistiques = &s;
        const issue obtenu = executer_commande(j, cadre_tourne(97, 61, 0), c, r);
        ASSERT_EQ(obtenu.erreur, "") << nom;
        EXPECT_GT(s.rapides, 97u * 61u / 2) << nom;
        EXPECT_LT(s.positions_litterales * 50, s.rapides) << nom;
    }
}

namespace {

// A row pass small enough to check slot by slot: row i's pixel j maps to
// (x0 + j pas, i), except every seventh pixel from the fifth, which has no
// source, and pixel `echec`, whose mapping raises. The double-precision
// mapping is off by a little (decale) within its bound, so that a slot
// placed from it shows, and the literal value is the exact one.
// (Only what the positions of a row read: no source, target or order.)
struct description_essai {
    static constexpr bornes regle = bornes::strictes;
    double x0, pas, decale;
    std::int32_t echec;
    static bool sans_source(std::int32_t j) { return j % 7 == 5; }
    auto ligne(std::int32_t i) const {
        return [this, i](std::int32_t j, position_source& p) {
            if (j == echec) throw erreur("échec voulu");
            if (sans_source(j)) return false;
            p.xs = stocker(x0 + static_cast<reel>(j) * pas);
            p.ys = i;
            return true;
        };
    }
    template <int N>
    auto approchee(std::int32_t i) const {
        return [this, i](std::int32_t j, positions_v<N>& a) __attribute__((always_inline)) {
            const vr_n<N> c = colonnes_v<N>(j);
            a.xs = (x0 + c * pas) + decale;
            a.ys = diffuser_v<N>(i);
            a.e = diffuser_v<N>(2 * decale);
            vm_n<N> sans{}, leve{};
            for (int l = 0; l < N; ++l) {
                sans[l] = sans_source(j + l) && j + l != echec ? -1 : 0;
                leve[l] = j + l == echec ? -1 : 0;
            }
            a.sans_source = sans;
            a.approchee = ~(sans | leve);
        };
    }
};

}  // namespace

// positions_ligne on every range [a, b) of rows a little narrower and wider
// than the lanes, at an offset in the buffer, each instruction set: each slot
// holds the literal verdict (left, or placed within its bound of the
// literal position, into its own pixel); a pixel exactly on a bound, where
// the approximate position cannot decide, takes the literal position; and a
// mapping that raises leaves the slots before its own as the count.
TEST(PassesRapides, PositionsDUnePortionDeRang) {
    constexpr std::int32_t haut = 4, i = 1;
    constexpr std::size_t base = 3;
    std::uint8_t ligne[4 * 16];
    for (const test::jeu js : test::jeux_simd) {
        const test::jeu_simd choix(js);
        for (std::int32_t larg = 3; larg <= 13; ++larg) {
            // Column j at x = j: pixels exactly on both bounds, 0 (inside)
            // and W - 1 (outside).
            for (std::int32_t echec : {-1, 4, larg - 1}) {
                const description_essai d{0, 1, 0x1p-40, echec};
                for (std::int32_t a = 0; a < larg; ++a)
                    for (std::int32_t b = a + 1; b <= larg; ++b) {
                        SCOPED_TRACE(std::string(test::nom_jeu(js)) + ", W " + std::to_string(larg) +
                                     ", [" + std::to_string(a) + ", " + std::to_string(b) + "), échec " +
                                     std::to_string(echec));
                        tampon_passe t(base + static_cast<std::size_t>(larg));
                        const bool doit_lever = echec >= a && echec < b;
                        std::size_t fin = base + static_cast<std::size_t>(b - a);
                        try {
                            positions_ligne(d, i, ligne, larg, haut, d.ligne(i), t, a, b, base);
                            EXPECT_FALSE(doit_lever);
                        } catch (const erreur&) {
                            ASSERT_TRUE(doit_lever);
                            fin = base + static_cast<std::size_t>(echec - a);
                            EXPECT_EQ(t.taille(), fin);
                        }
                        for (std::size_t k = base; k < fin; ++k) {
                            const auto j = static_cast<std::int32_t>(k - base) + a;
                            position_source p;
                            const bool dedans = d.ligne(i)(j, p) && dans_image(d.regle, p, larg, haut);
                            ASSERT_EQ(t.etats()[k], dedans ? 1 : 0) << "colonne " << j;
                            if (!dedans) continue;
                            EXPECT_EQ(t.cibles()[k], ligne + 4 * j) << "colonne " << j;
                            EXPECT_EQ(t.ys()[k], p.ys) << "colonne " << j;
                            EXPECT_LE(std::fabs(t.xs()[k] - p.xs), t.e()[k]) << "colonne " << j;
                            if (p.xs == 0) {
                                EXPECT_EQ(t.e()[k], 0) << "colonne " << j << " sur la borne";
                            }
                        }
                    }
            }
        }
    }
}

namespace {

// A row pass whose positions are an affine form of the column (as the
// turns and the perspective passes give theirs): the literal value, the
// lanes and the form compute the same double operations, so a slot filled
// from the form must be the very slot the lanes would place.
struct description_affine_essai {
    static constexpr ordre_passe ordre = ordre_passe::lignes;
    static constexpr bornes regle = bornes::fermees;
    ligne_affine f;  // debut .. fin: the columns whose lanes are approchee
    std::int32_t larg;
    auto ligne(std::int32_t) const {
        return [this](std::int32_t j, position_source& p) {
            double e;
            position_affine(f, j, p.xs, p.ys, e);
            return true;
        };
    }
    template <int N>
    auto approchee(std::int32_t) const {
        return [this](std::int32_t j, positions_v<N>& a) __attribute__((always_inline)) {
            const vr_n<N> d = (colonnes_v<N>(j) + f.a0) + f.h;
            const vr_n<N> px = d * f.cx;
            a.xs = (px - f.bx) + f.x0;
            a.ys = (d * f.cy + f.by) + f.y0;
            a.e = f.e0 + f.ke * (absolu_v(px) + std::fabs(f.x0));
            vm_n<N> dans{};
            for (int l = 0; l < N; ++l) dans[l] = j + l >= f.debut && j + l < f.fin ? -1 : 0;
            a.approchee = dans;
            a.sans_source = vm_n<N>{};
        };
    }
    bool affine(std::int32_t, ligne_affine& g) const {
        g = f;
        return true;
    }
};

}  // namespace

// A row's run of columns filled from its affine form (AVX-512 only; the
// other instruction sets place every column lane by lane) holds the same
// slots as positions_ligne gives the whole row: the run found where it
// starts, ends or lies within the row, rises or falls, is cut short by the
// columns whose lanes are not approchee, or leaves one to three columns on
// a side; and the same columns go to the literal mapping.
TEST(PassesRapides, ColonnesAffinesCommeLesVoies) {
    constexpr std::int32_t haut = 40;
    std::vector<std::uint8_t> ligne(4 * 200);
    struct cas_affine {
        const char* nom;
        std::int32_t larg;
        double a0, h, cx, bx, x0, cy, by, y0, e0, ke;
        std::int32_t debut, fin;
    };
    const cas_affine cas[] = {
        {"tournée", 160, -80, 0, 0.98, 3.5, 80, 0.19, 1.25, 20, 0x1p-40, 0, 0, 160},
        {"tournée à rebours", 160, -80, 0, -0.98, 3.5, 80, -0.19, 1.25, 20, 0x1p-40, 0, 0, 160},
        {"mise à l'échelle", 150, -75.25, 0, 1.3, 0, 75.25, 0, 17.5, 0, 0, 16 * 0x1p-53, 0, 150},
        {"entière", 120, -1, 0, 1, 0, 0, 0, 10, 0, 0, 0, 0, 120},
        {"coupée par les voies", 150, -75, 0.3, 1.1, 0, 70, 0.05, 0, 18, 0x1p-30, 0, 23, 131},
        {"un à trois bords", 100, 0.5, 0, 1, 0, 1.0, 0, 5, 0, 0, 0, 0, 100},
        {"un bord à droite", 100, -2.5, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 100},
        {"hors de l'image", 100, 500, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 100},
    };
    for (const test::jeu js : test::jeux_simd) {
        const test::jeu_simd choix(js);
        for (const cas_affine& c : cas) {
            for (double decalage : {0.0, 1.0, 2.0, 3.0, 97.5}) {
                SCOPED_TRACE(std::string(test::nom_jeu(js)) + ", " + c.nom + ", décalage " + std::to_string(decalage));
                description_affine_essai d{};
                d.larg = c.larg;
                d.f = {nullptr, c.a0 + decalage, c.h, c.cx, c.bx, c.x0, c.cy, c.by, c.y0, c.e0, c.ke, c.debut, c.fin};
                tampon_passe attendu(static_cast<std::size_t>(c.larg)), obtenu(static_cast<std::size_t>(c.larg));
                positions_ligne(d, 0, ligne.data(), c.larg, haut, d.ligne(0), attendu, 0, c.larg, 0);
                positions_rang(d, 0, ligne.data(), c.larg, haut, obtenu);
                ASSERT_EQ(obtenu.taille(), static_cast<std::size_t>(c.larg));
                EXPECT_EQ(obtenu.litterales(), attendu.litterales());
                for (std::int32_t j = 0; j < c.larg; ++j) {
                    const auto k = static_cast<std::size_t>(j);
                    ASSERT_EQ(obtenu.etats()[k], attendu.etats()[k]) << "colonne " << j;
                    if (!attendu.etats()[k]) continue;
                    EXPECT_EQ(obtenu.cibles()[k], ligne.data() + 4 * k) << "colonne " << j;
                    EXPECT_EQ(obtenu.xs()[k], attendu.xs()[k]) << "colonne " << j;
                    EXPECT_EQ(obtenu.ys()[k], attendu.ys()[k]) << "colonne " << j;
                    EXPECT_EQ(obtenu.e()[k], attendu.e()[k]) << "colonne " << j;
                }
            }
        }
    }
}

// Methods 1 and 3 whole, on frames turned both ways: every instruction set
// sends the same pixels to the literal mapping and samples the same pixels
// (the rows' runs filled from their affine forms with AVX-512 give the
// verdicts the lanes give elsewhere), and writes the same bytes.
TEST(PassesRapides, MemesVerdictsSousChaqueJeu) {
    const std::pair<const char*, commande> commandes[] = {{"methode1", redresser_methode1},
                                                          {"methode3", redresser_methode3}};
    std::mt19937 gen(11);
    const jeu_images j = jeu_aleatoire(gen, 240, 170);
    for (const auto& [nom, c] : commandes) {
        for (double degres : {0.0, 7.0, -12.0, 30.0}) {
            const magasin_cadre cadre = cadre_tourne(240, 170, degres);
            statistiques_boucle reference{};
            issue attendu;
            for (const test::jeu js : test::jeux_simd) {
                const test::jeu_simd choix(js);
                statistiques_boucle s{};
                reglages_boucle r;
                r.fils = 2;
                r.statistiques = &s;
                const issue obtenu = executer_commande(j, cadre, c, r);
                ASSERT_EQ(obtenu.erreur, "") << nom << ", " << degres << " degrés";
                if (js == test::jeu::large) {
                    reference = s;
                    attendu = obtenu;
                    continue;
                }
                EXPECT_EQ(ecart(attendu, obtenu, 240), "") << nom << ", " << degres << " degrés";
                EXPECT_EQ(s.positions_litterales, reference.positions_litterales)
                    << nom << ", " << degres << " degrés";
                EXPECT_EQ(s.rapides + s.arrondis_litteraux, reference.rapides + reference.arrondis_litteraux)
                    << nom << ", " << degres << " degrés";
            }
        }
    }
}

// The last source row a row's slots may read, which the streamed passes wait
// for: the sampled slot reaching lowest may be any slot of the row, the tail
// beyond a multiple of four included; a slot not sampled never counts.
TEST(PassesRapides, DerniereLigneLueParToutesLesPlaces) {
    constexpr std::int32_t haut = 60;
    for (std::size_t n : {1u, 3u, 4u, 5u, 8u, 11u, 37u}) {
        for (std::size_t bas = 0; bas < n; ++bas) {
            tampon_passe t(n);
            for (std::size_t k = 0; k < n; ++k) t.placer(k, nullptr, 5.0 + 0.01 * static_cast<double>(k), 3.0);
            t.placer(bas, nullptr, 20.5, 3.0, 0.75);  // reads rows up to Trunc(21.25) + 2
            t.fixer_taille(n);
            EXPECT_EQ(derniere_ligne_lue(t, haut), 23) << "n " << n << ", slot " << bas;
            // The same slot left: the others decide.
            t.laisser(bas);
            const std::int32_t sans = n == 1 ? -1 : 7;
            EXPECT_EQ(derniere_ligne_lue(t, haut), sans) << "n " << n << ", slot " << bas << " left";
            // Reaching past the picture: its last row.
            t.placer(bas, nullptr, 58.9, 3.0, 0.5);
            EXPECT_EQ(derniere_ligne_lue(t, haut), haut - 1) << "n " << n << ", slot " << bas;
        }
    }
    tampon_passe vide(4);
    EXPECT_EQ(derniere_ligne_lue(vide, haut), -1);
}
