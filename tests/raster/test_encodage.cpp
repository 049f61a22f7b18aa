/*
 * Encodes small synthetic pictures and checks the streams from three sides: their header fields,
 * the pixels a decoder gives back and, byte for byte, a reference stream written straight through
 * libjpeg. peindre turns a colour function into a raster, encoder_jpeg or encodeur_lignes makes
 * the stream, and relire_jpeg returns the fields and RGB pixels the assertions read. The byte
 * comparison sends one raster down the whole-picture route, the row-band route and the reference
 * route. An empty raster gives an empty stream, while a picture of one row is an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "common/erreur.h"
#include "raster/raster.h"
#include "raster/jpeg.h"
#include "support/decodage_jpeg.h"

using namespace tavrin;
using test::relire_jpeg;

namespace {

// A picture whose pixel (x, y) is given by f(x, y) -> 0x00RRGGBB.
template <class F>
raster peindre(std::int32_t larg, std::int32_t haut, F f) {
    // f is called once per pixel, left to right and top row first. The noise lambdas below advance
    // a generator at each call, so another order would paint another picture.
    raster r;
    r.redimensionner(larg, haut);
    for (std::int32_t y = 0; y < haut; ++y) {
        std::uint8_t* l = r.ligne(y);
        for (std::int32_t x = 0; x < larg; ++x) {
            const std::uint32_t rgb = f(x, y);
            l[4 * x + 0] = static_cast<std::uint8_t>(rgb);        // blue
            l[4 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);   // green
            l[4 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);  // red
            // It varies from pixel to pixel, so an encoder that let this byte into the colours
            // would not match the reference, which reads the first three bytes only.
            l[4 * x + 3] = static_cast<std::uint8_t>(x * 7 + y);  // meaningless
        }
    }
    return r;
}

}  // namespace

TEST(Encodage, ParametresDuFluxEtCouleursDansLeBonOrdre) {
    // Four flat quarters: red, green, blue, and a mid grey.
    const raster image = peindre(64, 48, [](int x, int y) -> std::uint32_t {
        if (y < 24) return x < 32 ? 0xFF0000 : 0x00FF00;
        return x < 32 ? 0x0000FF : 0x808080;
    });
    const test::jpeg_relu r = relire_jpeg(encoder_jpeg(image, false));
    EXPECT_EQ(r.largeur, 64);
    EXPECT_EQ(r.hauteur, 48);
    EXPECT_EQ(r.composantes, 3);
    EXPECT_EQ(r.espace, JCS_YCbCr);
    EXPECT_TRUE(r.jfif);
    EXPECT_FALSE(r.progressif);
    // The library's default sampling: 2x2 luminance, 1x1 chrominance.
    EXPECT_EQ(r.echantillonnage[0][0], 2);
    EXPECT_EQ(r.echantillonnage[0][1], 2);
    EXPECT_EQ(r.echantillonnage[1][0], 1);
    EXPECT_EQ(r.echantillonnage[2][1], 1);
    // Quality 90 scales the standard tables to 20 %: 16 -> 3 and 17 -> 3
    // (quality 75, the library's default, would give 8 and 9).
    EXPECT_EQ(r.quantif_lum0, 3);
    EXPECT_EQ(r.quantif_chrom0, 3);

    struct attendu {
        int x, y, rouge, vert, bleu;
    };
    // With 2x2 sampling the coded units are 16 x 16 pixels. The border at y = 24 cuts the units of
    // rows 16 to 31, so the points sit at y = 8 and y = 40, inside units of a single colour.
    for (const attendu& a : {attendu{8, 8, 255, 0, 0}, attendu{56, 8, 0, 255, 0}, attendu{8, 40, 0, 0, 255},
                             attendu{56, 40, 128, 128, 128}}) {
        SCOPED_TRACE(testing::Message() << "(" << a.x << ", " << a.y << ")");
        const std::uint8_t* p = r.pixel(a.x, a.y);
        EXPECT_NEAR(p[0], a.rouge, 4);
        EXPECT_NEAR(p[1], a.vert, 4);
        EXPECT_NEAR(p[2], a.bleu, 4);
    }
}

TEST(Encodage, ProgressifSurDemande) {
    // The largest values are 39 * 6 = 234 and 29 * 8 = 232, so no channel carries into its
    // neighbour.
    const raster image = peindre(40, 30, [](int x, int y) -> std::uint32_t { return (x * 6) << 16 | (y * 8) << 8 | 77; });
    const auto progressif = encoder_jpeg(image, true);
    const auto sequentiel = encoder_jpeg(image, false);
    EXPECT_TRUE(relire_jpeg(progressif).progressif);
    EXPECT_FALSE(relire_jpeg(sequentiel).progressif);
    // The same picture either way, up to rounding.
    const auto a = relire_jpeg(progressif).rgb, b = relire_jpeg(sequentiel).rgb;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 2) << i;
}

TEST(Encodage, GrisEcritEnCouleurAvecTroisCanauxEgaux) {
    const raster image = peindre(33, 17, [](int x, int y) -> std::uint32_t {
        const std::uint32_t v = static_cast<std::uint32_t>((x * 13 + y * 29) % 236);
        return v << 16 | v << 8 | v;
    });
    const test::jpeg_relu r = relire_jpeg(encoder_jpeg(image, false));
    EXPECT_EQ(r.composantes, 3);
    for (int y = 0; y < r.hauteur; ++y)
        for (int x = 0; x < r.largeur; ++x) {
            const std::uint8_t* p = r.pixel(x, y);
            // Equal channels give neutral chrominance, whose coefficients are all zero. The
            // decoder then adds nothing to the luminance, so equality is exact however coarse the
            // quantisation.
            ASSERT_EQ(p[0], p[1]) << x << "," << y;
            ASSERT_EQ(p[1], p[2]) << x << "," << y;
        }
}

TEST(Encodage, DeterministeEtIndependantDuQuatriemeOctet) {
    raster image = peindre(50, 20, [](int x, int y) -> std::uint32_t { return static_cast<std::uint32_t>(x * 977 + y * 31337); });
    const auto premier = encoder_jpeg(image, false);
    // The colours stay as they were and the varying fourth byte becomes a constant; the streams
    // can match only if that byte never reaches them.
    for (std::int32_t y = 0; y < image.hauteur(); ++y)
        for (std::int32_t x = 0; x < image.largeur(); ++x) image.ligne(y)[4 * x + 3] = 0xA5;
    EXPECT_EQ(encoder_jpeg(image, false), premier);
}

TEST(Encodage, TaillesLimites) {
    EXPECT_TRUE(encoder_jpeg(raster(), false).empty());
    const raster une_ligne = peindre(10, 1, [](int, int) -> std::uint32_t { return 0x123456; });
    // Catching by hand lets the message be checked as well as the type; ADD_FAILURE is reached
    // only when nothing was thrown.
    try {
        encoder_jpeg(une_ligne, false);
        ADD_FAILURE() << "une image d'une ligne ne s'encode pas";
    } catch (const erreur& e) {
        EXPECT_EQ(e.message(), "Indice ligne hors limites");
    }
    const raster deux_lignes = peindre(1, 2, [](int, int) -> std::uint32_t { return 0x123456; });
    const test::jpeg_relu r = relire_jpeg(encoder_jpeg(deux_lignes, true));
    EXPECT_EQ(r.largeur, 1);
    EXPECT_EQ(r.hauteur, 2);
}

TEST(Encodage, LeFluxDepasseLaPremiereEstimation) {
    // Pure noise compresses badly: the stream outgrows the first buffer and
    // must come out whole.
    std::uint32_t etat = 7;
    const raster image = peindre(300, 200, [&](int, int) -> std::uint32_t {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
        // every run. The shift drops the low eight bits, the least random ones in this kind of
        // generator.
        etat = etat * 1664525u + 1013904223u;
        return etat >> 8;
    });
    const auto flux = encoder_jpeg(image, false);
    EXPECT_GT(flux.size(), 300u * 200u / 4);
    const test::jpeg_relu r = relire_jpeg(flux);
    EXPECT_EQ(r.largeur, 300);
    EXPECT_EQ(flux[flux.size() - 2], 0xFF);
    EXPECT_EQ(flux[flux.size() - 1], 0xD9);  // end-of-image marker
}

namespace {

// The route the encoder took before it read the raster's own byte order:
// each row turned into red, green, blue by a loop, then handed to libjpeg
// with the program's settings. Written with libjpeg directly, as reference.
struct erreurs_rvb {
    // Must stay the first member: error_exit gets a pointer to pub and casts it to the whole
    // structure, which works because both have the same address.
    jpeg_error_mgr pub;
    std::jmp_buf saut;
};

bool encoder_rvb_brut(const raster& image, bool progressif, const std::vector<std::uint8_t>& icc,
                      unsigned char** sortie, unsigned long* taille) {
    jpeg_compress_struct info;
    erreurs_rvb erreurs;
    info.err = jpeg_std_error(&erreurs.pub);
    erreurs.pub.error_exit = [](j_common_ptr i) { std::longjmp(reinterpret_cast<erreurs_rvb*>(i->err)->saut, 1); };
    // Built before setjmp, because a longjmp that skipped the destructor of an object created
    // after it would be undefined behaviour.
    std::vector<JSAMPLE> rvb(static_cast<std::size_t>(image.largeur()) * 3);
    if (setjmp(erreurs.saut) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, sortie, taille);
    info.image_width = static_cast<JDIMENSION>(image.largeur());
    info.image_height = static_cast<JDIMENSION>(image.hauteur());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Picks the stream's colour space from in_color_space, so that must be set already. It also
    // resets the other parameters, so the DCT method, quality and progression come after it.
    jpeg_set_defaults(&info);
    info.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&info, 90, TRUE);
    if (progressif) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first row of pixels.
    if (!icc.empty()) jpeg_write_icc_profile(&info, icc.data(), static_cast<unsigned int>(icc.size()));
    for (std::int32_t r = 0; r < image.hauteur(); ++r) {
        const std::uint8_t* s = image.ligne(r);
        for (std::int32_t x = 0; x < image.largeur(); ++x) {
            rvb[3 * x + 0] = s[4 * x + 2];
            rvb[3 * x + 1] = s[4 * x + 1];
            rvb[3 * x + 2] = s[4 * x + 0];
        }
        JSAMPROW ligne = rvb.data();
        jpeg_write_scanlines(&info, &ligne, 1);
    }
    // Writes what is still buffered and the end marker, then sets the caller's pointer and size to
    // the final stream; they are not to be read before this.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

std::vector<std::uint8_t> encoder_rvb(const raster& image, bool progressif, const std::vector<std::uint8_t>& icc) {
    // A null pointer with size 0 makes jpeg_mem_dest allocate the buffer itself with malloc, hence
    // std::free below. An error in libjpeg comes out as an empty vector.
    unsigned char* tampon = nullptr;
    unsigned long taille = 0;
    const bool ok = encoder_rvb_brut(image, progressif, icc, &tampon, &taille);
    std::vector<std::uint8_t> octets;
    if (ok) octets.assign(tampon, tampon + taille);
    std::free(tampon);
    return octets;
}

// The stream of encodeur_lignes fed bands of `bande` rows.
std::vector<std::uint8_t> encoder_par_bandes(const raster& image, bool progressif, const std::vector<std::uint8_t>& icc,
                                             std::int32_t bande) {
    tampon_octets flux;
    encodeur_lignes e(image.largeur(), image.hauteur(), progressif, flux, {}, icc);
    std::vector<const std::uint8_t*> lignes;
    for (std::int32_t r = 0; r < image.hauteur(); r += bande) {
        lignes.clear();
        // The last band may be short: 47 rows in bands of 7 make six full bands and one of 5.
        for (std::int32_t k = r; k < std::min(r + bande, image.hauteur()); ++k) lignes.push_back(image.ligne(k));
        e.ecrire(lignes.data(), static_cast<std::int32_t>(lignes.size()));
    }
    e.finir();
    return std::vector<std::uint8_t>(flux.donnees(), flux.donnees() + flux.taille());
}

}  // namespace

TEST(Encodage, DepuisBgrxLesMemesOctetsQueDepuisRvb) {
    // Colour conversion, subsampling edges (odd sizes, heights not a multiple
    // of 16) and noise that saturates channels: the library's conversion from
    // the raster's byte order must give the very bytes of the old loop.
    struct cas {
        std::int32_t larg, haut;
    };
    std::vector<std::uint8_t> icc(3000);
    for (std::size_t k = 0; k < icc.size(); ++k) icc[k] = static_cast<std::uint8_t>(k * 31 + 7);
    for (const cas c : {cas{1, 2}, cas{2, 2}, cas{17, 17}, cas{64, 48}, cas{333, 47}, cas{1001, 35}}) {
        std::uint32_t etat = static_cast<std::uint32_t>(c.larg * 131 + c.haut);
        const raster image = peindre(c.larg, c.haut, [&](int x, int y) -> std::uint32_t {
            // The generator advances on every pixel, even where its value is not used; one pixel
            // in five, along diagonals, takes the noise and the others a gradient.
            etat = etat * 1664525u + 1013904223u;
            return ((x + y) % 5 == 0) ? (etat >> 8) : static_cast<std::uint32_t>(x * 0x010203 + y * 0x030201);
        });
        for (const bool progressif : {false, true})
            for (const bool avec_icc : {false, true}) {
                const std::vector<std::uint8_t> profil = avec_icc ? icc : std::vector<std::uint8_t>{};
                const auto attendu = encoder_rvb(image, progressif, profil);
                // encoder_rvb returns an empty vector on failure, so without this check two empty
                // results would count as a match.
                ASSERT_FALSE(attendu.empty());
                SCOPED_TRACE(std::to_string(c.larg) + "x" + std::to_string(c.haut) + (progressif ? " progressif" : "") +
                             (avec_icc ? " icc" : ""));
                EXPECT_EQ(encoder_jpeg(image, progressif, {}, profil), attendu);
                for (const std::int32_t bande : {1, 7, 16}) EXPECT_EQ(encoder_par_bandes(image, progressif, profil, bande), attendu);
            }
    }
}

TEST(Encodage, ParLignesRefuseUneSeuleLigneEtTropDeLignes) {
    tampon_octets flux;
    try {
        encodeur_lignes e(10, 1, false, flux);
        ADD_FAILURE() << "une image d'une ligne ne s'encode pas";
    } catch (const erreur& x) {
        EXPECT_EQ(x.message(), "Indice ligne hors limites");
    }
    const raster image = peindre(8, 3, [](int, int) -> std::uint32_t { return 0x102030; });
    encodeur_lignes e(8, 2, false, flux);
    // The picture has three rows, so all three pointers are valid; what must be refused is the
    // count, one more than the height of 2 given to the encoder.
    const std::uint8_t* lignes[3] = {image.ligne(0), image.ligne(1), image.ligne(2)};
    EXPECT_THROW(e.ecrire(lignes, 3), erreur);
}
