// The formats other than JPEG: told by their content, decoded into the same
// raster whatever their kind, refused with a clear message when damaged,
// cut short or announcing a picture their data cannot hold, their metadata
// read, and PNG and TIFF written losslessly.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "common/messages.h"
#include "raster/formats.h"
#include "raster/jeu_images.h"
#include "raster/orientation.h"
#include "support/fabrique_formats.h"
#include "support/fabrique_jpeg.h"
#include "support/message_erreur.h"
#include "support/metadonnees_test.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

constexpr std::uint64_t beaucoup = std::uint64_t{1} << 34;

using test::message_de;

// The file loaded and prepared as the window does.
void preparer(jeu_images& j, std::vector<std::uint8_t> octets) {
    charger_donnees(j, std::move(octets), beaucoup);
    preparer_images(j);
}

bool memes_couleurs(const raster& a, const raster& b) {
    if (a.largeur() != b.largeur() || a.hauteur() != b.hauteur()) return false;
    for (std::int32_t y = 0; y < a.hauteur(); ++y)
        for (std::int32_t x = 0; x < a.largeur(); ++x)
            if (std::memcmp(a.ligne(y) + 4 * x, b.ligne(y) + 4 * x, 3) != 0) return false;
    return true;
}

// The picture with each pixel changed by f(blue, green, red).
raster transforme(const raster& r, const std::function<void(std::uint8_t*)>& f) {
    raster s = r;
    for (std::int32_t y = 0; y < s.hauteur(); ++y)
        for (std::int32_t x = 0; x < s.largeur(); ++x) f(s.ligne(y) + 4 * x);
    return s;
}

raster en_gris(const raster& r) {
    return transforme(r, [](std::uint8_t* p) { p[0] = p[2] = p[1]; });
}

// A picture of few colours, for a palette.
raster quelques_couleurs(std::int32_t l, std::int32_t h) {
    return transforme(motif(l, h), [](std::uint8_t* p) {
        for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(p[k] & 0xC0);
    });
}

bool heic_possible() { return heif_have_encoder_for_format(heif_compression_HEVC) != 0; }

}  // namespace

TEST(Formats, ReconnusParLeurContenuEcritsSelonLeNom) {
    const raster r = motif(24, 16);
    EXPECT_EQ(reconnaitre_format(ecrire_png(r).data(), 64), format_image::png);
    EXPECT_EQ(reconnaitre_format(ecrire_tiff(r).data(), 64), format_image::tiff);
    EXPECT_EQ(reconnaitre_format(ecrire_webp(r).data(), 64), format_image::webp);
    EXPECT_EQ(reconnaitre_format(encoder_jpeg(r).data(), 64), format_image::jpeg);
    if (heic_possible()) {
        EXPECT_EQ(reconnaitre_format(ecrire_heic(r).data(), 64), format_image::heif);
    }
    const std::uint8_t rien[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_EQ(reconnaitre_format(rien, sizeof rien), format_image::inconnu);
    EXPECT_EQ(reconnaitre_format(rien, 1), format_image::inconnu);

    const struct {
        const char* nom;
        format_image f;
    } noms[] = {{"a.jpg", format_image::jpeg},  {"a.JPEG", format_image::jpeg}, {"a.png", format_image::png},
                {"dir.png/a.PnG", format_image::png}, {"a.tif", format_image::tiff}, {"a.TIFF", format_image::tiff},
                {"a.webp", format_image::jpeg}, {"a", format_image::jpeg},   {"png", format_image::jpeg},
                {"dir.tif/a", format_image::jpeg}, {"a.heic", format_image::jpeg}};
    for (const auto& n : noms) EXPECT_EQ(format_de_nom(n.nom), n.f) << n.nom;
}

// Every kind of file gives the 8-bit colours the test picture holds:
// 16-bit samples reduced, grey spread, palettes looked up, alpha composited
// on white, strips or tiles, interlaced or not.
TEST(Formats, ChaqueSorteDonneLesMemesCouleurs) {
    const raster r = motif(37, 29);
    const raster p = quelques_couleurs(37, 29);
    // Half transparent grey on white: (v * 128 + 255 * 127 + 127) / 255.
    const raster gris_alpha = transforme(en_gris(r), [](std::uint8_t* q) {
        for (int k = 0; k < 3; ++k) q[k] = static_cast<std::uint8_t>((q[k] * 128u + 255u * 127u + 127u) / 255u);
    });
    const struct {
        const char* nom;
        std::vector<std::uint8_t> octets;
        raster attendue;
    } cas[] = {
        {"PNG RVB 8 bits", ecrire_png(r), r},
        {"PNG RVB 16 bits", ecrire_png(r, {.bits = 16}), r},
        {"PNG entrelacé", ecrire_png(r, {.entrelace = true}), r},
        {"PNG RVBA opaque", ecrire_png(r, {.type = type_png::rvba}), r},
        {"PNG palette", ecrire_png(p, {.type = type_png::palette}), p},
        {"PNG gris", ecrire_png(r, {.type = type_png::gris}), en_gris(r)},
        {"PNG gris 16 bits", ecrire_png(r, {.type = type_png::gris, .bits = 16}), en_gris(r)},
        {"PNG gris et alpha", ecrire_png(r, {.type = type_png::gris_alpha, .alpha = 128}), gris_alpha},
        {"TIFF RVB 8 bits", ecrire_tiff(r), r},
        {"TIFF RVB 16 bits", ecrire_tiff(r, {.bits = 16}), r},
        {"TIFF gris", ecrire_tiff(r, {.gris = true}), en_gris(r)},
        {"TIFF gris 16 bits", ecrire_tiff(r, {.bits = 16, .gris = true}), en_gris(r)},
        {"TIFF en tuiles", ecrire_tiff(r, {.tuiles = true}), r},
        {"TIFF sans compression", ecrire_tiff(r, {.deflate = false}), r},
        {"WebP sans perte", ecrire_webp(r), r},
    };
    for (const auto& c : cas) {
        jeu_images j;
        ASSERT_EQ(message_de([&] { preparer(j, c.octets); }), "") << c.nom;
        EXPECT_FALSE(j.image_jpeg.progressif) << c.nom;
        EXPECT_TRUE(memes_couleurs(j.image, c.attendue)) << c.nom;
        EXPECT_FALSE(j.jpeg_endommage) << c.nom;
    }
}

// A TIFF's orientation tag turns the picture as a JPEG's EXIF orientation
// does; a HEIC comes turned by its own transforms, its EXIF orientation not
// applied again.
TEST(Formats, Orientation) {
    const raster r = motif(40, 24);
    for (int o = 1; o <= 8; ++o) {
        jeu_images j;
        preparer(j, ecrire_tiff(r, {.orientation = o}));
        raster droite;
        orienter(r, droite, o);
        EXPECT_TRUE(memes_couleurs(j.image, droite)) << "TIFF " << o;
    }
    if (!heic_possible()) GTEST_SKIP() << "pas d'encodeur HEVC";
    // Four flat quarters, far apart in colour: lossy coding keeps them.
    raster q = uni(64, 32, 0);
    for (std::int32_t y = 0; y < 32; ++y)
        for (std::int32_t x = 0; x < 64; ++x) {
            const std::uint32_t c[4] = {0x0000E0, 0x00E000, 0xE00000, 0xE0E0E0};
            std::memcpy(q.ligne(y) + 4 * x, &c[(y >= 16) * 2 + (x >= 32)], 4);
        }
    for (const int o : {1, 3, 6, 8}) {
        jeu_images j;
        // The EXIF block says 6 whatever the transforms: it must not count.
        preparer(j, ecrire_heic(q, o, {bloc_exif_test(6), "", {}}));
        raster droite;
        orienter(q, droite, o);
        ASSERT_EQ(j.image.largeur(), droite.largeur()) << o;
        ASSERT_EQ(j.image.hauteur(), droite.hauteur()) << o;
        for (const auto& [x, y] : {std::pair{2, 2}, {droite.largeur() - 3, 2}, {2, droite.hauteur() - 3}}) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(j.image.ligne(y)[4 * x + k], droite.ligne(y)[4 * x + k], 12) << o << " " << x << "," << y;
        }
        EXPECT_EQ(j.image_jpeg.metadonnees.orientation, 1);
        EXPECT_DOUBLE_EQ(j.image_jpeg.metadonnees.focale_mm, 4.7);
    }
}

// What is written as PNG or TIFF reads back pixel for pixel, with its
// profile.
TEST(Formats, SortiesPngEtTiffRelues) {
    const raster r = motif(53, 31);
    blocs_metadonnees b;
    b.icc = profil_icc_valide(300);
    for (const format_image f : {format_image::png, format_image::tiff}) {
        const std::vector<std::uint8_t> flux = encoder_image(f, r, false, b);
        ASSERT_EQ(reconnaitre_format(flux.data(), flux.size()), f);
        jeu_images j;
        preparer(j, flux);
        EXPECT_TRUE(memes_couleurs(j.image, r)) << nom_format(f);
        EXPECT_EQ(j.image_jpeg.metadonnees.icc, b.icc) << nom_format(f);
    }
}

// The blocks of each format read: EXIF (date kept, focal lengths read),
// XMP, ICC.
TEST(Formats, MetadonneesLues) {
    const raster r = motif(32, 24);
    const blocs_test b{bloc_exif_test(), paquet_xmp(1), profil_icc_valide()};
    // A TIFF's EXIF lives in its own first directory.
    const std::vector<std::uint8_t> tiff = tiff_avec_metadonnees(ecrire_tiff(r, {}, {{}, "", b.icc}), b.exif, b.xmp);
    struct cas_t {
        const char* nom;
        std::vector<std::uint8_t> octets;
        bool xmp;
    };
    std::vector<cas_t> cas = {{"PNG", ecrire_png(r, {}, b), true},
                              {"PNG, blocs après l'image", ecrire_png(r, {.blocs_apres = true}, b), true},
                              {"WebP", ecrire_webp(r, b), true},
                              {"TIFF", tiff, true}};
    if (heic_possible()) cas.push_back({"HEIC", ecrire_heic(r, 1, {b.exif, "", {}}), false});
    for (const auto& c : cas) {
        jeu_images j;
        preparer(j, c.octets);
        const metadonnees_photo& m = j.image_jpeg.metadonnees;
        EXPECT_DOUBLE_EQ(m.focale_mm, 4.7) << c.nom;
        EXPECT_DOUBLE_EQ(m.focale_35mm, 26) << c.nom;
        Exiv2::ExifData ed;
        ASSERT_FALSE(m.exif.empty()) << c.nom << ": " << (m.notes.empty() ? "" : m.notes[0]);
        Exiv2::ExifParser::decode(ed, m.exif.data(), static_cast<std::uint32_t>(m.exif.size()));
        const auto date = ed.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        ASSERT_NE(date, ed.end()) << c.nom;
        EXPECT_EQ(date->toString(), date_photo) << c.nom;
        // The tags of a TIFF's own pixels are not carried.
        EXPECT_EQ(ed.findKey(Exiv2::ExifKey("Exif.Image.StripOffsets")), ed.end()) << c.nom;
        if (c.xmp) {
            EXPECT_NE(m.xmp.find("Façade est"), std::string::npos) << c.nom;
        }
        if (std::string(c.nom) != "HEIC") {
            EXPECT_EQ(m.icc, b.icc) << c.nom;
        }
        EXPECT_TRUE(m.notes.empty()) << c.nom << ": " << (m.notes.empty() ? "" : m.notes[0]);
    }
}

// A few bytes announcing a huge picture are refused from the header, before
// any pixel is decoded or large block allocated.
TEST(Formats, BombesRefuseesDesLEnTete) {
    struct cas_t {
        const char* nom;
        std::vector<std::uint8_t> octets;
        std::vector<std::string> messages;  // one of them
    };
    std::vector<cas_t> cas = {
        {"PNG 50 000 × 50 000", png_annonce(50000, 50000), {message_image_trop_grande(50000, 50000)}},
        {"PNG 8 000 × 8 000", png_annonce(8000, 8000), {message_donnees_trop_courtes("PNG", 8000, 8000, 0)}},
        {"WebP 16 383 × 16 383", webp_annonce(16383, 16383), {message_donnees_trop_courtes("WebP", 16383, 16383, 0)}},
    };
    if (heic_possible())
        cas.push_back({"HEIC 60 000 × 60 000", heic_annonce(60000, 60000), {message_image_trop_grande(60000, 60000), "Image HEIF illisible"}});
    for (auto& c : cas) {
        // The size in the message is the file's.
        for (auto& m : c.messages) {
            const std::string zero = " 0 octets";
            const auto p = m.find(zero);
            if (p != std::string::npos) m.replace(p, zero.size(), " " + std::to_string(c.octets.size()) + " octets");
        }
        jeu_images j;
        const std::string m = message_de([&] { charger_donnees(j, c.octets, beaucoup); });
        bool attendu = false;
        for (const auto& a : c.messages) attendu = attendu || m.rfind(a, 0) == 0;
        EXPECT_TRUE(attendu) << c.nom << ": « " << m << " »";
        EXPECT_EQ(j.image_jpeg.largeur, 0) << c.nom;
    }
}

// A file cut short, or damaged in its data, is refused with its format's
// message; the image set is left empty.
TEST(Formats, FichiersTronquesOuAbimesSignales) {
    const raster r = motif(64, 48);
    std::vector<std::pair<format_image, std::vector<std::uint8_t>>> fichiers = {
        {format_image::png, ecrire_png(r)}, {format_image::tiff, ecrire_tiff(r)}, {format_image::webp, ecrire_webp(r)}};
    if (heic_possible()) fichiers.push_back({format_image::heif, ecrire_heic(r)});
    for (const auto& [f, octets] : fichiers) {
        for (const double part : {0.95, 0.5, 0.1}) {
            std::vector<std::uint8_t> tronque(octets.begin(), octets.begin() + static_cast<std::ptrdiff_t>(octets.size() * part));
            jeu_images j;
            const std::string m = message_de([&] { preparer(j, tronque); });
            EXPECT_EQ(m.rfind(std::string("Image ") + nom_format(f) + " illisible", 0), 0u)
                << nom_format(f) << " " << part << ": « " << m << " »";
            EXPECT_FALSE(j.prete());
        }
        // Bytes of the data changed.
        std::vector<std::uint8_t> abime = octets;
        for (std::size_t i = abime.size() / 2; i < abime.size() / 2 + 64 && i < abime.size(); ++i) abime[i] ^= 0x5A;
        jeu_images j;
        const std::string m = message_de([&] { preparer(j, abime); });
        // Damaged data a decoder does not notice are pixels like others.
        if (!m.empty()) {
            EXPECT_NE(m.find(nom_format(f)), std::string::npos) << m;
        }
    }
}
