/*
 * Checks the metadata of JPEG photos from reading to writing, and the turning of pictures that
 * their orientation tag calls for. Most tests encode a small generated picture, insert chosen
 * metadata blocks, then pass the bytes to lire_metadonnees or load them with charger_donnees
 * followed by preparer_images. Results are compared with the inserted fields, with the decoding of
 * the same picture without metadata, or with what a separate reader finds in the written stream.
 * The turning tests come first, since the later ones use orienter to build their stored pictures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "raster/jeu_images.h"
#include "raster/jpeg.h"
#include "raster/metadonnees.h"
#include "raster/orientation.h"
#include "support/decodage_jpeg.h"
#include "support/fabrique_jpeg.h"
#include "support/metadonnees_test.h"

using namespace tavrin;

namespace {

constexpr std::uint64_t memoire = std::uint64_t{1} << 30;

// ---- turning pictures --------------------------------------------------------

// A 3 x 2 picture whose pixels are numbered 1 to 6 in row order:
//   1 2 3
//   4 5 6
raster numerote() {
    raster r;
    r.redimensionner(3, 2);
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 3; ++x) {
            // The multiplication repeats the number in all four bytes of the pixel, so the byte
            // order of the machine does not matter: x = 2, y = 1 gives 6, stored as 0x06060606.
            const std::uint32_t v = static_cast<std::uint32_t>(1 + x + 3 * y) * 0x01010101u;
            std::memcpy(r.ligne(y) + 4 * x, &v, 4);
        }
    return r;
}

// Reads back the first byte of each pixel, row by row. The shape of the result carries the
// dimensions, so comparing two results also compares width and height.
std::vector<std::vector<int>> numeros(const raster& r) {
    std::vector<std::vector<int>> n(static_cast<std::size_t>(r.hauteur()));
    for (std::int32_t y = 0; y < r.hauteur(); ++y)
        for (std::int32_t x = 0; x < r.largeur(); ++x) n[y].push_back(r.ligne(y)[4 * x]);
    return n;
}

TEST(Orientation, LesHuitValeursMontrentLImageDroite) {
    // What a viewer shows for each tag value: row 0 of the stored picture
    // ("1 2 3") becomes the side named by the tag.
    struct cas {
        int orientation;
        std::vector<std::vector<int>> montre;
    };
    const cas table[] = {
        {1, {{1, 2, 3}, {4, 5, 6}}},
        {2, {{3, 2, 1}, {6, 5, 4}}},          // row 0 on top, column 0 on the right
        {3, {{6, 5, 4}, {3, 2, 1}}},          // row 0 at the bottom, column 0 on the right
        {4, {{4, 5, 6}, {1, 2, 3}}},          // row 0 at the bottom, column 0 on the left
        {5, {{1, 4}, {2, 5}, {3, 6}}},        // row 0 on the left, column 0 on top
        {6, {{4, 1}, {5, 2}, {6, 3}}},        // row 0 on the right, column 0 on top
        {7, {{6, 3}, {5, 2}, {4, 1}}},        // row 0 on the right, column 0 at the bottom
        {8, {{3, 6}, {2, 5}, {1, 4}}},        // row 0 on the left, column 0 at the bottom
        {0, {{1, 2, 3}, {4, 5, 6}}},          // not an orientation: as stored
        {9, {{1, 2, 3}, {4, 5, 6}}},
    };
    for (const cas& c : table) {
        raster droite;
        // The destination starts empty: orienter has to give it its size, 3 x 2 for tags 1 to 4
        // and 2 x 3 for tags 5 to 8.
        orienter(numerote(), droite, c.orientation);
        EXPECT_EQ(numeros(droite), c.montre) << "orientation " << c.orientation;
    }
}

TEST(Orientation, TuilesEtGrandesImages) {
    // Across several 64-pixel tiles, with sizes that are no multiple of
    // them: each turn and its inverse give back the picture.
    const raster r = test::motif(131, 70, 5);
    // Indexed by tag value; entry 0 only fills the place. Mirrors and the half turn undo
    // themselves, while the quarter turns 6 and 8 undo each other: 6 turns "1 2 3 / 4 5 6" into "4
    // 1 / 5 2 / 6 3", and 8 brings it back.
    const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
    for (int o = 1; o <= 8; ++o) {
        raster droite, retour;
        orienter(r, droite, o);
        ASSERT_EQ(droite.largeur(), orientation_couchee(o) ? 70 : 131);
        orienter(droite, retour, inverse[o]);
        ASSERT_EQ(retour.largeur(), 131);
        // The sizes must be known to match before memcmp reads r.taille_octets() bytes from both
        // buffers.
        ASSERT_EQ(retour.hauteur(), 70);
        EXPECT_EQ(std::memcmp(retour.donnees(), r.donnees(), r.taille_octets()), 0) << "orientation " << o;
    }
}

// ---- reading -------------------------------------------------------------------

// An upright 64 x 32 picture of four plain quarters, each on whole 16 x 16
// blocks so that the colours come back from the encoder nearly intact.
const std::uint32_t quarts[4] = {0xD02020, 0x20D020, 0x2020D0, 0xE0E0E0};  // top-left, top-right, bottom-left, bottom-right

raster quartiers(std::int32_t largeur = 64, std::int32_t hauteur = 32) {
    raster r;
    r.redimensionner(largeur, hauteur);
    for (std::int32_t y = 0; y < hauteur; ++y)
        for (std::int32_t x = 0; x < largeur; ++x) {
            // The lower half adds 2 and the right half adds 1: in a 64 x 32 picture, x = 40, y =
            // 20 gives index 3, the bottom-right colour.
            const std::uint32_t v = quarts[(y < hauteur / 2 ? 0 : 2) + (x < largeur / 2 ? 0 : 1)];
            std::memcpy(r.ligne(y) + 4 * x, &v, 4);
        }
    return r;
}

// The stored picture a camera writes with tag o for the upright picture.
raster stockee_pour(const raster& droite, int o) {
    // A viewer applies tag o, so the stored picture is the upright one turned the opposite way:
    // for tag 6, it is made with turn 8.
    const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
    raster s;
    orienter(droite, s, inverse[o]);
    return s;
}

// Compares the three colour bytes, lowest byte of the expected value first, as quartiers lays them
// out on a little-endian machine. The margin of 12 per byte absorbs the losses of JPEG; the fourth
// byte is not looked at.
bool proche(const std::uint8_t* p, std::uint32_t attendu) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int{p[c]} - static_cast<int>((attendu >> (8 * c)) & 0xFF)) > 12) return false;
    return true;
}

TEST(LireMetadonnees, ChampsDUnePhotoDeTelephone) {
    test::champs_photo c;
    c.orientation = 6;
    c.plan_focal = true;
    c.xmp = test::paquet_xmp(6);
    c.iptc = true;
    c.commentaire = "pris au 24-70";
    c.icc = test::profil_icc(600);
    const auto jpeg = test::avec_metadonnees(test::encoder_jpeg(test::motif(32, 16)), c);
    const metadonnees_photo m = lire_metadonnees(jpeg.data(), jpeg.size());
    EXPECT_EQ(m.orientation, 6);
    EXPECT_DOUBLE_EQ(m.focale_mm, 4.7);
    EXPECT_DOUBLE_EQ(m.focale_35mm, 26);
    // The resolution is a count of pixels per unit, and the unit is given in millimetres: here
    // about 285.7 pixels per unit of 1 mm.
    EXPECT_DOUBLE_EQ(m.resolution_plan_x, 2000.0 / 7);
    EXPECT_DOUBLE_EQ(m.resolution_plan_y, 2000.0 / 7);
    EXPECT_DOUBLE_EQ(m.unite_plan_mm, 1);
    EXPECT_FALSE(m.exif.empty());
    EXPECT_EQ(m.xmp, c.xmp);
    EXPECT_FALSE(m.iptc.empty());
    EXPECT_EQ(m.commentaire, c.commentaire);
    EXPECT_TRUE(m.icc.empty());  // read by the decoder, with the pixels
    // The message is evaluated only when the check fails, that is when there is at least one note,
    // so front() is never called on an empty list.
    EXPECT_TRUE(m.notes.empty()) << m.notes.front();

    jeu_images j;
    charger_donnees(j, jpeg, memoire);
    EXPECT_EQ(j.image_jpeg.metadonnees.orientation, 6);
    EXPECT_EQ(j.image_jpeg.metadonnees.xmp, c.xmp);
    // The profile is compared only after this call because it comes with the decoded pixels; the
    // other blocks are already there after charger_donnees.
    preparer_images(j);
    EXPECT_EQ(j.image_jpeg.metadonnees.icc, c.icc);
}

TEST(LireMetadonnees, SansMetadonnees) {
    const auto jpeg = test::encoder_jpeg(test::motif(32, 16));
    // In order: a whole JPEG without metadata, no bytes at all, a start-of-image marker alone,
    // something that is not a JPEG, and a JPEG cut after 30 bytes. All must give the default
    // values without an exception or a note, so a caller can read metadata before knowing whether
    // the stream can be decoded.
    const std::vector<std::vector<std::uint8_t>> flux = {
        jpeg, {}, {0xFF, 0xD8}, {'t', 'e', 'x', 't', 'e'}, std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 30)};
    for (const auto& f : flux) {
        const metadonnees_photo m = lire_metadonnees(f.data(), f.size());
        EXPECT_EQ(m.orientation, 1);
        EXPECT_TRUE(m.rien_a_ecrire());
        EXPECT_TRUE(m.notes.empty());
        EXPECT_EQ(m.focale_mm, 0);
    }
}

TEST(LireMetadonnees, OrientationsNonValidesComptentPourUne) {
    // Both ends of the valid range 1 to 8, the values just outside it, and larger ones up to the
    // highest a 16-bit tag can hold.
    for (long v : {1L, 8L, 0L, 9L, 255L, 65535L}) {
        test::champs_photo c;
        c.orientation = v;
        const auto jpeg = test::avec_metadonnees(test::encoder_jpeg(test::motif(16, 16)), c);
        const metadonnees_photo m = lire_metadonnees(jpeg.data(), jpeg.size());
        const bool valide = v >= 1 && v <= 8;
        EXPECT_EQ(m.orientation, valide ? v : 1) << v;
        // An assertion rather than an expectation: notes[0] is read just below when the value is
        // not valid.
        ASSERT_EQ(m.notes.size(), valide ? 0u : 1u) << v;
        if (!valide) {
            EXPECT_NE(m.notes[0].find("orientation EXIF « " + std::to_string(v) + " » non valide"), std::string::npos)
                << m.notes[0];
        }
        EXPECT_FALSE(m.exif.empty());  // the rest of the block is kept
    }
}

TEST(LireMetadonnees, XmpIllisibleIgnoreLeResteGarde) {
    test::champs_photo c;
    c.orientation = 3;
    c.commentaire = "garde";
    // The packet stops in the middle of an attribute, so it cannot be parsed as XML. The
    // orientation must then still come from EXIF, and the comment from its own segment.
    const auto jpeg = test::avec_segment_xmp(
        test::avec_metadonnees(test::encoder_jpeg(test::motif(16, 16)), c),
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description tiff:Orientation=");
    const metadonnees_photo m = lire_metadonnees(jpeg.data(), jpeg.size());
    EXPECT_TRUE(m.xmp.empty());
    EXPECT_EQ(m.orientation, 3);
    EXPECT_EQ(m.commentaire, "garde");
    bool note = false;
    // The list is searched as a whole, so the test does not depend on the position of the note or
    // on there being no others.
    for (const std::string& n : m.notes) note |= n.find("XMP illisible") != std::string::npos;
    EXPECT_TRUE(note);
}

// ---- preparing the picture ---------------------------------------------------------

TEST(PreparerImages, PhotoTourneeMontreeDroite) {
    const raster droite = quartiers();
    // For tags 5 to 8 the stored picture is 32 x 64, for the others 64 x 32; after preparation all
    // must have the upright size and the same colours in the same places.
    for (int o = 1; o <= 8; ++o) {
        for (bool progressif : {false, true}) {
            test::champs_photo c;
            c.orientation = o;
            const auto jpeg = test::avec_metadonnees(
                test::encoder_jpeg(stockee_pour(droite, o), {.progressif = progressif}), c);
            jeu_images j;
            charger_donnees(j, jpeg, memoire);
            EXPECT_EQ(j.image_jpeg.largeur, orientation_couchee(o) ? 32 : 64);  // as stored
            preparer_images(j, 60);  // a narrow window: the display copy is a reduction
            tables_lignes(j);
            ASSERT_EQ(j.larg_img, 64) << o;
            ASSERT_EQ(j.haut_img, 32) << o;
            for (const raster* r : {&j.image, &j.travail1, &j.travail2}) {
                ASSERT_EQ(r->largeur(), 64);
                ASSERT_EQ(r->hauteur(), 32);
            }
            // The reduction keeps the 2 to 1 shape of the upright picture. A display copy computed
            // from the stored shape would differ for tags 5 to 8.
            EXPECT_EQ(j.larg_aff, 36);
            EXPECT_EQ(j.haut_aff, 18);
            // Each quarter's colour where it belongs, in every raster.
            for (int q = 0; q < 4; ++q) {
                // The centre of each quarter, far from the borders where compression and reduction
                // mix colours. Quarter 1 is sampled at (48, 8), which falls at (48 * 36 / 64, 8 *
                // 18 / 32) = (27, 4) in the display copy.
                const int x = q % 2 ? 48 : 16, y = q / 2 ? 24 : 8;
                EXPECT_TRUE(proche(j.image.ligne(y) + 4 * x, quarts[q])) << "orientation " << o << " quart " << q;
                EXPECT_TRUE(proche(j.travail1.ligne(y) + 4 * x, quarts[q]));
                EXPECT_TRUE(proche(j.travail2.ligne(y) + 4 * x, quarts[q]));
                EXPECT_TRUE(proche(j.affichage.ligne(y * 18 / 32) + 4 * (x * 36 / 64), quarts[q]))
                    << "orientation " << o << " quart " << q;
            }
        }
    }
}

TEST(PreparerImages, SansEtiquetteOuUnMemesOctets) {
    // Without the tag, with tag 1 or with an unusable one, the picture is
    // decoded exactly as a file without metadata.
    const auto nu = test::encoder_jpeg(test::motif(40, 24, 3));
    jeu_images ref;
    charger_donnees(ref, nu, memoire);
    preparer_images(ref);
    for (long o : {-1L, 0L, 1L, 9L}) {
        test::champs_photo c;
        c.orientation = o;
        // The profile is there to be carried along: identical pixels below also show that the
        // decoder does not convert the colours with it.
        c.icc = test::profil_icc(300);
        jeu_images j;
        charger_donnees(j, test::avec_metadonnees(nu, c), memoire);
        preparer_images(j);
        // Checked before the loop, which reads both rasters at the same positions. Only the three
        // colour bytes of each pixel are compared there, not the fourth.
        ASSERT_EQ(j.image.taille_octets(), ref.image.taille_octets());
        for (std::int32_t y = 0; y < 24; ++y)
            for (std::int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(std::memcmp(j.image.ligne(y) + 4 * x, ref.image.ligne(y) + 4 * x, 3), 0) << o;
    }
}

TEST(PreparerImages, ExifAbimeImageIntacte) {
    const auto nu = test::encoder_jpeg(test::motif(40, 24, 4));
    jeu_images ref;
    charger_donnees(ref, nu, memoire);
    preparer_images(ref);
    // Metadata are secondary to the picture: whatever is wrong in the EXIF block, loading and
    // preparing must not throw, and the picture must keep its size and its pixels.
    for (const test::exif_abime& a : test::exifs_abimes()) {
        jeu_images j;
        ASSERT_NO_THROW(charger_donnees(j, test::avec_segment_exif(nu, a.tiff), memoire)) << a.nom;
        ASSERT_NO_THROW(preparer_images(j)) << a.nom;
        ASSERT_EQ(j.larg_img, 40) << a.nom;
        ASSERT_EQ(j.haut_img, 24) << a.nom;
        for (std::int32_t y = 0; y < 24; ++y)
            for (std::int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(std::memcmp(j.image.ligne(y) + 4 * x, ref.image.ligne(y) + 4 * x, 3), 0) << a.nom;
    }
}

// Tag 6 turns the stored 32 x 48 into 48 x 32. Loading the same photo again must find rasters that
// already fit; resizing them to the stored shape on the way could move the buffers.
TEST(PreparerImages, RechargementDUnePhotoCoucheeGardeLesRasters) {
    test::champs_photo c;
    c.orientation = 6;
    const auto jpeg = test::avec_metadonnees(test::encoder_jpeg(test::motif(32, 48, 6)), c);
    jeu_images j;
    charger_donnees(j, jpeg, memoire);
    preparer_images(j);
    // Only the addresses are kept, to be compared after the second load. They must not be read
    // through, since a reallocation would leave them dangling.
    const std::uint8_t* avant[3] = {j.image.donnees(), j.travail1.donnees(), j.travail2.donnees()};
    charger_donnees(j, jpeg, memoire);
    preparer_images(j);
    EXPECT_EQ(j.image.donnees(), avant[0]);
    EXPECT_EQ(j.travail1.donnees(), avant[1]);
    EXPECT_EQ(j.travail2.donnees(), avant[2]);
    EXPECT_EQ(j.larg_img, 48);
}

// ---- focal length ----------------------------------------------------------------------

TEST(FocaleEnPixels, PlanFocalPuisEquivalent35) {
    struct cas {
        // res is in pixels per unit and unite is the length of that unit in millimetres; 0 in a
        // field means that the photo does not give it.
        double focale, f35, res, unite;
        std::int32_t l, h;
        double attendu;
    };
    // The 35 mm equivalent is converted through the diagonals: the picture's in pixels over that
    // of a 36 x 24 mm frame, about 43.27 mm.
    const double diag = std::hypot(36.0, 24.0);
    // With a usable focal plane the result is focal length * resolution / unit: 50 * 3000 / 25.4
    // is about 5906 pixels. Otherwise it is the equivalent times the ratio of the diagonals: 4000
    // x 3000 has a diagonal of 5000, so 26 mm gives about 3005 pixels, and the same in portrait. A
    // resolution without a focal length is of no use, and 0 means that nothing could be computed.
    const cas table[] = {
        {4.7, 26, 2000.0 / 7, 1, 4000, 3000, 4.7 * 2000.0 / 7},     // focal plane wins
        {50, 0, 3000, 25.4, 6000, 4000, 50 * 3000 / 25.4},          // inches
        {4.7, 26, 0, 0, 4000, 3000, 26 * 5000 / diag},             // no focal plane: 35 mm equivalent
        {0, 26, 2000, 1, 3000, 4000, 26 * 5000 / diag},            // no focal length
        {0, 0, 2000, 1, 4000, 3000, 0},                            // nothing usable
        {0, 26, 0, 0, 0, 0, 0},                                    // no picture
    };
    for (const cas& c : table) {
        metadonnees_photo m;
        m.focale_mm = c.focale;
        m.focale_35mm = c.f35;
        m.resolution_plan_x = m.resolution_plan_y = c.res;
        m.unite_plan_mm = c.unite;
        // The margin grows with the expected value, and the 1 keeps it above zero when 0 is
        // expected.
        EXPECT_NEAR(focale_en_pixels(m, c.l, c.h), c.attendu, 1e-9 * (1 + c.attendu));
    }
}

TEST(LireMetadonnees, FocalesNonValidesIgnorees) {
    // A focal length of 0/0 and a focal plane in an unknown unit.
    const auto jpeg = test::encoder_jpeg(test::motif(16, 16));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
    Exiv2::ExifData ed;
    ed["Exif.Photo.FocalLength"] = Exiv2::Rational(0, 0);
    // The one usable value of the four: it must survive although its neighbours are rejected.
    ed["Exif.Photo.FocalLengthIn35mmFilm"] = static_cast<std::uint16_t>(28);
    ed["Exif.Photo.FocalPlaneXResolution"] = Exiv2::Rational(300, 1);
    ed["Exif.Photo.FocalPlaneResolutionUnit"] = static_cast<std::uint16_t>(7);
    image->setExifData(ed);
    // setExifData only changes the image object; the stream behind io() receives the block here,
    // so its bytes have to be taken afterwards.
    image->writeMetadata();
    const auto f = test::octets_de(image->io());
    const metadonnees_photo m = lire_metadonnees(f.data(), f.size());
    EXPECT_EQ(m.focale_mm, 0);
    EXPECT_EQ(m.focale_35mm, 28);
    // The resolution 300/1 is readable in itself, but without a known unit it cannot be turned
    // into pixels per millimetre, so it is dropped as well.
    EXPECT_EQ(m.resolution_plan_x, 0);
    EXPECT_EQ(m.notes.size(), 2u);
}

// ---- writing ---------------------------------------------------------------------------

// The ICC profile of a stream as libjpeg reads it (its own chunk reader).
std::vector<std::uint8_t> icc_par_libjpeg(const std::vector<std::uint8_t>& jpeg) {
    // The error manager must be in place before the decompressor is created, as creation can
    // already report an error. The standard one ends the process on a fatal error, so this helper
    // needs a stream that libjpeg can read. jpeg_mem_src keeps a pointer to the bytes and does not
    // copy them: the vector must live until the decompressor is destroyed.
    jpeg_decompress_struct info;
    jpeg_error_mgr erreurs;
    info.err = jpeg_std_error(&erreurs);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // Has to precede jpeg_read_header: libjpeg discards APP2 segments unless told to keep them,
    // and no profile would then be found. The length 0xFFFF keeps each segment whole.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    JOCTET* p = nullptr;
    unsigned int n = 0;
    std::vector<std::uint8_t> v;
    // Joins the chunks into one block allocated with malloc, which the caller must release with
    // free. Without a profile it returns FALSE, p stays null, and the result is an empty vector.
    if (jpeg_read_icc_profile(&info, &p, &n)) v.assign(p, p + n);
    std::free(p);
    jpeg_destroy_decompress(&info);
    return v;
}

TEST(EcrireMetadonnees, TousLesBlocsRepris) {
    test::champs_photo c;
    c.orientation = 8;
    c.vignette = true;
    c.xmp = test::paquet_xmp(8);
    c.iptc = true;
    c.commentaire = "Rue des Arts";
    // One segment holds at most 65 519 bytes of profile once its length field and the 14-byte ICC
    // header are taken off, so 150 000 bytes need three, which have to be joined in order.
    for (std::size_t taille_icc : {std::size_t{560}, std::size_t{150000}}) {  // one segment, then three
        c.icc = test::profil_icc(taille_icc);
        const auto entree = test::avec_metadonnees(test::encoder_jpeg(test::motif(24, 40)), c,
                                                   test::encoder_jpeg(test::motif(8, 8)));
        // Makes sure that the input does have a thumbnail; otherwise its absence from the output
        // would prove nothing.
        ASSERT_TRUE(test::relire_metadonnees(entree).vignette);
        const metadonnees_photo m = lire_metadonnees(entree.data(), entree.size());
        ASSERT_TRUE(m.notes.empty());

        // The profile as the program's encoder writes it, then the rest.
        const auto nu = encoder_jpeg(test::motif(40, 24, 2), false, {}, c.icc);
        std::vector<std::string> notes;
        // The output is 40 x 24, the upright form of the stored 24 x 40 photo with tag 8. These
        // dimensions go into the EXIF and XMP fields in place of the old ones.
        const auto sortie = ecrire_metadonnees(nu, m, 40, 24, notes);
        EXPECT_TRUE(notes.empty());
        const test::relues r = test::relire_metadonnees(sortie);
        const test::relues avant = test::relire_metadonnees(entree);
        // The pixels written are already upright, so the tag has to become 1: keeping 8 would make
        // viewers turn the picture a second time. The XMP copy of the tag, checked below, follows
        // the same rule.
        EXPECT_EQ(r.exif_texte("Exif.Image.Orientation"), "1");
        EXPECT_EQ(r.exif_texte("Exif.Photo.PixelXDimension"), "40");
        EXPECT_EQ(r.exif_texte("Exif.Photo.PixelYDimension"), "24");
        EXPECT_FALSE(r.vignette);
        for (const char* cle : {"Exif.Image.Make", "Exif.Image.Model", "Exif.Photo.DateTimeOriginal",
                                "Exif.Photo.FocalLength", "Exif.Photo.FocalLengthIn35mmFilm",
                                "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef",
                                "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef"}) {
            // Without this check, a key missing from both streams would compare as two equal empty
            // texts.
            EXPECT_FALSE(avant.exif_texte(cle).empty()) << cle;
            EXPECT_EQ(r.exif_texte(cle), avant.exif_texte(cle)) << cle;
        }
        EXPECT_EQ(r.xmp_texte("Xmp.tiff.Orientation"), "1");
        EXPECT_EQ(r.xmp_texte("Xmp.exif.PixelXDimension"), "40");
        EXPECT_EQ(r.xmp_texte("Xmp.dc.title"), avant.xmp_texte("Xmp.dc.title"));
        // Asserted because begin() is dereferenced on the next line.
        ASSERT_EQ(r.iptc.count(), 2u);
        EXPECT_EQ(r.iptc.begin()->toString(), "facade");
        EXPECT_EQ(r.commentaire, "Rue des Arts");
        EXPECT_EQ(r.icc, c.icc);
        EXPECT_EQ(icc_par_libjpeg(sortie), c.icc) << taille_icc;

        // The pixels are the encoder's, untouched.
        const test::jpeg_relu a = test::relire_jpeg(nu), b = test::relire_jpeg(sortie);
        // Adding the blocks must not encode the picture again, which would lose quality: both
        // streams decode to the same bytes.
        EXPECT_EQ(a.rgb, b.rgb);
        EXPECT_EQ(b.largeur, 40);
    }
}

TEST(EcrireMetadonnees, RienAEcrireMemesOctets) {
    const auto nu = test::encoder_jpeg(test::motif(40, 24, 2));
    metadonnees_photo m;
    m.orientation = 6;  // an orientation alone writes nothing, nor a profile (the encoder's)
    m.focale_mm = 4.2;
    m.icc = test::profil_icc(300);
    std::vector<std::string> notes;
    // With no EXIF, XMP, IPTC or comment to write, the stream comes back byte for byte, even
    // though fields derived from them, such as the focal length, are set.
    EXPECT_EQ(ecrire_metadonnees(nu, m, 40, 24, notes), nu);
    EXPECT_TRUE(notes.empty());
}

TEST(EcrireMetadonnees, BlocImpossibleLaisseLesAutres) {
    // An XMP packet too large for a JPEG segment is left out with a note;
    // the other blocks go in.
    test::champs_photo c;
    c.orientation = 6;
    c.commentaire = "reste";
    c.icc = test::profil_icc(200);
    const auto entree = test::avec_metadonnees(test::encoder_jpeg(test::motif(16, 16)), c);
    metadonnees_photo m = lire_metadonnees(entree.data(), entree.size());
    ASSERT_TRUE(m.notes.empty());
    std::string xmp = test::paquet_xmp(6);
    // A JPEG segment cannot exceed 65 535 bytes, its length being a 16-bit number. The filler goes
    // inside an existing text, so that the packet is refused for its size and not for its syntax.
    // The searched text must be in the packet: insert throws if find returns npos.
    xmp.insert(xmp.find("Façade est"), std::string(70000, 'x'));
    m.xmp = xmp;

    std::vector<std::string> notes;
    const auto sortie = ecrire_metadonnees(encoder_jpeg(test::motif(16, 16), false, {}, c.icc), m, 16, 16, notes);
    const test::relues r = test::relire_metadonnees(sortie);
    EXPECT_EQ(r.exif_texte("Exif.Image.Orientation"), "1");
    EXPECT_EQ(r.exif_texte("Exif.Image.Model"), test::modele_photo);
    // The refused block is absent altogether, not cut short, while EXIF, comment and profile are
    // all in place.
    EXPECT_TRUE(r.xmp.empty());
    EXPECT_EQ(r.commentaire, "reste");
    EXPECT_EQ(r.icc, c.icc);
    EXPECT_NO_THROW(test::relire_jpeg(sortie));
    ASSERT_EQ(notes.size(), 1u);
    // rfind with position 0 looks only at the start of the string, so 0 means that the note begins
    // with this text. The reason given in the parentheses is left unchecked.
    EXPECT_EQ(notes[0].rfind("Métadonnées : XMP non écrit (", 0), 0u) << notes[0];
}

}  // namespace
