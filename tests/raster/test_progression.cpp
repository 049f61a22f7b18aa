/*
 * Checks that decoding and encoding a JPEG report progress as growing values that end at a fixed
 * total, and that listening to it changes neither pixels nor bytes. Each test runs the same work
 * with and without a callback and compares the two results. Two of them record the calls and hand
 * the record to a shared checker; the other passes callbacks that throw.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "raster/jpeg.h"
#include "support/fabrique_jpeg.h"

using namespace tavrin;
using test::espace_jpeg;
using test::options_jpeg;

namespace {

// Every call a progress callback receives.
struct releve {
    std::vector<std::pair<std::int64_t, std::int64_t>> appels;
    // The callback keeps a pointer to this object, so the object must stay alive and in place
    // while the callback can run.
    rappel_progression rappel() {
        return [this](std::int64_t faites, std::int64_t total) { appels.emplace_back(faites, total); };
    }
};

// The values grow strictly, under one positive total, and the last is the total.
void verifier_croissant(const releve& r) {
    // Also makes front() and back() valid below. A failed ASSERT leaves this function only; the
    // calling test goes on.
    ASSERT_GE(r.appels.size(), 3u);
    const std::int64_t total = r.appels.front().second;
    ASSERT_GT(total, 0);
    // Starting at -1 allows a first report of 0 but not a second one.
    std::int64_t precedent = -1;
    for (const auto& [faites, t] : r.appels) {
        EXPECT_EQ(t, total);
        EXPECT_GT(faites, precedent);
        EXPECT_GE(faites, 0);
        EXPECT_LE(faites, total);
        precedent = faites;
    }
    EXPECT_EQ(r.appels.back().first, total);
}

// Dimensions are compared first, so memcmp runs only on rasters of equal size.
bool memes_octets(const raster& a, const raster& b) {
    return a.largeur() == b.largeur() && a.hauteur() == b.hauteur() &&
           std::memcmp(a.donnees(), b.donnees(), a.taille_octets()) == 0;
}

}  // namespace

TEST(Progression, DecodageCroissantJusquAuTotalSansChangerLesPixels) {
    struct cas {
        const char* nom;
        options_jpeg options;
    };
    const cas cas_[] = {
        {"couleur", {}},
        {"gris", {.espace = espace_jpeg::gris}},
        {"progressif", {.progressif = true}},
        {"gris progressif", {.espace = espace_jpeg::gris, .progressif = true}},
    };
    // Neither side is a multiple of 8 (97 = 12 * 8 + 1, 203 = 25 * 8 + 3), so blocks at the right
    // and bottom edges are partial.
    const raster image = test::motif(97, 203);
    for (const cas& c : cas_) {
        SCOPED_TRACE(c.nom);
        const std::vector<std::uint8_t> flux = test::encoder_jpeg(image, c.options);
        raster sans, avec;
        decoder_jpeg(flux.data(), flux.size(), sans);
        releve r;
        decoder_jpeg(flux.data(), flux.size(), avec, r.rappel());
        verifier_croissant(r);
        EXPECT_TRUE(memes_octets(sans, avec));
        // A progressive stream reports its scans while they are read, before
        // any row is output: more than the rows alone.
        if (c.options.progressif) {
            // 203 / 8 gives 25, so at least 26 calls are needed.
            EXPECT_GT(r.appels.size(), static_cast<std::size_t>(image.hauteur()) / 8);
        }
    }
}

TEST(Progression, UnRappelQuiLeveNeChangeRien) {
    const std::vector<std::uint8_t> flux = test::encoder_jpeg(test::motif(40, 30), {});
    raster sans, avec;
    decoder_jpeg(flux.data(), flux.size(), sans);
    // An int is thrown, so catching std::exception alone would not stop it.
    decoder_jpeg(flux.data(), flux.size(), avec, [](std::int64_t, std::int64_t) { throw 1; });
    EXPECT_TRUE(memes_octets(sans, avec));
    EXPECT_EQ(tavrin::encoder_jpeg(sans, false, [](std::int64_t, std::int64_t) { throw 1; }),
              tavrin::encoder_jpeg(sans, false));
}

TEST(Progression, EncodageCroissantJusquAuTotalAvecLesMemesOctets) {
    const raster image = test::motif(97, 203);
    for (const bool progressif : {false, true}) {
        SCOPED_TRACE(progressif);
        // A new record for each mode: the values start again, which would break strict growth in a
        // shared one.
        releve r;
        const std::vector<std::uint8_t> avec = tavrin::encoder_jpeg(image, progressif, r.rappel());
        verifier_croissant(r);
        EXPECT_EQ(avec, tavrin::encoder_jpeg(image, progressif));
    }
}
