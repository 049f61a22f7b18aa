// The double-precision sampler against the literal one, byte for byte.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "common/erreur.h"
#include "common/reel.h"
#include "raster/noyau_bicubique.h"
#include "raster/echantillonneur.h"
#include "raster/echantillonneur_rapide.h"
#include "support/jeu_memoire.h"
#include "support/jeux_simd.h"

using namespace tavrin;


namespace {

// Kinds of picture content: all bytes, two levels (every cubic of a tie is
// then k * 255 / 16 or so), and a few close levels.
enum class contenu { quelconque, deux_niveaux, paliers };

raster image_aleatoire(std::mt19937& gen, std::int32_t w, std::int32_t h, contenu c) {
    raster r;
    r.redimensionner(w, h);
    std::uniform_int_distribution<int> octet(0, 255), bit(0, 1), palier(0, 3);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < 4 * w; ++x) {
            int v = octet(gen);
            if (c == contenu::deux_niveaux) v = bit(gen) * 255;
            if (c == contenu::paliers) v = 100 + 7 * palier(gen);
            r.ligne(y)[x] = static_cast<std::uint8_t>(v);
        }
    return r;
}

// A position drawn from a mix that reaches every case of the sampler:
// anywhere around the picture, whole, half and quarter positions, and
// positions a hair away from a whole or half one.
double position(std::mt19937& gen, std::int32_t taille) {
    std::uniform_int_distribution<int> genre(0, 5), entier(-3, taille + 2);
    std::uniform_real_distribution<double> reel(-3.0, taille + 3.0);
    const double n = entier(gen);
    switch (genre(gen)) {
        case 0: return n;
        case 1: return n + 0.5;
        case 2: return n + 0.25 * std::uniform_int_distribution<int>(1, 3)(gen);
        case 3: return n + std::ldexp(1.0, -std::uniform_int_distribution<int>(20, 52)(gen));
        case 4: return n + 0.5 - std::ldexp(1.0, -std::uniform_int_distribution<int>(20, 52)(gen));
        default: return reel(gen);
    }
}

std::string voisinage(const jeu_images& j, int kind, double y, double x) {
    std::string s;
    const auto y0 = static_cast<std::int32_t>(std::trunc(y)), x0 = static_cast<std::int32_t>(std::trunc(x));
    for (int r = -1; r <= 2; ++r) {
        for (int c = -1; c <= 2; ++c) {
            char b[16];
            std::snprintf(b, sizeof b, " %06x", lire_pixel(j, kind, y0 + r, x0 + c) & 0xFFFFFFu);
            s += b;
        }
        s += '\n';
    }
    return s;
}

std::string hexa(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%a", v);
    return b;
}

}  // namespace

TEST(EchantillonRapide, IdentiqueAuLitteralSurDesImagesEtPositionsAleatoires) {
    for (const test::jeu js : test::jeux_simd) {
        const test::jeu_simd choix(js);
        long tirages = 0, litteraux = 0;
        for (std::uint32_t graine = 1; graine <= 300; ++graine) {
            std::mt19937 gen(graine);
            const std::int32_t w = std::uniform_int_distribution<int>(1, 12)(gen);
            const std::int32_t h = std::uniform_int_distribution<int>(2, 12)(gen);
            const auto c = static_cast<contenu>(graine % 3);
            jeu_images j;
            test::installer_image(j, image_aleatoire(gen, w, h, c));
            // Different contents per kind, so that reading the wrong raster shows.
            j.travail1 = image_aleatoire(gen, w, h, c);
            j.travail2 = image_aleatoire(gen, w, h, c);
            tables_lignes(j);
            for (int n = 0; n < 400; ++n) {
                const int kind = std::uniform_int_distribution<int>(2, 4)(gen);
                const double y = position(gen, h), x = position(gen, w);
                bool litteral;
                const std::uint32_t rapide = echantillon_bicubique_rapide(j, kind, y, x, litteral);
                const std::uint32_t attendu = echantillon_bicubique(j, kind, y, x);
                ++tirages;
                litteraux += litteral;
                ASSERT_EQ(rapide, attendu) << "graine " << graine << ", image " << w << " x " << h << ", kind " << kind
                                           << ", y = " << hexa(y) << ", x = " << hexa(x) << ", voisinage :\n"
                                           << voisinage(j, kind, y, x);
            }
        }
        // The fast kernel decides nearly everything itself: whole positions always,
        // the others unless a value is a true tie (frequent here, with half
        // positions and two-level pictures by design).
        EXPECT_LT(litteraux, tirages / 5) << litteraux << " of " << tirages;
    }
}

TEST(EchantillonRapide, VoisinagesAleatoiresPositionsQuelconques) {
    for (const test::jeu js : test::jeux_simd) {
        const test::jeu_simd choix(js);
        // Inside a larger picture: every draw is a full 4 x 4 neighbourhood of
        // random bytes read in place, at a random fraction.
        std::mt19937 gen(2024);
        jeu_images j;
        test::installer_image(j, image_aleatoire(gen, 64, 48, contenu::quelconque));
        std::uniform_real_distribution<double> x(1.0, 61.0), y(1.0, 45.0);
        long litteraux = 0;
        const long tirages = 200000;
        for (long n = 0; n < tirages; ++n) {
            const double py = y(gen), px = x(gen);
            bool litteral;
            const std::uint32_t rapide = echantillon_bicubique_rapide(j, 2, py, px, litteral);
            litteraux += litteral;
            ASSERT_EQ(rapide, echantillon_bicubique(j, 2, py, px))
                << "y = " << hexa(py) << ", x = " << hexa(px) << ", voisinage :\n" << voisinage(j, 2, py, px);
        }
        // A value within 1e-9 of a half-integer is a one in several hundred
        // million event at random fractions.
        EXPECT_EQ(litteraux, 0);
    }
}

TEST(EchantillonRapide, EgalitesExactesRenduesAuLitteral) {
    for (const test::jeu js : test::jeux_simd) {
        const test::jeu_simd choix(js);
        // Rows of 0, 0, 255, 255 (then white) at x = 1.5: the cubic gives exactly
        // 127.5, the literal sampler rounds it to the even 128; 0, 0, 21, 21 gives
        // 10.5 -> 10. The fast kernel cannot see a tie from a value within its
        // error of one: it must hand these to the literal sampler.
        struct cas {
            std::array<std::uint8_t, 4> colonnes;
            double y, x;
            std::uint8_t attendu;
            bool litteral;
        } const table[] = {
            {{0, 0, 255, 255}, 2, 1.5, 128, true},
            {{0, 0, 21, 21}, 2, 1.5, 10, true},
            {{0, 0, 9, 9}, 2.5, 1.5, 4, true},    // tie in every row, then a flat column
            {{0, 255, 255, 0}, 2, 1.5, 255, false},  // overshoot: clamped, no tie
            {{30, 60, 90, 120}, 2, 1.5, 75, false},
            {{30, 60, 90, 120}, 2, 1, 60, false},  // whole position: the pixel itself
        };
        for (const cas& c : table) {
            jeu_images j;
            raster r;
            r.redimensionner(6, 6);
            for (std::int32_t y = 0; y < 6; ++y)
                for (std::int32_t x = 0; x < 6; ++x) {
                    const std::uint8_t v = x < 4 ? c.colonnes[static_cast<std::size_t>(x)] : 255;
                    std::uint8_t* p = r.ligne(y) + 4 * x;
                    p[0] = p[1] = p[2] = v;
                    p[3] = 0x5A;
                }
            test::installer_image(j, r);
            bool litteral;
            const std::uint32_t p = echantillon_bicubique_rapide(j, 2, c.y, c.x, litteral);
            EXPECT_EQ(p, c.attendu * 0x010101u) << int{c.colonnes[2]} << " at " << c.x;
            EXPECT_EQ(p, echantillon_bicubique(j, 2, c.y, c.x));
            EXPECT_EQ(litteral, c.litteral) << int{c.colonnes[2]} << " at " << c.x;
        }
    }
}

TEST(EchantillonRapide, CopieAffichageEtSourceVide) {
    // Kind 0 is bounded by the full-size picture but reads the smaller
    // display copy; kind 1 has no rows. Both as the literal sampler reads them.
    std::mt19937 gen(7);
    jeu_images j;
    test::installer_image(j, image_aleatoire(gen, 9, 8, contenu::quelconque));
    j.affichage = image_aleatoire(gen, 5, 4, contenu::quelconque);
    j.larg_aff = 5;
    j.haut_aff = 4;
    tables_lignes(j);
    for (int n = 0; n < 2000; ++n)
        for (int kind : {0, 1}) {
            const double y = position(gen, 8), x = position(gen, 9);
            ASSERT_EQ(echantillon_bicubique_rapide(j, kind, y, x), echantillon_bicubique(j, kind, y, x))
                << "kind " << kind << ", y = " << hexa(y) << ", x = " << hexa(x);
        }
}

TEST(EchantillonRapide, PositionsLointainesOuInvalides) {
    jeu_images j;
    std::mt19937 gen(3);
    test::installer_image(j, image_aleatoire(gen, 8, 8, contenu::quelconque));
    for (const double p : {1e12, -1e12, 0x1p31, -0x1p31 - 3})
        EXPECT_EQ(echantillon_bicubique_rapide(j, 2, p, 3.25), echantillon_bicubique(j, 2, p, 3.25)) << p;
    // A position the literal sampler cannot truncate raises the same error.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double p : {nan, 1e300}) {
        std::string rapide, litteral;
        try {
            echantillon_bicubique_rapide(j, 2, 3.5, p);
        } catch (const erreur& e) {
            rapide = e.message();
        }
        try {
            echantillon_bicubique(j, 2, 3.5, p);
        } catch (const erreur& e) {
            litteral = e.message();
        }
        EXPECT_EQ(rapide, litteral) << p;
        EXPECT_EQ(rapide, messages::operation_incorrecte) << p;
    }
}

TEST(EchantillonRapide, SixiemesDesCoefficientsCorrectementArrondis) {
    // The kernel's proof rests on this: a and c, N/6 computed in extended
    // precision and then stored as doubles, are the doubles nearest to N/6
    // (what one correctly rounded double division gives), for every
    // numerator the cubic fit can produce.
    for (int n = -1530; n <= 1530; ++n)
        ASSERT_EQ(stocker(static_cast<reel>(n) / 6), static_cast<double>(n) / 6.0) << n;
}
