// The fast default loop against the literal one, byte for byte: results,
// failures part-way (error and the pixels written before it), threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "common/erreur.h"
#include "common/reel.h"
#include "raster/noyau_bicubique.h"
#include "frame/cadre.h"
#include "shell/commandes.h"
#include "straighten/geometrie.h"
#include "straighten/redressement.h"
#include "support/jeu_memoire.h"
#include "support/jeux_simd.h"

using namespace tavrin;


namespace {

enum class contenu { quelconque, deux_niveaux, degrade };

raster image_aleatoire(std::mt19937& gen, std::int32_t w, std::int32_t h, contenu c) {
    raster r;
    r.redimensionner(w, h);
    std::uniform_int_distribution<int> octet(0, 255), bit(0, 1);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) {
                int v = octet(gen);
                if (c == contenu::deux_niveaux) v = bit(gen) * 255;
                if (c == contenu::degrade) v = (x * (k + 1) + y * (3 - k) + (x / 7 + y / 5) % 2 * 90) & 0xFF;
                r.ligne(y)[4 * x + k] = static_cast<std::uint8_t>(v);
            }
    return r;
}

// What a run leaves: travail1's bytes and the error raised, if any.
struct issue {
    std::vector<std::uint8_t> octets;
    std::string erreur;
    statistiques_boucle stats;
};

// Runs one loop on a fresh image set: source picture `image`, travail1
// holding `avant` (so that unwritten pixels show).
template <class Boucle>
issue executer(const raster& image, const raster& avant, Boucle boucle) {
    jeu_images j;
    test::installer_image(j, image);
    j.travail1 = avant;
    tables_lignes(j);
    issue r;
    try {
        boucle(j, r.stats);
    } catch (const erreur& e) {
        r.erreur = e.message();
    }
    r.octets.assign(j.travail1.donnees(), j.travail1.donnees() + j.travail1.taille_octets());
    return r;
}

issue litteral(const raster& image, const raster& avant, const etat_geometrie& g) {
    return executer(image, avant, [&](jeu_images& j, statistiques_boucle&) { passe_defaut(j, g); });
}

issue rapide(const raster& image, const raster& avant, const etat_geometrie& g, int fils) {
    return executer(image, avant, [&](jeu_images& j, statistiques_boucle& s) {
        reglages_boucle r;
        r.fils = fils;
        r.statistiques = &s;
        passe_defaut_rapide(j, g, r);
    });
}

std::string hexa(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%a", v);
    return b;
}

// "" when both runs left the same bytes and error; else where they part.
std::string ecart(const issue& a, const issue& b, const etat_geometrie& g, std::int32_t w, std::int32_t h) {
    if (a.erreur != b.erreur) return "erreur « " + a.erreur + " » contre « " + b.erreur + " »";
    for (std::size_t o = 0; o < a.octets.size(); ++o)
        if (a.octets[o] != b.octets[o]) {
            const auto px = static_cast<std::int32_t>(o / 4);
            const std::int32_t i = px / w, j = px % w;
            std::uint32_t pa, pb;
            std::memcpy(&pa, &a.octets[o & ~std::size_t{3}], 4);
            std::memcpy(&pb, &b.octets[o & ~std::size_t{3}], 4);
            char t[160];
            std::snprintf(t, sizeof t, "pixel ligne %d colonne %d (image %d x %d) : %08x contre %08x", i, j, w, h,
                          pa, pb);
            std::string s = t;
            try {
                const position_source p = source_defaut(g, w, h, i, j);
                s += ", position littérale ys = " + hexa(p.ys) + ", xs = " + hexa(p.xs);
            } catch (const erreur& e) {
                s += ", position littérale : " + e.message();
            }
            return s;
        }
    return "";
}

std::string decrire(const etat_geometrie& g) {
    std::string s;
    const std::pair<const char*, double> v[] = {
        {"c2", g.c2},     {"cos_rot2", g.cos_rot2}, {"sin_rot2", g.sin_rot2}, {"c_aspect", g.c_aspect},
        {"xm", g.xm},     {"ym", g.ym},             {"xref", g.xref},         {"yref", g.yref},
        {"xc1", g.xc1},   {"yc1", g.yc1},           {"pente_lg", g.pente_lg}, {"lg01", g.lg01},
        {"xc", g.xc},     {"yc", g.yc},             {"cos_rot", g.cos_rot},   {"sin_rot", g.sin_rot}};
    for (const auto& [nom, x] : v) s += std::string(" ") + nom + "=" + hexa(x);
    return s;
}

// The five steps of the default straightening for the frame P1..P4, as
// the command runs them; false when one of them fails (degenerate frame).
bool geometrie(const std::int32_t (&coins)[8], std::int32_t w, std::int32_t h, etat_geometrie& g) {
    magasin_cadre c;
    for (int k = 0; k < 4; ++k) {
        c.xp[k + 1] = coins[2 * k];
        c.yp[k + 1] = coins[2 * k + 1];
    }
    c.xp[5] = c.xp[1];
    c.yp[5] = c.yp[1];
    c.nb_points = 5;
    journal_trace j;
    try {
        trouver_axes(c, g, j);
        rotation_horizon(c, w, h, g);
        constantes_perspective(w, h, g);
        facteur_aspect(g);
        rotation_cadre(g);
        echelle_finale(w, h, g, j);
    } catch (const erreur&) {
        return false;
    }
    return true;
}

// A frame around the picture's middle: a random quadrilateral, clockwise
// from the top left, often with a strong perspective (sides far from
// parallel), sometimes nearly a rectangle (sides nearly parallel, a
// vanishing point far away), sometimes reaching outside the picture.
void cadre_aleatoire(std::mt19937& gen, std::int32_t w, std::int32_t h, std::int32_t (&coins)[8]) {
    const int genre = std::uniform_int_distribution<int>(0, 2)(gen);
    const double ampleur = genre == 0 ? 0.45 : genre == 1 ? 0.02 : 0.8;
    std::uniform_real_distribution<double> jeu(-ampleur, ampleur);
    const double cx = w / 2.0, cy = h / 2.0;
    const double rx = std::max(2.0, w * 0.3), ry = std::max(2.0, h * 0.3);
    const double base[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
        coins[2 * k] = static_cast<std::int32_t>(std::lround(cx + rx * (base[k][0] + jeu(gen))));
        coins[2 * k + 1] = static_cast<std::int32_t>(std::lround(cy + ry * (base[k][1] + jeu(gen))));
    }
}

}  // namespace

TEST(BoucleRapide, IdentiqueALaLitteraleSurDesImagesEtCadresAleatoires) {
    for (const test::jeu js : test::jeux_simd) {
        const test::jeu_simd choix(js);
        int essais = 0, echecs = 0, independantes = 0;
        statistiques_boucle total;
        for (std::uint32_t graine = 1; essais < 400 && graine < 2000; ++graine) {
            std::mt19937 gen(graine);
            // Mostly small pictures, odd sizes included, a few tiny ones.
            const bool minuscule = graine % 10 == 0;
            const std::int32_t w = std::uniform_int_distribution<int>(minuscule ? 1 : 8, minuscule ? 4 : 70)(gen);
            const std::int32_t h = std::uniform_int_distribution<int>(2, minuscule ? 4 : 60)(gen);
            std::int32_t coins[8];
            cadre_aleatoire(gen, w, h, coins);
            etat_geometrie g;
            if (!geometrie(coins, w, h, g)) continue;
            ++essais;
            const raster image = image_aleatoire(gen, w, h, static_cast<contenu>(graine % 3));
            const raster avant = image_aleatoire(gen, w, h, contenu::quelconque);
            const issue attendu = litteral(image, avant, g);
            echecs += !attendu.erreur.empty();
            for (int fils : {1, 3}) {
                const issue obtenu = rapide(image, avant, g, fils);
                const std::string e = ecart(attendu, obtenu, g, w, h);
                ASSERT_EQ(e, "") << "graine " << graine << ", " << fils << " fils, coins " << coins[0] << "," << coins[1]
                                 << " " << coins[2] << "," << coins[3] << " " << coins[4] << "," << coins[5] << " "
                                 << coins[6] << "," << coins[7] << ",\n"
                                 << decrire(g);
                total.rapides += obtenu.stats.rapides;
                total.positions_litterales += obtenu.stats.positions_litterales;
                total.arrondis_litteraux += obtenu.stats.arrondis_litteraux;
                independantes += obtenu.stats.lignes_independantes;
            }
        }
        EXPECT_EQ(essais, 400);
        // Both ways of running the rows were taken: frames proven free of
        // failure, and frames whose singular line crosses the output.
        EXPECT_GT(independantes, 100);
        EXPECT_GE(2 * essais - independantes, 10);
        // Whole rows of ties and positions on the bounds are rare in such frames:
        // the kernel must have done nearly all the work.
        const std::uint64_t litteraux = total.positions_litterales + total.arrondis_litteraux;
        EXPECT_LT(litteraux * 50, total.rapides) << litteraux << " literal pixels, " << total.rapides << " fast";
    }
}

namespace {

// Hand-made chains without rotation or perspective: xc1 = 0 makes the height
// map yc1 dv / dv = yc1 (dv never 0), so xs = (j - W div 2) / c2 + xm and
// ys = yc1 on every row; a quarter turn of the first rotation sends them to
// ys = (j - W div 2) / c2 + xm and xs = -yc1 instead. Whole, half and
// quarter positions, on and across the bounds.
etat_geometrie chaine_simple(double c2, double xm, double yc1, bool quart) {
    etat_geometrie g;
    g.c2 = c2;
    g.cos_rot2 = 1;
    g.sin_rot2 = 0;
    g.c_aspect = 1;
    g.xref = g.yref = 0;
    g.xc1 = 0;
    g.yc1 = yc1;
    g.ym = 1000;
    g.pente_lg = 0;
    g.lg01 = 1;
    g.xc = g.yc = 0;
    g.xm = xm;
    g.cos_rot = quart ? 0 : 1;
    g.sin_rot = quart ? 1 : 0;
    return g;
}

}  // namespace

TEST(BoucleRapide, PositionsEntieresDemiesEtBornesExactes) {
    for (const test::jeu js : test::jeux_simd) {
        const test::jeu_simd choix(js);
        // Two-level pictures make half positions ties in many rows and columns.
        struct cas {
            const char* nom;
            std::int32_t w, h;
            etat_geometrie g;
        };
        const cas table[] = {
            {"pas d'un pixel, xs de 0 a W - 1", 16, 9, chaine_simple(1, 8, 3, false)},
            {"demi-pixels dans les deux sens", 17, 9, chaine_simple(2, 8, 4.5, false)},
            {"quarts, bord droit atteint puis depasse", 15, 8, chaine_simple(4, 12.5, 2.25, false)},
            {"bord gauche et premiere ligne", 16, 6, chaine_simple(2, 3, 0, false)},
            {"quart de tour, ys jusqu'a H puis au dela", 12, 10, chaine_simple(2, 8, -5.5, true)},
            {"quart de tour, demi-pixels au dela de H", 13, 7, chaine_simple(2, 4.5, -2, true)},
            // Fractions that single precision cannot tell from 1 or from 1/2:
            // 1 - 2^-30 rounds to 1 in float, 1/2 + 2^-27 and 1/2 - 2^-27 to
            // 1/2, where two-level rows give exact ties in float but not in
            // the literal sampler.
            {"fractions a 2^-30 sous l'entier", 16, 9, chaine_simple(1, 8 - 0x1p-30, 3 - 0x1p-30, false)},
            {"demi-pixels plus 2^-27", 17, 9, chaine_simple(2, 8 + 0x1p-27, 4.5 + 0x1p-27, false)},
            {"demi-pixels moins 2^-27", 17, 9, chaine_simple(2, 8 - 0x1p-27, 4.5 - 0x1p-27, false)},
            {"quart de tour, demi-pixels plus 2^-27", 13, 7, chaine_simple(2, 4.5 + 0x1p-27, -2.5 - 0x1p-27, true)},
            // A huge enlargement (eight neighbouring samples nearly at one
            // place) and a reduction (their neighbourhoods four pixels apart).
            {"agrandissement 1000", 64, 9, chaine_simple(1000, 8.3, 4.7, false)},
            {"reduction au quart", 64, 9, chaine_simple(0.25, 32.5, 4.5, false)},
        };
        for (const cas& c : table) {
            SCOPED_TRACE(c.nom);
            for (std::uint32_t graine = 1; graine <= 20; ++graine) {
                std::mt19937 gen(graine);
                const raster image = image_aleatoire(gen, c.w, c.h, graine % 2 ? contenu::deux_niveaux : contenu::quelconque);
                const raster avant = image_aleatoire(gen, c.w, c.h, contenu::quelconque);
                const issue attendu = litteral(image, avant, c.g);
                for (int fils : {1, 2}) {
                    const issue obtenu = rapide(image, avant, c.g, fils);
                    ASSERT_EQ(ecart(attendu, obtenu, c.g, c.w, c.h), "") << "graine " << graine << ", " << fils << " fils";
                }
            }
        }
    }
}

namespace {

// dv of output pixel (i, j) as the literal loop computes it, for a chain
// with c_aspect = 1 and yref = 0: the value xc1 must equal for the height
// map to divide by zero there.
double dv_litteral(const etat_geometrie& g, std::int32_t w, std::int32_t h, std::int32_t i, std::int32_t j) {
    const double u = stocker(diviser(static_cast<double>(difference32(j, moitie(w))), g.c2));
    const double v = stocker(diviser(static_cast<double>(difference32(i, moitie(h))), g.c2) * facteur_hauteur);
    const double vr = stocker(static_cast<reel>(u) * g.sin_rot2 + static_cast<reel>(v) * g.cos_rot2);
    const double y = stocker(diviser(vr, g.c_aspect) + g.ym);
    return stocker(static_cast<reel>(y) - g.yref);
}

}  // namespace

TEST(BoucleRapide, EchecEnCoursDeLigneLaisseLesMemesPixels) {
    for (const test::jeu js : test::jeux_simd) {
        const test::jeu_simd choix(js);
        // The singular line of the perspective map crosses the output: dv = xc1
        // exactly at one pixel, where the literal loop divides by zero (or 0/0
        // when yc1 dv is zero too). Every pixel before it in row order is
        // written, none after; on one thread and on several.
        struct cas {
            const char* nom;
            std::int32_t w, h, i, j;
            double yc1;
            const char* message;
        };
        const cas table[] = {
            {"milieu d'une ligne, petite image", 40, 30, 17, 23, 50, messages::division_par_zero},
            {"grande image, plusieurs fils", 300, 260, 190, 131, 80, messages::division_par_zero},
            {"premiere colonne", 300, 260, 100, 0, -60, messages::division_par_zero},
            {"zero sur zero", 300, 260, 150, 150, 0, messages::operation_incorrecte},
            {"derniere ligne", 64, 48, 47, 63, 30, messages::division_par_zero},
        };
        for (const cas& c : table) {
            SCOPED_TRACE(c.nom);
            etat_geometrie g;
            g.c2 = 0.75;
            g.cos_rot2 = 0.5;  // dv depends on both the row and the column
            g.sin_rot2 = 0x1.8p-1;
            g.c_aspect = 1;
            g.xm = c.w / 2.0;
            g.ym = c.h / 2.0 + 0.3;
            g.xref = 0;
            g.yref = 0;
            g.yc1 = c.yc1;
            g.pente_lg = 0.001;
            g.lg01 = 1;
            g.xc = c.w / 2.0;
            g.yc = c.h / 2.0;
            g.cos_rot = 1;
            g.sin_rot = 0;
            // "Zero sur zero": dv itself is zero at that pixel (ym chosen so),
            // and xc1 = 0.
            if (c.yc1 == 0) g.ym = -dv_litteral(g, c.w, c.h, c.i, c.j) + g.ym;
            g.xc1 = dv_litteral(g, c.w, c.h, c.i, c.j);

            std::mt19937 gen(c.w + c.i);
            const raster image = image_aleatoire(gen, c.w, c.h, contenu::degrade);
            const raster avant = image_aleatoire(gen, c.w, c.h, contenu::quelconque);
            const issue attendu = litteral(image, avant, g);
            ASSERT_EQ(attendu.erreur, c.message);
            // The setting itself: nothing at or after (i, j) written.
            for (std::int32_t p = c.i * c.w + c.j; p < c.w * c.h; ++p)
                ASSERT_EQ(std::memcmp(&attendu.octets[4 * static_cast<std::size_t>(p)],
                                      avant.donnees() + 4 * static_cast<std::size_t>(p), 4),
                          0)
                    << p;
            for (int fils : {1, 2, 4}) {
                const issue obtenu = rapide(image, avant, g, fils);
                ASSERT_EQ(ecart(attendu, obtenu, g, c.w, c.h), "") << fils << " fils," << decrire(g);
                EXPECT_FALSE(obtenu.stats.lignes_independantes);
            }
        }
    }
}

TEST(BoucleRapide, ConstantesHorsNormeBoucleLitterale) {
    // c2 = 0 divides by zero at the first pixel; a huge c_aspect or a zero
    // lg01 cannot be bounded: the literal loop runs, with its failures.
    struct cas {
        const char* nom;
        void (*modifier)(etat_geometrie&);
    };
    const cas table[] = {
        {"c2 nul", [](etat_geometrie& g) { g.c2 = 0; }},
        {"lg01 nul", [](etat_geometrie& g) { g.lg01 = 0; }},
        {"aspect enorme", [](etat_geometrie& g) { g.c_aspect = 1e200; }},
        {"xm infini", [](etat_geometrie& g) { g.xm = INFINITY; }},
    };
    for (const cas& c : table) {
        SCOPED_TRACE(c.nom);
        etat_geometrie g = chaine_simple(1.5, 10, 5, false);
        c.modifier(g);
        std::mt19937 gen(5);
        const raster image = image_aleatoire(gen, 20, 12, contenu::quelconque);
        const raster avant = image_aleatoire(gen, 20, 12, contenu::quelconque);
        const issue attendu = litteral(image, avant, g);
        const issue obtenu = rapide(image, avant, g, 2);
        EXPECT_EQ(ecart(attendu, obtenu, g, 20, 12), "");
        EXPECT_TRUE(obtenu.stats.litterale);
    }
}

TEST(BoucleRapide, CadreInitialSurUneGrandeImage) {
    // The built-in frame scaled to 1000 x 750: the shape of a real run,
    // many rows per thread. The kernel samples nearly every written pixel.
    const std::int32_t w = 1000, h = 750;
    const std::int32_t coins[8] = {384, 216, 744, 248, 598, 578, 6, 494};
    etat_geometrie g;
    ASSERT_TRUE(geometrie(coins, w, h, g));
    std::mt19937 gen(11);
    const raster image = image_aleatoire(gen, w, h, contenu::degrade);
    const raster avant = image_aleatoire(gen, w, h, contenu::quelconque);
    const issue attendu = litteral(image, avant, g);
    ASSERT_EQ(attendu.erreur, "");
    for (int fils : {1, 2, 3}) {
        const issue obtenu = rapide(image, avant, g, fils);
        ASSERT_EQ(ecart(attendu, obtenu, g, w, h), "") << fils << " fils";
        EXPECT_EQ(obtenu.stats.fils, fils);
        EXPECT_TRUE(obtenu.stats.lignes_independantes);
        const statistiques_boucle& s = obtenu.stats;
        EXPECT_EQ(s.rapides + s.hors + s.positions_litterales + s.arrondis_litteraux,
                  static_cast<std::uint64_t>(w) * h);
        EXPECT_LT((s.positions_litterales + s.arrondis_litteraux) * 1000, s.rapides);
    }
}

TEST(BoucleRapide, ChoixDeLaBoucleLitterale) {
    const etat_geometrie g = chaine_simple(2, 8, 4, false);
    std::mt19937 gen(9);
    const raster image = image_aleatoire(gen, 16, 8, contenu::quelconque);
    reglages_boucle r;
    statistiques_boucle s;
    r.statistiques = &s;
    auto lancer = [&] {
        jeu_images j;
        test::installer_image(j, image);
        passe_defaut_rapide(j, g, r);
    };
    lancer();
    EXPECT_FALSE(s.litterale);
    r.litterale = true;
    lancer();
    EXPECT_TRUE(s.litterale);
    r.litterale = false;
    ::setenv("TAVRIN_LITTERAL", "1", 1);
    lancer();
    ::unsetenv("TAVRIN_LITTERAL");
    EXPECT_TRUE(s.litterale);
}

TEST(BoucleRapide, BornesDesPositionsCouvrentLEcartAuLitteral) {
    for (const test::jeu js : test::jeux_simd) {
        const test::jeu_simd choix(js);
        // The bound carried beside each double-precision position must cover its
        // distance to the literal position (without the safety factor 2 applied
        // to it), and a position whose literal computation fails must never be
        // called sure. Frames of every kind, pictures up to 4000 x 3000, a few
        // rows each.
        long comparees = 0, differentes = 0, lignes_cadre = 0, lignes = 0;
        double pire = 0;
        for (std::uint32_t graine = 1; graine <= 300; ++graine) {
            std::mt19937 gen(graine);
            const std::int32_t w = std::uniform_int_distribution<int>(2, graine % 4 == 0 ? 4000 : 300)(gen);
            const std::int32_t h = std::uniform_int_distribution<int>(2, graine % 4 == 0 ? 3000 : 300)(gen);
            std::int32_t coins[8];
            cadre_aleatoire(gen, w, h, coins);
            etat_geometrie g;
            if (!geometrie(coins, w, h, g)) continue;
            std::vector<position_bornee> p;
            for (int n = 0; n < 4; ++n) {
                const std::int32_t i = std::uniform_int_distribution<int>(0, h - 1)(gen);
                ASSERT_TRUE(positions_rapides(g, w, h, i, p)) << decrire(g);
                // One bound for the whole frame shows as the same bound on
                // every pixel of the row.
                ++lignes;
                lignes_cadre += std::all_of(p.begin(), p.end(), [&](const position_bornee& q) {
                    return q.ex == p[0].ex && q.ey == p[0].ex && q.sure;
                });
                for (std::int32_t j = 0; j < w; ++j) {
                    const position_bornee& q = p[static_cast<std::size_t>(j)];
                    position_source l;
                    try {
                        l = source_defaut(g, w, h, i, j);
                    } catch (const erreur&) {
                        ASSERT_FALSE(q.sure) << "graine " << graine << ", ligne " << i << ", colonne " << j;
                        continue;
                    }
                    if (!q.sure) continue;
                    ++comparees;
                    const double dx = std::fabs(q.xs - l.xs), dy = std::fabs(q.ys - l.ys);
                    differentes += dx != 0 || dy != 0;
                    ASSERT_LE(dx, q.ex / 2) << "graine " << graine << ", ligne " << i << ", colonne " << j << ", xs "
                                            << hexa(q.xs) << " contre " << hexa(l.xs) << decrire(g);
                    ASSERT_LE(dy, q.ey / 2) << "graine " << graine << ", ligne " << i << ", colonne " << j << ", ys "
                                            << hexa(q.ys) << " contre " << hexa(l.ys) << decrire(g);
                    if (q.ex > 0) pire = std::max(pire, dx / (q.ex / 2));
                    if (q.ey > 0) pire = std::max(pire, dy / (q.ey / 2));
                }
            }
        }
        // Most positions differ from the literal ones by an ulp or so: the bounds
        // were really put to the test.
        EXPECT_GT(differentes, comparees / 10) << differentes << " of " << comparees;
        // Both kinds of bounds were put to the test: one for the whole frame
        // (most frames), one per pixel (near-singular frames).
        EXPECT_GT(lignes_cadre, lignes / 2) << lignes_cadre << " of " << lignes;
        EXPECT_GT(lignes - lignes_cadre, lignes / 50) << lignes_cadre << " of " << lignes;
        RecordProperty("ecart_sur_borne_max", std::to_string(pire));
    }
}

TEST(BoucleRapide, ProgressionSurLeFilAppelantJusquAuTotal) {
    const std::int32_t w = 400, h = 300;
    const std::int32_t coins[8] = {150, 90, 300, 100, 260, 220, 110, 200};
    etat_geometrie g;
    ASSERT_TRUE(geometrie(coins, w, h, g));
    std::mt19937 gen(4);
    jeu_images j;
    test::installer_image(j, image_aleatoire(gen, w, h, contenu::degrade));
    const std::thread::id appelant = std::this_thread::get_id();
    for (int fils : {1, 2}) {
        SCOPED_TRACE(fils);
        std::int32_t derniere = 0, appels = 0;
        bool ordre = true, fil = true;
        reglages_boucle r;
        r.fils = fils;
        r.progression = [&](std::int32_t faites, std::int32_t total) {
            ordre = ordre && faites >= derniere && faites <= total && total == h;
            fil = fil && std::this_thread::get_id() == appelant;
            derniere = faites;
            ++appels;
        };
        passe_defaut_rapide(j, g, r);
        EXPECT_TRUE(ordre);
        EXPECT_TRUE(fil);
        EXPECT_EQ(derniere, h);
        // On one thread, after every row and once at the end; on two, the
        // calling thread reports after each of its own rows.
        if (fils == 1) {
            EXPECT_EQ(appels, h + 1);
        }
    }
}

TEST(BoucleRapide, RedressementsSuccessifsSansNouvelleMemoire) {
    // A second straightening of the same picture writes into the storage the
    // first one used, the copy shown and saved included: no fresh raster
    // (48 MB for 4000 x 3000, each page faulted in on first write) per run.
    etat_tavrin e;
    std::mt19937 gen(3);
    test::installer_image(e.images, image_aleatoire(gen, 640, 480, contenu::degrade));
    cadre_initial(e.cadre);
    ASSERT_TRUE(redresser_defaut(e));
    const std::uint8_t* travail = e.images.travail1.donnees();
    const std::uint8_t* montree = e.images.image2().donnees();
    const std::vector<std::uint8_t> premier(montree, montree + e.images.image2().taille_octets());
    ASSERT_TRUE(redresser_defaut(e));
    EXPECT_EQ(e.images.travail1.donnees(), travail);
    EXPECT_EQ(e.images.image2().donnees(), montree);
    EXPECT_EQ(std::memcmp(e.images.image2().donnees(), premier.data(), premier.size()), 0);
}
