/*
 * Takes an image set through loading, preparation and display, and checks the pixels produced as
 * well as the state left behind by failures. charger_fichier reads a file and its header into
 * image_jpeg, preparer_images decodes that into the picture, its two working copies and the
 * display copy, and tables_lignes then records the row addresses. afficher_resultat later replaces
 * the picture shown without touching the prepared one. Two rules recur: a failed load leaves the
 * prepared rasters as they were, while a failed preparation empties the whole set. Each test gets
 * its own folder and its own set.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/erreur.h"
#include "raster/jeu_images.h"
#include "raster/bibliotheque_jpeg.h"
#include "raster/jpeg.h"
#include "support/dossier_temp.h"
#include "support/enfant.h"
#include "support/fabrique_jpeg.h"
#include "support/message_erreur.h"

using namespace tavrin;
using test::options_jpeg;
using test::espace_jpeg;

namespace {

using test::message_de;

// Compares three bytes out of four, since the fourth carries no colour. Sizes are compared first,
// so that b is never read outside its bounds.
bool memes_pixels(const raster& a, const raster& b) {
    if (a.largeur() != b.largeur() || a.hauteur() != b.hauteur()) return false;
    for (std::int32_t y = 0; y < a.hauteur(); ++y)
        for (std::int32_t x = 0; x < a.largeur(); ++x)
            if (std::memcmp(a.ligne(y) + 4 * x, b.ligne(y) + 4 * x, 3) != 0) return false;
    return true;
}

// Takes the row before the column, unlike r.pixel in the encoder tests. The bytes are blue, green,
// red and filler, which a little-endian machine reads as 0x00RRGGBB once the mask has removed the
// filler.
std::uint32_t pixel(const raster& r, std::int32_t y, std::int32_t x) {
    std::uint32_t p;
    std::memcpy(&p, r.ligne(y) + 4 * x, 4);
    return p & 0x00FFFFFF;
}

// Decoding with libjpeg straight from the settings the program documents,
// through the library's RGB output (not the BGRX path the program uses).
raster decodage_reference(const std::vector<std::uint8_t>& jpeg) {
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, so this function suits only
    // streams that libjpeg can decode.
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Set after jpeg_read_header, which resets the decoding parameters to their defaults, and
    // before jpeg_start_decompress, which puts them to use.
    info.dct_method = JDCT_FLOAT;
    info.do_block_smoothing = TRUE;
    const bool gris = info.num_components == 1;
    if (gris) {
        // With a single component libjpeg uses its one-pass quantiser: the output is then one
        // palette index per pixel and the grey levels are in colormap[0].
        info.quantize_colors = TRUE;
        info.desired_number_of_colors = 236;
    } else {
        info.out_color_space = JCS_RGB;
    }
    jpeg_start_decompress(&info);
    raster r;
    r.redimensionner(static_cast<std::int32_t>(info.output_width), static_cast<std::int32_t>(info.output_height));
    // output_components is known only once decompression has started: 1 for palette indexes, 3 for
    // RGB.
    std::vector<std::uint8_t> ligne(info.output_width * info.output_components);
    while (info.output_scanline < info.output_height) {
        // The destination row is taken before the read, because jpeg_read_scanlines advances
        // output_scanline.
        std::uint8_t* d = r.ligne(static_cast<std::int32_t>(info.output_scanline));
        JSAMPROW l = ligne.data();
        jpeg_read_scanlines(&info, &l, 1);
        for (JDIMENSION x = 0; x < info.output_width; ++x) {
            if (gris) {
                d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = info.colormap[0][ligne[x]];
            } else {
                d[4 * x] = ligne[3 * x + 2];
                d[4 * x + 1] = ligne[3 * x + 1];
                d[4 * x + 2] = ligne[3 * x];
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return r;
}

struct JeuImages : ::testing::Test {
    // Loads and prepares a file as a load command does.
    void preparer(const std::string& chemin, std::int32_t fenetre = largeur_fenetre_initiale) {
        // The order matters: preparation decodes what loading stored, and the row tables hold
        // addresses inside the rasters that preparation sizes. An exception in one step skips the
        // following ones.
        charger_fichier(j, chemin);
        preparer_images(j, fenetre);
        tables_lignes(j);
    }
    // Goes through a real JPEG file, so with the default options the pixels in j.image are close
    // to those of the given raster but not equal to them. Tests therefore compare against j.image
    // or a reference decoding.
    void preparer(const raster& image, const options_jpeg& o = {}) {
        preparer(test::ecrire_jpeg(dossier, "image.jpg", image, o));
    }
    // The state a failed preparation must leave: no sizes, no rasters, no row tables and no
    // separate result. Kind 1 has no table at any time, so it passes here trivially.
    void attendre_vide() const {
        EXPECT_EQ(j.larg_img, 0);
        EXPECT_EQ(j.haut_img, 0);
        EXPECT_EQ(j.larg_aff, 0);
        EXPECT_EQ(j.haut_aff, 0);
        EXPECT_FALSE(j.prete());
        EXPECT_FALSE(j.image2_visible);
        EXPECT_TRUE(j.image2().vide());
        for (int k = 0; k <= 4; ++k) EXPECT_TRUE(j.table(k).empty()) << "kind " << k;
        for (const raster* r : {&j.affichage, &j.image, &j.travail1, &j.travail2}) EXPECT_TRUE(r->vide());
    }

    test::dossier_temp dossier;
    jeu_images j;
};

// ---- display scale -----------------------------------------------------------

struct CasEchelle {
    std::int32_t w, h;
    std::int32_t fenetre;
    double echelle;
    std::int32_t larg_aff, haut_aff;
};

// GoogleTest finds this overload by argument type and prints its text for a failing case;
// otherwise it would dump the bytes of the structure.
void PrintTo(const CasEchelle& c, std::ostream* os) { *os << c.w << " x " << c.h << ", F = " << c.fenetre; }

class Echelle : public JeuImages, public ::testing::WithParamInterface<CasEchelle> {};

TEST_P(Echelle, TailleDeLaCopieAffichee) {
    const CasEchelle& c = GetParam();
    preparer(test::ecrire_jpeg(dossier, "uni.jpg", test::uni(c.w, c.h, 0x808080)), c.fenetre);
    // The scale is compared exactly, not within a tolerance; hexadecimal literals below spell out
    // the expected double to the last bit.
    EXPECT_EQ(j.echelle, c.echelle);
    EXPECT_EQ(j.larg_img, c.w);
    EXPECT_EQ(j.haut_img, c.h);
    EXPECT_EQ(j.larg_aff, c.larg_aff);
    EXPECT_EQ(j.haut_aff, c.haut_aff);
    EXPECT_EQ(j.affichage.largeur(), c.larg_aff);
    EXPECT_EQ(j.affichage.hauteur(), c.haut_aff);
    EXPECT_EQ(j.image2_visible, c.echelle != 1.0);
    // The reduction concerns the display copy alone; the picture and the working rasters keep the
    // full size whatever the window.
    for (const raster* r : {&j.image, &j.travail1, &j.travail2, &j.image2()}) {
        EXPECT_EQ(r->largeur(), c.w);
        EXPECT_EQ(r->hauteur(), c.h);
    }
}

// The expected scale is the smallest of 1, (F - 24) / w and 720 / h. For 4000 x 3000 these are 1,
// 0.265 and 0.24, so the copy is 960 x 720. A picture that already fits is never enlarged.
INSTANTIATE_TEST_SUITE_P(
    JeuImages, Echelle,
    ::testing::Values(
        // The stored window: F - 24 = 1060.
        CasEchelle{4000, 3000, 1084, 0x1.eb851eb851eb8p-3, 960, 720},  // 720 / 3000
        CasEchelle{2120, 100, 1084, 0.5, 1060, 50},                    // 1060 / 2120
        CasEchelle{800, 1440, 1084, 0.5, 400, 720},                    // 720 / 1440
        CasEchelle{1001, 1440, 1084, 0.5, 500, 720},                   // 500.5 ties to the even 500
        CasEchelle{1003, 1440, 1084, 0.5, 502, 720},                   // 501.5 ties to the even 502
        CasEchelle{1000, 500, 1084, 1.0, 1000, 500},
        CasEchelle{1060, 720, 1084, 1.0, 1060, 720},
        // The window's current width is what counts.
        CasEchelle{1000, 500, 524, 0.5, 500, 250},
        CasEchelle{1060, 720, 1083, 0x1.ff8458e01ee9cp-1, 1059, 719}));  // 1059 / 1060

TEST_F(JeuImages, ImageQuiTientCopieExacteEtImage2Cachee) {
    preparer(test::motif(120, 80));
    EXPECT_EQ(j.echelle, 1.0);
    EXPECT_FALSE(j.image2_visible);
    EXPECT_TRUE(memes_pixels(j.affichage, j.image));
    EXPECT_TRUE(memes_pixels(j.travail1, j.image));
    EXPECT_TRUE(memes_pixels(j.travail2, j.image));
    // As long as no result has been shown, image2() is the very same object as the prepared
    // picture, not a copy of it.
    EXPECT_EQ(&j.image2(), &j.image);
}

TEST_F(JeuImages, CopieReduiteAuPixelLePlusProche) {
    // 2120 x 100 is shown at 0.5: every display pixel is one of the picture's
    // pixels, never an average of several.
    preparer(test::motif(2120, 100));
    ASSERT_EQ(j.larg_aff, 1060);
    ASSERT_EQ(j.haut_aff, 50);
    for (std::int32_t y = 0; y < j.haut_aff; y += 7)
        for (std::int32_t x = 0; x < j.larg_aff; x += 13) {
            bool trouve = false;
            // At scale 0.5 a display pixel covers a 2 x 2 square of the picture: display row 7,
            // column 13 stands for rows 14 and 15, columns 26 and 27. Any of the four is accepted,
            // so the test does not fix how ties are resolved.
            for (std::int32_t sy = 2 * y; sy <= 2 * y + 1 && !trouve; ++sy)
                for (std::int32_t sx = 2 * x; sx <= 2 * x + 1 && !trouve; ++sx)
                    trouve = pixel(j.affichage, y, x) == pixel(j.image, sy, sx);
            EXPECT_TRUE(trouve) << y << ", " << x;
        }
}

// ---- decoding ----------------------------------------------------------------

struct CasDecodage {
    options_jpeg options;
    // This also ends the name of the test, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* nom;
};

void PrintTo(const CasDecodage& c, std::ostream* os) { *os << c.nom; }

class Decodage : public JeuImages, public ::testing::WithParamInterface<CasDecodage> {};

TEST_P(Decodage, MemesOctetsQueLibjpegAvecLesReglagesDuProgramme) {
    // Neither side is a multiple of 16 (97 = 6 * 16 + 1, 61 = 3 * 16 + 13), so partly filled
    // blocks at the right and bottom edges are covered. The picture fits the window, which lets
    // the display copy be compared with the same reference.
    const auto jpeg = test::encoder_jpeg(test::motif(97, 61, 5), GetParam().options);
    preparer(dossier.ecrire("image.jpg", jpeg));
    const raster attendu = decodage_reference(jpeg);
    EXPECT_TRUE(memes_pixels(j.image, attendu));
    EXPECT_TRUE(memes_pixels(j.travail1, attendu));
    EXPECT_TRUE(memes_pixels(j.travail2, attendu));
    EXPECT_TRUE(memes_pixels(j.affichage, attendu));
}

INSTANTIATE_TEST_SUITE_P(
    JeuImages, Decodage,
    ::testing::Values(CasDecodage{{}, "base_420"},
                      CasDecodage{{.progressif = true}, "progressif"},
                      CasDecodage{{.intervalle_reprise = 3, .sous_echantillonne = false}, "reprise_444"},
                      CasDecodage{{.espace = espace_jpeg::gris}, "gris"},
                      CasDecodage{{.espace = espace_jpeg::gris, .progressif = true}, "gris_progressif"}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST_F(JeuImages, OrdreDesOctetsBleuVertRouge) {
    preparer(test::uni(32, 16, 0x00C86414));  // red 200, green 100, blue 20
    const std::uint32_t p = pixel(j.image, 5, 5);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 20, 3);
    // The shift binds tighter than the mask, so this is (p >> 8) & 0xFF: the second byte in
    // memory, green, 0x64 = 100.
    EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 100, 3);
    EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 200, 3);
}

TEST_F(JeuImages, GrisCanauxEgauxSur236Niveaux) {
    // A grey ramp covering all 256 levels.
    raster rampe = test::uni(256, 40, 0);
    for (std::int32_t y = 0; y < 40; ++y)
        for (std::int32_t x = 0; x < 256; ++x) std::memset(rampe.ligne(y) + 4 * x, x, 3);
    preparer(rampe, {.espace = espace_jpeg::gris});
    EXPECT_TRUE(j.image_jpeg.gris);

    // The one-pass quantiser's evenly spaced levels.
    std::set<int> palette;
    // Adding 117, half of 235, rounds to the nearest level: i = 1 gives 372 / 235 = 1 and i = 235
    // gives 60042 / 235 = 255. The 236 levels are distinct, so 20 of the 256 greys never appear.
    for (int i = 0; i < 236; ++i) palette.insert((i * 255 + 117) / 235);
    std::set<int> vus;
    for (std::int32_t y = 0; y < j.haut_img; ++y)
        for (std::int32_t x = 0; x < j.larg_img; ++x) {
            const std::uint8_t* p = j.image.ligne(y) + 4 * x;
            ASSERT_EQ(p[0], p[1]) << y << ", " << x;
            ASSERT_EQ(p[0], p[2]) << y << ", " << x;
            ASSERT_TRUE(palette.count(p[0])) << int{p[0]} << " is not a palette level";
            vus.insert(p[0]);
        }
    // A flat picture would pass every check above; this one makes sure the ramp really spread over
    // the palette.
    EXPECT_GT(vus.size(), 200u);
}

TEST_F(JeuImages, DrapeauProgressifSuitLeFichier) {
    const raster m = test::motif(40, 30);
    const std::string prog = test::ecrire_jpeg(dossier, "p.jpg", m, {.progressif = true});
    const std::string base = test::ecrire_jpeg(dossier, "b.jpg", m);
    const std::string texte = dossier.ecrire("t.jpg", "pas une image");
    const std::string vide = dossier.ecrire("v.jpg", "");

    // Loading alone is enough here, as the flag is set from the header without any preparation.
    charger_fichier(j, prog);
    EXPECT_TRUE(j.image_jpeg.progressif);
    EXPECT_NE(message_de([&] { charger_fichier(j, texte); }), "");
    EXPECT_TRUE(j.image_jpeg.progressif) << "a refused header keeps the setting";
    // An empty file is accepted by the load without an error; it is the preparation that rejects
    // it.
    charger_fichier(j, vide);
    EXPECT_TRUE(j.image_jpeg.progressif) << "an empty file keeps the setting";
    charger_fichier(j, base);
    EXPECT_FALSE(j.image_jpeg.progressif);
    charger_fichier(j, prog);
    EXPECT_TRUE(j.image_jpeg.progressif);
}

// ---- row tables, background, flags ---------------------------------------------

TEST_F(JeuImages, TablesDeLignesDonnentChaqueLigne) {
    // The width decides: 1060 / 1500 is about 0.707, against 720 / 900 = 0.8, and 900 * 1060 /
    // 1500 = 636. A reduced display gives the first table a different number of rows from the
    // others.
    preparer(test::motif(1500, 900));  // shown reduced: 1060 x 636
    struct {
        const table_lignes& table;
        raster& r;
        std::int32_t n;
    } const cas[] = {{j.lignes_aff, j.affichage, j.haut_aff},
                     {j.lignes_img, j.image, j.haut_img},
                     {j.lignes_t1, j.travail1, j.haut_img},
                     {j.lignes_t2, j.travail2, j.haut_img}};
    for (const auto& c : cas) {
        ASSERT_EQ(c.table.size(), static_cast<std::size_t>(c.n));
        // Addresses are compared, not pixels: an entry must point into the raster itself, so that
        // writing through the table changes the picture.
        for (std::int32_t r = 0; r < c.n; ++r) ASSERT_EQ(c.table[r], c.r.ligne(r)) << "row " << r;
    }
    EXPECT_EQ(&j.table(0), &j.lignes_aff);
    EXPECT_EQ(&j.table(2), &j.lignes_img);
    EXPECT_EQ(&j.table(3), &j.lignes_t1);
    EXPECT_EQ(&j.table(4), &j.lignes_t2);
    EXPECT_TRUE(j.table(1).empty());
}

TEST_F(JeuImages, FondBlancQuatriemeOctetNul) {
    std::uint32_t f;
    // Before any preparation the four bytes are zero. Afterwards the three colour bytes are 0xFF
    // and the fourth, the top one on a little-endian machine, stays zero.
    std::memcpy(&f, j.fond, 4);
    EXPECT_EQ(f, 0u);
    preparer(test::motif(20, 10));
    std::memcpy(&f, j.fond, 4);
    EXPECT_EQ(f, 0x00FFFFFFu);
}

// ---- the result shown and saved ---------------------------------------------------

TEST_F(JeuImages, ResultatAfficheCopieIndependante) {
    preparer(test::motif(2120, 100));  // reduced display, Image2 shown
    // A deep copy taken before any result is shown, against which kind 2 is checked to the end of
    // the test.
    const raster prepare = j.image;

    std::memset(j.travail1.donnees(), 0x22, j.travail1.taille_octets());
    afficher_resultat(j, &j.travail1);
    // Copied before travail1 is overwritten below; comparing with travail1 itself could not show
    // whether the picture shown is independent of it.
    const raster resultat = j.travail1;
    EXPECT_NE(&j.image2(), &j.image);
    EXPECT_TRUE(memes_pixels(j.image2(), resultat));
    EXPECT_TRUE(memes_pixels(j.image, prepare)) << "kind 2 stays the picture as prepared";
    EXPECT_EQ(j.affichage.largeur(), 1060);
    EXPECT_EQ(pixel(j.affichage, 10, 10), 0x222222u);
    EXPECT_TRUE(j.image2_visible);

    // Writing into travail1 again does not reach the picture shown.
    std::memset(j.travail1.donnees(), 0x99, j.travail1.taille_octets());
    EXPECT_TRUE(memes_pixels(j.image2(), resultat));
    EXPECT_EQ(pixel(j.affichage, 10, 10), 0x222222u);

    // A result from travail2, then a call without a raster (the result already
    // sits in the picture shown): the display copy follows Image2.
    std::memset(j.travail2.donnees(), 0x55, j.travail2.taille_octets());
    afficher_resultat(j, &j.travail2);
    EXPECT_EQ(pixel(j.image2(), 50, 2000), 0x555555u);
    // Writes straight into the picture shown. At this point it must be a raster of its own, or the
    // prepared picture would change too, which the comparison with prepare would reveal.
    std::memset(j.image2().donnees(), 0x77, j.image2().taille_octets());
    afficher_resultat(j);
    // Row 49, column 1059 is the last pixel of the 1060 x 50 display copy, so the refresh has to
    // reach the far corner.
    EXPECT_EQ(pixel(j.affichage, 49, 1059), 0x777777u);
    EXPECT_TRUE(memes_pixels(j.image, prepare));
    EXPECT_EQ(j.lignes_img[0], j.image.ligne(0));
}

TEST_F(JeuImages, NouvellePreparationRevientAuPictureDeGenre2) {
    preparer(test::motif(40, 30));
    afficher_resultat(j, &j.travail1);
    // Without this precondition the equality checked after the second preparation could hold
    // without anything having been reset.
    ASSERT_NE(&j.image2(), &j.image);
    preparer(test::motif(50, 20));
    EXPECT_EQ(&j.image2(), &j.image);
    EXPECT_EQ(j.image2().largeur(), 50);
}

// ---- loading errors ----------------------------------------------------------------

TEST_F(JeuImages, FichierAbsentOuIllisible) {
    preparer(test::motif(40, 30));
    const objet_jpeg avant = j.image_jpeg;
    // A missing file, an empty name and a directory. On Linux a directory can be opened for
    // reading but not read, so its refusal may come later than that of the other two, with the
    // same message.
    for (const std::string& nom : {dossier / "absent.jpg", std::string(), dossier.chemin().string()}) {
        EXPECT_EQ(message_de([&] { charger_fichier(j, nom); }), "Impossible d'ouvrir le fichier " + nom);
        EXPECT_EQ(j.image_jpeg.donnees, avant.donnees);
        EXPECT_EQ(j.image_jpeg.largeur, 40);
    }
    EXPECT_TRUE(j.prete()) << "a failed load leaves the image set as it was";
}

TEST_F(JeuImages, TubeOuSocketRefusesSansAttendre) {
    // A pipe with no writer would block open() for ever; one whose writer
    // never closes would block read(); a socket cannot be opened at all.
    const std::string sans_ecrivain = dossier / "tube.jpg";
    ASSERT_EQ(::mkfifo(sans_ecrivain.c_str(), 0644), 0);
    const std::string avec_ecrivain = dossier / "tube-ouvert.jpg";
    ASSERT_EQ(::mkfifo(avec_ecrivain.c_str(), 0644), 0);
    // Opening a pipe to read returns at once with O_NONBLOCK, even with no writer. The reader must
    // come first: with it in place, the blocking open for writing on the next line returns too.
    const int lecture = ::open(avec_ecrivain.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int ecrivain = ::open(avec_ecrivain.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(ecrivain, 0);
    const std::string socket_ = dossier / "socket.jpg";
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un adresse{};
    adresse.sun_family = AF_UNIX;
    // Leaves room for the terminating zero that strcpy adds to the path in the fixed-size array.
    ASSERT_LT(socket_.size(), sizeof adresse.sun_path);
    std::strcpy(adresse.sun_path, socket_.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse), 0);
    ASSERT_EQ(::listen(s, 1), 0);

    preparer(test::motif(40, 30));
    for (const std::string& nom : {sans_ecrivain, avec_ecrivain, socket_}) {
        SCOPED_TRACE(nom);
        EXPECT_EQ(test::dans_un_enfant([&] { return message_de([&] { charger_fichier(j, nom); }); }),
                  "Impossible d'ouvrir le fichier " + nom);
        EXPECT_EQ(message_de([&] { charger_fichier(j, nom); }), "Impossible d'ouvrir le fichier " + nom);
        EXPECT_EQ(j.image_jpeg.largeur, 40);
    }
    ::close(s);
    ::close(ecrivain);
    ::close(lecture);
}

TEST_F(JeuImages, LectureEnEchecParLeSysteme) {
    // The file is read through the file-system seam: a read that fails
    // part-way is a file that cannot be opened, and nothing changes.
    class lecture_en_panne : public systeme_fichiers {
    public:
        ssize_t lire(int fd, void* octets, std::size_t n) override {
            // Reads are capped at 100 bytes so that the file needs more than one. The second fails
            // as read() does, with -1 and errno, when part of the file is already in hand.
            if (++lectures == 2) {
                errno = EIO;
                return -1;
            }
            return systeme_fichiers::lire(fd, octets, n < 100 ? n : 100);
        }
        int lectures = 0;
    };
    const std::string nom = test::ecrire_jpeg(dossier, "photo.jpg", test::motif(64, 48));
    preparer(test::motif(40, 30));
    const objet_jpeg avant = j.image_jpeg;
    lecture_en_panne sys;
    EXPECT_EQ(message_de([&] { charger_fichier(j, nom, sys); }), "Impossible d'ouvrir le fichier " + nom);
    // Exactly two reads: the loader stops at the error and does not try again.
    EXPECT_EQ(sys.lectures, 2);
    EXPECT_EQ(j.image_jpeg.donnees, avant.donnees);
    EXPECT_TRUE(j.prete());

    // Short reads go on to the end.
    class lectures_courtes : public systeme_fichiers {
    public:
        // Returning fewer bytes than asked is normal for read() and does not mean the end of the
        // file. A loader that stopped at the first short count would keep 7 bytes.
        ssize_t lire(int fd, void* octets, std::size_t n) override { return systeme_fichiers::lire(fd, octets, n < 7 ? n : 7); }
    } courtes;
    charger_fichier(j, nom, courtes);
    EXPECT_EQ(j.image_jpeg.largeur, 64);
    EXPECT_EQ(j.image_jpeg.donnees.size(), std::filesystem::file_size(nom));
}

TEST_F(JeuImages, FichierLuJusquALaFinDuFluxSeulement) {
    // Two sparse files of 2 GB: a photo followed by nothing but zeros, and
    // a file that is not a JPEG stream at all. The first is read to its end
    // marker and a megabyte at most beyond, the second no further than its
    // first bytes: both answer at once, as the whole file is never needed.
    class comptage : public systeme_fichiers {
    public:
        ssize_t lire(int fd, void* octets, std::size_t n) override {
            const ssize_t r = systeme_fichiers::lire(fd, octets, n);
            // An error returns -1, which would become a huge number once converted to unsigned, so
            // only positive counts are added.
            if (r > 0) lus += static_cast<std::uint64_t>(r);
            return r;
        }
        std::uint64_t lus = 0;
    };
    // A progressive stream has several scans, so the end of the first scan must not be taken for
    // the end of the picture.
    const std::vector<std::uint8_t> jpeg = test::encoder_jpeg(test::motif(64, 48, 3), {.progressif = true});
    const std::string photo = dossier.ecrire("photo.jpg", jpeg);
    const std::string texte = dossier.ecrire("texte.jpg", "Ceci n'est pas une image.\n");
    std::error_code err;
    for (const std::string& f : {photo, texte}) std::filesystem::resize_file(f, std::uintmax_t{2} << 30, err);
    if (err) GTEST_SKIP() << "no sparse file here: " << err.message();

    comptage sys;
    charger_fichier(j, photo, sys);
    // The bytes kept stop at the end marker: the result equals the original stream, without any of
    // the zeros that follow it in the file.
    EXPECT_EQ(j.image_jpeg.donnees, jpeg);
    EXPECT_LE(sys.lus, jpeg.size() + (1u << 20));
    preparer_images(j);
    EXPECT_FALSE(j.jpeg_endommage);

    comptage sys2;
    EXPECT_EQ(message_de([&] { charger_fichier(j, texte, sys2); }), "Erreur JPEG #52");
    EXPECT_LE(sys2.lus, 64u << 10);
    // The streamed load reads the same way.
    comptage sys3;
    tampon_octets octets = charger_fichier_flux(j, photo, sys3, octets_par_pixel_flux);
    EXPECT_EQ(std::vector<std::uint8_t>(octets.donnees(), octets.donnees() + octets.taille()), jpeg);
    EXPECT_LE(sys3.lus, jpeg.size() + (1u << 20));
}

TEST_F(JeuImages, FichierPlusGrosQueLaMemoire) {
    // A sparse file announcing a terabyte: refused before anything is read.
    const std::string nom = dossier.ecrire("enorme.jpg", "\xFF\xD8");
    std::error_code err;
    // The constant is widened before the shift, as 2^40 does not fit in an int. The file grows
    // without its new bytes being written where the file system supports holes.
    std::filesystem::resize_file(nom, std::uintmax_t{1} << 40, err);
    if (err) GTEST_SKIP() << "no sparse file here: " << err.message();
    preparer(test::motif(40, 30));
    EXPECT_EQ(message_de([&] { charger_fichier(j, nom); }), "Fichier trop gros pour la mémoire disponible : " + nom);
    EXPECT_EQ(j.image_jpeg.largeur, 40);
    EXPECT_TRUE(j.prete());
}

struct CasRefus {
    const char* nom;
    // A function rather than the bytes, so that the content is built when the test runs. A lambda
    // converts to this pointer only if it captures nothing.
    std::vector<std::uint8_t> (*contenu)();
    std::string message;
};

// The view made from a literal stops at the first zero byte, so the contents passed here must not
// contain one.
std::vector<std::uint8_t> octets(std::string_view s) { return {s.begin(), s.end()}; }

void PrintTo(const CasRefus& c, std::ostream* os) { *os << c.nom; }

class Refus : public JeuImages, public ::testing::WithParamInterface<CasRefus> {};

TEST_P(Refus, AuChargementSansToucherAuJeu) {
    preparer(test::motif(40, 30));
    const std::string chemin = dossier.ecrire(GetParam().nom, GetParam().contenu());
    EXPECT_EQ(message_de([&] { charger_fichier(j, chemin); }), GetParam().message);
    // The rasters on display survive the refusal, but the previous JPEG can no longer be prepared
    // again. That differs from a file that cannot be opened, after which image_jpeg is unchanged.
    EXPECT_TRUE(j.prete());
    EXPECT_EQ(j.larg_img, 40);
    // Nothing can be prepared from the refused file.
    EXPECT_NE(message_de([&] { preparer_images(j); }), "");
    attendre_vide();
}

// Declared at namespace scope so that the lambda below can use it without a capture and still
// convert to a function pointer.
const test::options_jpeg cmjn{.espace = espace_jpeg::cmjn};

INSTANTIATE_TEST_SUITE_P(
    JeuImages, Refus,
    ::testing::Values(
        CasRefus{"texte", [] { return octets("Ceci n'est pas une image.\n"); }, "Erreur JPEG #52"},
        CasRefus{"un_octet", [] { return octets("\xFF"); }, "Erreur JPEG #52"},
        CasRefus{"png", [] { return octets("\x89PNG\r\n\x1a\n"); }, "Erreur JPEG #52"},
        // SOI followed by the JFIF segment only: the stream ends before any frame.
        CasRefus{"entete_tronque",
                 [] {
                     auto j = test::encoder_jpeg(test::motif(16, 16));
                     // 2 bytes of start marker, then 2 of segment marker and 16 of JFIF segment
                     // make 20.
                     j.resize(20);
                     return j;
                 },
                 message_jpeg(JERR_NO_IMAGE)},
        CasRefus{"cmjn", [] { return test::encoder_jpeg(test::motif(16, 16), cmjn); },
                 "Image JPEG en CMJN (quatre composantes) non prise en charge"},
        CasRefus{"ycck", [] { return test::encoder_jpeg(test::motif(16, 16), {.espace = espace_jpeg::ycck}); },
                 "Image JPEG en CMJN (quatre composantes) non prise en charge"},
        CasRefus{"immense",
                 [] { return test::changer_dimensions(test::encoder_jpeg(test::motif(16, 16)), 60000, 60000); },
                 "Image trop grande pour la mémoire disponible : 60000 × 60000 pixels"},
        // Its header passes the memory check, its data cannot hold the picture.
        CasRefus{"donnees_trop_courtes", [] { return test::changer_dimensions(test::encoder_jpeg(test::motif(16, 16)), 2000, 1500); },
                 message_donnees_trop_courtes(
                     2000, 1500, test::changer_dimensions(test::encoder_jpeg(test::motif(16, 16)), 2000, 1500).size())}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(TailleImage, LimiteDeMemoireEtPlafond) {
    // The ull suffix makes the product 64 bits wide. The third argument adds to the need: with
    // 1000 there, besoin + 1000 is just enough and one byte less is refused.
    const std::uint64_t besoin = 4000ull * 3000 * octets_par_pixel_jeu;
    EXPECT_NO_THROW(verifier_taille_image(4000, 3000, 0, besoin));
    EXPECT_NO_THROW(verifier_taille_image(4000, 3000, 1000, besoin + 1000));
    EXPECT_THROW(verifier_taille_image(4000, 3000, 1000, besoin + 999), erreur);
    // 16384 * 16384 = 268435456 pixels is the largest area accepted. The memory figure is enormous
    // on purpose, so that the refusal of one more row can come only from this ceiling.
    EXPECT_NO_THROW(verifier_taille_image(16384, 16384, 0, UINT64_MAX / 2));
    EXPECT_THROW(verifier_taille_image(16384, 16385, 0, UINT64_MAX / 2), erreur);
    EXPECT_GT(memoire_disponible(), 0u);
}

// ---- preparation errors -----------------------------------------------------------

TEST_F(JeuImages, FichierVideZeroSurZeroPuisDivisionParZero) {
    preparer(test::motif(40, 30));
    // Showing a result first gives image2() a raster of its own, so the emptiness check also
    // covers the removal of that result.
    afficher_resultat(j, &j.travail1);
    charger_fichier(j, dossier.ecrire("vide.jpg", ""));
    EXPECT_EQ(j.image_jpeg.largeur, 0);
    EXPECT_EQ(j.image_jpeg.hauteur, 0);
    EXPECT_EQ(message_de([&] { preparer_images(j); }), messages::division_par_zero);
    attendre_vide();
}

TEST_F(JeuImages, MoinsDeDeuxLignes) {
    // One row; and 1500 x 2, whose display height rounds to 1 (echelle = 1060 / 1500).
    for (auto [w, h] : {std::pair{100, 1}, {1500, 2}, {1, 1}}) {
        // A good picture is prepared first, so that the empty state found afterwards is the work
        // of the failure and not the initial state. For 1500 x 2 the display height is 2 * 0.707 =
        // 1.41, rounded to 1.
        preparer(test::motif(40, 30));
        EXPECT_EQ(message_de([&] { preparer(test::uni(w, h, 0x336699)); }), messages::indice_ligne)
            << w << " x " << h;
        attendre_vide();
    }
}

TEST_F(JeuImages, ErreurDuDecodeurPendantLaPreparation) {
    // Without its quantisation tables the header still reads, but decoding stops.
    auto jpeg = test::encoder_jpeg(test::motif(32, 32));
    // Keeps the two-byte start marker, then copies the stream segment by segment.
    std::vector<std::uint8_t> sans_dqt(jpeg.begin(), jpeg.begin() + 2);
    for (std::size_t i = 2; i + 4 <= jpeg.size();) {
        // The big-endian length counts its own two bytes but not the marker, hence the 2 added: a
        // table segment with length 0x0043 = 67 occupies 69 bytes.
        const std::size_t longueur = 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
        // After the start of scan comes compressed data with no length of its own, so the walk
        // cannot go on; the rest is copied in one piece.
        if (jpeg[i + 1] == 0xDA) {
            sans_dqt.insert(sans_dqt.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
            break;
        }
        // 0xDB marks the quantisation tables, the only segments left out.
        if (jpeg[i + 1] != 0xDB)
            sans_dqt.insert(sans_dqt.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i),
                            jpeg.begin() + static_cast<std::ptrdiff_t>(i + longueur));
        i += longueur;
    }
    preparer(test::motif(40, 30));
    charger_fichier(j, dossier.ecrire("sans_dqt.jpg", sans_dqt));
    EXPECT_EQ(j.image_jpeg.largeur, 32);
    EXPECT_EQ(message_de([&] { preparer_images(j); }), message_jpeg(JERR_NO_QUANT_TABLE));
    attendre_vide();

    // The next good file prepares normally.
    preparer(test::motif(40, 30));
    EXPECT_TRUE(j.prete());
}

TEST_F(JeuImages, TropDeBalayagesRefusesALaPreparation) {
    const auto prog = test::encoder_jpeg(test::motif(48, 32, 4), {.progressif = true});
    // The repetition counts below start from this number, so a change in the library's progression
    // script should show up here first.
    ASSERT_EQ(test::balayages(prog).size(), 10u);

    // As many scans as allowed (the last one repeated): decoded.
    preparer(dossier.ecrire("limite.jpg", test::repeter_dernier_balayage(prog, balayages_max)));
    EXPECT_TRUE(j.prete());

    // One more, or thousands of scans of a few bytes each: the header loads,
    // the decoding stops at the first scan too many.
    auto vides = test::repeter_dernier_balayage(prog, 10);
    const test::balayage dernier = test::balayages(vides).back();
    // The scan header alone, marker included, without the compressed data after it; each copy is
    // thus a scan of a few bytes.
    const std::size_t entete_sos = 2 + (std::size_t{vides[dernier.debut + 2]} << 8 | vides[dernier.debut + 3]);
    const std::vector<std::uint8_t> sos(vides.begin() + static_cast<std::ptrdiff_t>(dernier.debut),
                                        vides.begin() + static_cast<std::ptrdiff_t>(dernier.debut + entete_sos));
    // Inserted before the last two bytes, the end marker, so the scans remain part of the stream.
    // The header was copied to its own vector because inserting a range of vides into itself is
    // not allowed.
    for (int k = 0; k < 5000; ++k) vides.insert(vides.end() - 2, sos.begin(), sos.end());
    for (const auto& [nom, flux] : {std::pair{"un_de_trop.jpg", test::repeter_dernier_balayage(prog, balayages_max + 1)},
                                    std::pair{"milliers.jpg", vides}}) {
        SCOPED_TRACE(nom);
        preparer(test::motif(40, 30));
        charger_fichier(j, dossier.ecrire(nom, flux));
        EXPECT_EQ(j.image_jpeg.largeur, 48);
        EXPECT_EQ(message_de([&] { preparer_images(j); }), "Fichier JPEG refusé : plus de 100 balayages");
        attendre_vide();
    }
}

TEST_F(JeuImages, DonneesTronqueesDecodeesQuandMeme) {
    // A file cut in its picture data: the library's warning is ignored, the
    // missing part is filled in, and what was there decodes as before.
    const raster m = test::motif(64, 64, 9);
    const auto entier = test::encoder_jpeg(m);
    const auto coupe = std::vector<std::uint8_t>(entier.begin(), entier.begin() + static_cast<std::ptrdiff_t>(entier.size() * 3 / 5));
    preparer(dossier.ecrire("entier.jpg", entier));
    // A copy, since the next preparation overwrites j.image.
    const raster complet = j.image;
    preparer(dossier.ecrire("coupe.jpg", coupe));
    ASSERT_TRUE(j.prete());
    EXPECT_EQ(j.larg_img, 64);
    EXPECT_EQ(j.haut_img, 64);
    // A sequential stream codes its blocks from the top down, so the first row lies well before
    // the cut at three fifths and must come out identical.
    for (std::int32_t x = 0; x < 64; ++x) EXPECT_EQ(pixel(j.image, 0, x), pixel(complet, 0, x)) << x;
}

TEST_F(JeuImages, FichierEndommageRetenuJusquALaPreparationSuivante) {
    const auto entier = test::encoder_jpeg(test::motif(64, 64, 9));
    const auto coupe = std::vector<std::uint8_t>(entier.begin(), entier.begin() + static_cast<std::ptrdiff_t>(entier.size() / 2));
    preparer(dossier.ecrire("entier.jpg", entier));
    EXPECT_FALSE(j.jpeg_endommage);
    preparer(dossier.ecrire("coupe.jpg", coupe));
    EXPECT_TRUE(j.prete());
    EXPECT_TRUE(j.jpeg_endommage);
    // A failed preparation leaves no picture, hence nothing damaged shown.
    charger_fichier(j, dossier.ecrire("vide.jpg", ""));
    EXPECT_NE(message_de([&] { preparer_images(j); }), "");
    EXPECT_FALSE(j.jpeg_endommage);
    // A damaged file sets the flag again from an empty set, and the whole file after it must clear
    // it: the flag describes the latest preparation, not the history of the set.
    preparer(dossier.ecrire("coupe.jpg", coupe));
    EXPECT_TRUE(j.jpeg_endommage);
    preparer(dossier.ecrire("entier.jpg", entier));
    EXPECT_FALSE(j.jpeg_endommage);
}

}  // namespace
