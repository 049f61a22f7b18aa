// The command-line tool with every format: a PNG, TIFF or lossless WebP
// holding exactly the pixels the JPEG decoder gives straightens to the
// bytes the JPEG does; outputs follow their names; metadata go from one
// format to another; a batch mixes formats.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "common/messages.h"
#include "raster/formats.h"
#include "raster/jeu_images.h"
#include "raster/jpeg.h"
#include "support/dossier_temp.h"
#include "support/fabrique_formats.h"
#include "support/fabrique_jpeg.h"
#include "support/metadonnees_test.h"

using namespace tavrin;
using namespace tavrin::test;
namespace fs = std::filesystem;

namespace {

struct resultat {
    int statut = -1;
    std::string erreurs;
};

resultat executer(const std::vector<std::string>& arguments) {
    std::ostringstream sortie, erreurs;
    resultat r;
    r.statut = cli::executer(arguments, sortie, erreurs, '.', false);
    r.erreurs = erreurs.str();
    return r;
}

std::vector<std::uint8_t> octets(const std::string& chemin) {
    const std::string s = lire(chemin);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

format_image format_du_fichier(const std::string& chemin) {
    const std::vector<std::uint8_t> v = octets(chemin);
    return reconnaitre_format(v.data(), v.size());
}

bool heic_possible() { return heif_have_encoder_for_format(heif_compression_HEVC) != 0; }

// The metadata the program reads back from a file.
metadonnees_photo relire_fichier(const std::string& chemin) {
    jeu_images j;
    charger_fichier(j, chemin);
    preparer_images(j);
    return j.image_jpeg.metadonnees;
}

std::string date_exif(const metadonnees_photo& m) {
    Exiv2::ExifData ed;
    if (m.exif.empty()) return "";
    Exiv2::ExifParser::decode(ed, m.exif.data(), static_cast<std::uint32_t>(m.exif.size()));
    const auto it = ed.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
    return it == ed.end() ? "" : it->toString();
}

}  // namespace

// The same pixels in every format give the same output bytes, for each
// method and with a crop.
TEST(FormatsOutil, MemesPixelsMemesOctetsQueLeJpeg) {
    dossier_temp d;
    const std::vector<std::uint8_t> jpeg = encoder_jpeg(motif(160, 120));
    raster pixels;
    decoder_jpeg(jpeg.data(), jpeg.size(), pixels);
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> fichiers = {
        {"photo.jpg", jpeg}, {"photo.png", ecrire_png(pixels)}, {"photo.tif", ecrire_tiff(pixels)},
        {"photo.webp", ecrire_webp(pixels)}};
    const std::vector<std::vector<std::string>> options = {
        {}, {"--recadrer"}, {"--methode", "1"}, {"--methode", "2"}, {"--methode", "3"},
        {"--methode", "4", "--focale", "28"}};
    for (const auto& opt : options) {
        std::string reference;
        for (const auto& [nom, contenu] : fichiers) {
            const std::string entree = d.ecrire(nom, contenu);
            std::vector<std::string> args = {"--sans-metadonnees", "--coins", "20,15,140,10,150,110,12,100"};
            args.insert(args.end(), opt.begin(), opt.end());
            args.push_back(entree);
            args.push_back(d / "sortie.jpg");
            const resultat r = executer(args);
            ASSERT_EQ(r.statut, 0) << nom << ": " << r.erreurs;
            const std::string s = lire(d / "sortie.jpg");
            if (reference.empty())
                reference = s;
            else
                EXPECT_TRUE(s == reference) << nom << " " << (opt.empty() ? "" : opt[0] + " " + opt.back());
        }
    }
}

// The output's name gives its format, any case; PNG and TIFF hold exactly
// the pixels a JPEG output was made from (a JPEG of them re-encoded gives
// the JPEG output's bytes).
TEST(FormatsOutil, SortieSelonLeNom) {
    dossier_temp d;
    const std::string entree = ecrire_jpeg(d, "photo.jpg", motif(96, 64));
    ASSERT_EQ(executer({"--sans-metadonnees", entree, d / "ref.jpg"}).statut, 0);
    const struct {
        const char* nom;
        format_image f;
    } cas[] = {{"a.png", format_image::png}, {"b.PNG", format_image::png},  {"c.tif", format_image::tiff},
               {"d.TIFF", format_image::tiff}, {"e.JPEG", format_image::jpeg}, {"f.dat", format_image::jpeg},
               {"g", format_image::jpeg}};
    for (const auto& c : cas) {
        const resultat r = executer({"--sans-metadonnees", entree, d / c.nom});
        ASSERT_EQ(r.statut, 0) << c.nom << r.erreurs;
        EXPECT_EQ(format_du_fichier(d / c.nom), c.f) << c.nom;
        if (c.f == format_image::jpeg) {
            EXPECT_EQ(lire(d / c.nom), lire(d / "ref.jpg")) << c.nom;
        } else {
            // Straightening the lossless output again with the identity
            // frame would resample; instead its pixels encoded as JPEG
            // give the JPEG output's bytes.
            jeu_images j;
            charger_fichier(j, d / c.nom);
            preparer_images(j);
            EXPECT_EQ(encoder_jpeg(j.image, false), octets(d / "ref.jpg")) << c.nom;
        }
    }
    // A read-only output is refused with its cause, whatever the format.
    const std::string protege = d.ecrire("protege.png", std::string("x"));
    fs::permissions(protege, fs::perms::owner_read);
    if (::access(protege.c_str(), W_OK) != 0) {
        const resultat r = executer({entree, protege});
        EXPECT_EQ(r.statut, 1);
        EXPECT_NE(r.erreurs.find(cause_lecture_seule), std::string::npos) << r.erreurs;
        EXPECT_EQ(lire(protege), "x");
    }
}

// Date, focal length and colour profile go from PNG to PNG, from TIFF to
// TIFF and from HEIC to JPEG; --sans-metadonnees writes none.
TEST(FormatsOutil, MetadonneesDUnFormatALAutre) {
    dossier_temp d;
    const raster r = motif(64, 48);
    const blocs_test b{bloc_exif_test(), paquet_xmp(1), profil_icc_valide()};
    const std::vector<std::uint8_t> tiff = tiff_avec_metadonnees(ecrire_tiff(r, {}, {{}, "", b.icc}), b.exif, "");
    struct cas_t {
        std::string entree, sortie;
        std::vector<std::uint8_t> contenu;
        bool icc;
    };
    std::vector<cas_t> cas = {{"a.png", "a-droite.png", ecrire_png(r, {}, b), true},
                              {"b.tif", "b-droite.tif", tiff, true},
                              {"e.webp", "e-droite.jpg", ecrire_webp(r, b), true}};
    if (heic_possible()) cas.push_back({"c.heic", "c-droite.jpg", ecrire_heic(r, 1, {b.exif, "", b.icc}), true});
    for (const auto& c : cas) {
        const std::string entree = d.ecrire(c.entree, c.contenu);
        const resultat res = executer({"--journal", entree, d / c.sortie});
        ASSERT_EQ(res.statut, 0) << c.entree << res.erreurs;
        const metadonnees_photo m = relire_fichier(d / c.sortie);
        EXPECT_EQ(date_exif(m), date_photo) << c.sortie;
        EXPECT_DOUBLE_EQ(m.focale_mm, 4.7) << c.sortie;
        EXPECT_DOUBLE_EQ(m.focale_35mm, 26) << c.sortie;
        if (c.icc) {
            EXPECT_EQ(m.icc, b.icc) << c.sortie;
        }
        EXPECT_EQ(res.erreurs.find("Métadonnées"), std::string::npos) << res.erreurs;

        ASSERT_EQ(executer({"--sans-metadonnees", entree, d / c.sortie}).statut, 0);
        const metadonnees_photo rien = relire_fichier(d / c.sortie);
        EXPECT_TRUE(rien.exif.empty() && rien.icc.empty() && rien.xmp.empty()) << c.sortie;
    }
}

// A colour profile the PNG format refuses (here not a real profile, which
// a JPEG carries as it is) is left out of a PNG with a note, kept in a JPEG.
TEST(FormatsOutil, ProfilRefuseParPngSignale) {
    dossier_temp d;
    champs_photo c;
    c.icc = profil_icc(300);
    const std::string entree = d.ecrire("photo.jpg", avec_metadonnees(encoder_jpeg(motif(64, 48)), c));
    const resultat png = executer({"--journal", entree, d / "s.png"});
    ASSERT_EQ(png.statut, 0) << png.erreurs;
    EXPECT_NE(png.erreurs.find("Métadonnées : profil de couleur ICC non écrit (refusé par le format PNG)"),
              std::string::npos)
        << png.erreurs;
    EXPECT_TRUE(relire_fichier(d / "s.png").icc.empty());
    EXPECT_EQ(date_exif(relire_fichier(d / "s.png")), date_photo);
    const resultat jpeg = executer({"--journal", entree, d / "s.jpg"});
    ASSERT_EQ(jpeg.statut, 0);
    EXPECT_EQ(jpeg.erreurs.find("profil de couleur"), std::string::npos) << jpeg.erreurs;
    EXPECT_EQ(relire_fichier(d / "s.jpg").icc, c.icc);
}

// A HEIC turned by its transforms straightens upright, the output the
// upright picture's size.
TEST(FormatsOutil, HeicGardeSonOrientation) {
    if (!heic_possible()) GTEST_SKIP() << "pas d'encodeur HEVC";
    dossier_temp d;
    const std::string entree = d.ecrire("tourne.heic", ecrire_heic(motif(80, 48), 6));
    ASSERT_EQ(executer({entree, d / "droite.jpg"}).statut, 0);
    jeu_images j;
    charger_fichier(j, d / "droite.jpg");
    EXPECT_EQ(j.image_jpeg.largeur, 48);
    EXPECT_EQ(j.image_jpeg.hauteur, 80);
    EXPECT_EQ(j.image_jpeg.metadonnees.orientation, 1);
}

// Unreadable files keep their messages: a file of no known format is the
// JPEG decoder's, a truncated PNG its own; nothing is written.
TEST(FormatsOutil, FichiersIllisibles) {
    dossier_temp d;
    const std::vector<std::uint8_t> png = ecrire_png(motif(64, 48));
    const std::string tronque = d.ecrire("t.png", std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2));
    const std::string gif = d.ecrire("x.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13));
    resultat r = executer({tronque, d / "s.png"});
    EXPECT_EQ(r.statut, 1);
    EXPECT_NE(r.erreurs.find("Image PNG illisible"), std::string::npos) << r.erreurs;
    r = executer({gif, d / "s.png"});
    EXPECT_EQ(r.statut, 1);
    EXPECT_NE(r.erreurs.find(message_jpeg(code_jpeg_sans_soi)), std::string::npos) << r.erreurs;
    EXPECT_FALSE(fs::exists(d / "s.png"));
}

// A batch of mixed formats: JPEG, PNG and TIFF keep their names, WebP and
// HEIC become NAME.jpg; --format-sortie writes them all in one format; two
// inputs that would give one output are refused before anything is
// written.
TEST(FormatsOutil, LotMelange) {
    dossier_temp d;
    const raster r = motif(64, 48);
    std::vector<std::string> entrees = {ecrire_jpeg(d, "a.jpg", r), d.ecrire("b.png", ecrire_png(r)),
                                        d.ecrire("c.tiff", ecrire_tiff(r)), d.ecrire("d.webp", ecrire_webp(r))};
    std::vector<std::pair<std::string, format_image>> attendues = {{"a.jpg", format_image::jpeg},
                                                                  {"b.png", format_image::png},
                                                                  {"c.tiff", format_image::tiff},
                                                                  {"d.jpg", format_image::jpeg}};
    if (heic_possible()) {
        entrees.push_back(d.ecrire("e.HEIC", ecrire_heic(r)));
        attendues.push_back({"e.jpg", format_image::jpeg});
    }
    std::vector<std::string> args = {"--sortie", d / "droites"};
    args.insert(args.end(), entrees.begin(), entrees.end());
    resultat res = executer(args);
    ASSERT_EQ(res.statut, 0) << res.erreurs;
    for (const auto& [nom, f] : attendues) EXPECT_EQ(format_du_fichier(d / ("droites/" + nom)), f) << nom;

    for (const auto& [opt, f] : {std::pair{"png", format_image::png}, {"tif", format_image::tiff}, {"jpg", format_image::jpeg}}) {
        args = {"--format-sortie", opt, "--sortie", d / opt};
        args.insert(args.end(), entrees.begin(), entrees.end());
        res = executer(args);
        ASSERT_EQ(res.statut, 0) << res.erreurs;
        for (const auto& [nom, g] : attendues)
            EXPECT_EQ(format_du_fichier(d / (std::string(opt) + "/" + fs::path(nom).stem().string() + "." + opt)), f)
                << nom;
    }

    // d.webp and d.jpg would both give d.jpg.
    const std::string autre = ecrire_jpeg(d, "d.jpg", r);
    res = executer({"--sortie", d / "doublon", entrees[3], autre});
    EXPECT_EQ(res.statut, 2);
    EXPECT_NE(res.erreurs.find("deux photos donneraient le même fichier de sortie"), std::string::npos) << res.erreurs;
    EXPECT_FALSE(fs::exists(d / "doublon"));

    res = executer({"--format-sortie", "gif", "--sortie", d / "x", entrees[0]});
    EXPECT_EQ(res.statut, 2);
    res = executer({"--format-sortie", "png", entrees[0], d / "x.png"});
    EXPECT_EQ(res.statut, 2);
}
