#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "raster/jeu_images.h"
#include "raster/orientation.h"
#include "support/decodage_jpeg.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"
#include "support/metadonnees_test.h"

using namespace tavrin;

namespace {

struct resultat {
    int statut = -1;
    std::string erreurs;
};

resultat executer(const std::vector<std::string>& arguments) {
    std::ostringstream sortie, erreurs;
    resultat r;
    r.statut = cli::executer(arguments, sortie, erreurs, '.');
    r.erreurs = erreurs.str();
    return r;
}

std::vector<std::uint8_t> lire(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Mean difference of the samples of two decoded pictures of one size.
double ecart_moyen(const test::jpeg_relu& a, const test::jpeg_relu& b) {
    double somme = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) somme += std::abs(int{a.rgb[i]} - int{b.rgb[i]});
    return somme / static_cast<double>(a.rgb.size());
}

// The stored picture a camera writes with tag o for the upright picture.
raster stockee_pour(const raster& droite, int o) {
    const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
    raster s;
    orienter(droite, s, inverse[o]);
    return s;
}

const char* const coins_droits = "24,18,150,10,156,112,12,100";

TEST(RedresserMetadonnees, PhotoTourneeRedresseeDroite) {
    // The same upright picture stored in each of the eight ways: the corners
    // are given in the upright picture, and every result matches the one of
    // the upright file, saved upright with orientation 1.
    test::dossier_temp d;
    const raster droite = test::motif(168, 120, 12);
    const test::options_jpeg o444{.sous_echantillonne = false};
    const std::string ref = d.ecrire("droite.jpg", test::encoder_jpeg(droite, o444));
    ASSERT_EQ(executer({"--coins", coins_droits, ref, d / "ref.jpg"}).statut, 0);
    const test::jpeg_relu attendu = test::relire_jpeg(lire(d / "ref.jpg"));
    for (int o = 1; o <= 8; ++o) {
        test::champs_photo c;
        c.orientation = o;
        c.xmp = test::paquet_xmp(o);
        const std::string e = d.ecrire("o" + std::to_string(o) + ".jpg",
                                       test::avec_metadonnees(test::encoder_jpeg(stockee_pour(droite, o), o444), c));
        const std::string s = d / ("s" + std::to_string(o) + ".jpg");
        const resultat r = executer({"--coins", coins_droits, "--journal", e, s});
        ASSERT_EQ(r.statut, 0) << r.erreurs;
        EXPECT_EQ(r.erreurs.find("Métadonnées"), std::string::npos) << r.erreurs;
        const std::vector<std::uint8_t> sortie = lire(s);
        const test::jpeg_relu obtenu = test::relire_jpeg(sortie);
        ASSERT_EQ(obtenu.largeur, attendu.largeur) << o;
        ASSERT_EQ(obtenu.hauteur, attendu.hauteur) << o;
        EXPECT_LT(ecart_moyen(obtenu, attendu), 2.0) << "orientation " << o;

        const test::relues m = test::relire_metadonnees(sortie);
        EXPECT_EQ(m.exif_texte("Exif.Image.Orientation"), "1");
        EXPECT_EQ(m.xmp_texte("Xmp.tiff.Orientation"), "1");
        EXPECT_EQ(m.exif_texte("Exif.Photo.PixelXDimension"), std::to_string(attendu.largeur));
        EXPECT_EQ(m.exif_texte("Exif.Photo.PixelYDimension"), std::to_string(attendu.hauteur));

        // Loaded again, the saved file is not turned a second time.
        jeu_images j;
        charger_donnees(j, sortie, std::uint64_t{1} << 30);
        EXPECT_EQ(j.image_jpeg.metadonnees.orientation, 1);
        preparer_images(j);
        EXPECT_EQ(j.larg_img, attendu.largeur);
    }
}

TEST(RedresserMetadonnees, RepriseOuSansMetadonnees) {
    test::dossier_temp d;
    const auto nu = test::encoder_jpeg(test::motif(200, 150, 13));
    test::champs_photo c;
    c.orientation = 1;
    c.plan_focal = true;
    c.vignette = true;
    c.xmp = test::paquet_xmp(1);
    c.iptc = true;
    c.commentaire = "Façade, rue des Arts";
    c.icc = test::profil_icc(3144);
    const auto riche = test::avec_metadonnees(nu, c, test::encoder_jpeg(test::motif(16, 12)));
    const std::string e_nu = d.ecrire("nu.jpg", nu), e_riche = d.ecrire("riche.jpg", riche);

    const char* coins = "20,15,180,10,190,140,10,130";
    ASSERT_EQ(executer({"--coins", coins, e_nu, d / "nu_s.jpg"}).statut, 0);
    ASSERT_EQ(executer({"--coins", coins, e_riche, d / "riche_s.jpg"}).statut, 0);
    ASSERT_EQ(executer({"--coins", coins, "--sans-metadonnees", e_riche, d / "sans_s.jpg"}).statut, 0);
    const auto s_nu = lire(d / "nu_s.jpg"), s_riche = lire(d / "riche_s.jpg"), s_sans = lire(d / "sans_s.jpg");

    // Without metadata the file is exactly what a file without any gives.
    EXPECT_EQ(s_sans, s_nu);
    const test::relues sans = test::relire_metadonnees(s_sans);
    EXPECT_TRUE(sans.exif.empty());
    EXPECT_TRUE(sans.xmp.empty());
    EXPECT_TRUE(sans.iptc.empty());
    EXPECT_TRUE(sans.commentaire.empty());
    EXPECT_TRUE(sans.icc.empty());

    // With them: the same pixels, and what the camera wrote.
    EXPECT_EQ(test::relire_jpeg(s_riche).rgb, test::relire_jpeg(s_nu).rgb);
    const test::relues avant = test::relire_metadonnees(riche), apres = test::relire_metadonnees(s_riche);
    for (const char* cle : {"Exif.Photo.DateTimeOriginal", "Exif.Image.Make", "Exif.Image.Model",
                            "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", "Exif.GPSInfo.GPSLongitude",
                            "Exif.GPSInfo.GPSLongitudeRef", "Exif.Photo.FocalLength",
                            "Exif.Photo.FocalLengthIn35mmFilm", "Exif.Photo.FocalPlaneXResolution"}) {
        EXPECT_FALSE(avant.exif_texte(cle).empty()) << cle;
        EXPECT_EQ(apres.exif_texte(cle), avant.exif_texte(cle)) << cle;
    }
    EXPECT_EQ(apres.exif_texte("Exif.Photo.DateTimeOriginal"), test::date_photo);
    EXPECT_EQ(apres.exif_texte("Exif.Image.Orientation"), "1");
    EXPECT_FALSE(apres.vignette);
    EXPECT_EQ(apres.xmp_texte("Xmp.dc.title"), avant.xmp_texte("Xmp.dc.title"));
    ASSERT_EQ(apres.iptc.count(), 2u);
    EXPECT_EQ(apres.iptc.begin()->toString(), avant.iptc.begin()->toString());
    EXPECT_EQ((++apres.iptc.begin())->toString(), "Rue des Arts, vue de biais");
    EXPECT_EQ(apres.commentaire, c.commentaire);
    EXPECT_EQ(apres.icc, c.icc);
}

TEST(RedresserMetadonnees, ProfilSeul) {
    // A colour profile without any other metadata goes through unchanged.
    test::dossier_temp d;
    test::champs_photo c;
    c.appareil = false;
    c.icc = test::profil_icc(140000);
    const std::string e = d.ecrire("icc.jpg", test::avec_metadonnees(test::encoder_jpeg(test::motif(120, 90, 15)), c));
    ASSERT_EQ(executer({"--coins", "10,8,110,5,115,85,5,80", e, d / "s.jpg"}).statut, 0);
    const test::relues r = test::relire_metadonnees(lire(d / "s.jpg"));
    EXPECT_EQ(r.icc, c.icc);
    EXPECT_TRUE(r.exif.empty());
    EXPECT_TRUE(r.xmp.empty());
}

TEST(RedresserMetadonnees, ProfilMalFormeEcarteSansAlerte) {
    // One APP2 colour-profile segment numbered 2 of 1: the library refuses
    // the profile with a warning about the label, not about the picture.
    // No damage is reported, the picture is the one without the segment,
    // and --journal says the profile was left out, on the streamed path
    // (method 0) and on the usual one (method 1 with a crop), with or
    // without the metadata.
    test::dossier_temp d;
    const auto nu = test::encoder_jpeg(test::motif(120, 90, 16));
    std::vector<std::uint8_t> segment = {0xFF, 0xE2, 0, 16 + 40, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F',
                                         'I',  'L',  'E', 0, 2, 1};
    segment.resize(segment.size() + 40, 0x41);
    std::vector<std::uint8_t> mal(nu.begin(), nu.begin() + 2);
    mal.insert(mal.end(), segment.begin(), segment.end());
    mal.insert(mal.end(), nu.begin() + 2, nu.end());
    const std::string e_nu = d.ecrire("nu.jpg", nu), e_mal = d.ecrire("mal.jpg", mal);
    const char* coins = "10,8,110,5,115,85,5,80";
    for (const char* methode : {"0", "1"}) {
        for (const bool sans : {false, true}) {
            SCOPED_TRACE(std::string("méthode ") + methode + (sans ? ", sans métadonnées" : ""));
            std::vector<std::string> args = {"--coins", coins, "--methode", methode, "--recadrer", "--journal"};
            if (sans) args.push_back("--sans-metadonnees");
            std::vector<std::string> a_nu = args, a_mal = args;
            a_nu.insert(a_nu.end(), {e_nu, d / "s_nu.jpg"});
            a_mal.insert(a_mal.end(), {e_mal, d / "s_mal.jpg"});
            ASSERT_EQ(executer(a_nu).statut, 0);
            const resultat r = executer(a_mal);
            ASSERT_EQ(r.statut, 0) << r.erreurs;
            EXPECT_EQ(r.erreurs.find("Attention"), std::string::npos) << r.erreurs;
            EXPECT_NE(r.erreurs.find("Métadonnées : profil de couleur ICC non repris"), std::string::npos) << r.erreurs;
            EXPECT_EQ(test::relire_jpeg(lire(d / "s_mal.jpg")).rgb, test::relire_jpeg(lire(d / "s_nu.jpg")).rgb);
            EXPECT_TRUE(test::relire_metadonnees(lire(d / "s_mal.jpg")).icc.empty());
        }
    }
}

TEST(RedresserMetadonnees, AvertissementsDeLaBibliothequeCitesEnFrancais) {
    // The metadata library's own notes are English: the journal quotes them
    // in a French sentence that says whose they are.
    test::dossier_temp d;
    const resultat r = executer({"--journal", std::string(TAVRIN_DONNEES_TEST) + "/corpus/exif_boucle.jpg", d / "s.jpg"});
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_NE(r.erreurs.find("Métadonnées : avertissement de la bibliothèque exiv2 : « Photo pointer"), std::string::npos)
        << r.erreurs;
}

TEST(RedresserMetadonnees, ExifAbimeImageIntacte) {
    // A damaged EXIF block never stops the run: the picture is straightened
    // as if it had none, and --journal says what was skipped.
    test::dossier_temp d;
    const auto nu = test::encoder_jpeg(test::motif(120, 90, 14));
    const char* coins = "10,8,110,5,115,85,5,80";
    ASSERT_EQ(executer({"--coins", coins, d.ecrire("nu.jpg", nu), d / "nu_s.jpg"}).statut, 0);
    const test::jpeg_relu attendu = test::relire_jpeg(lire(d / "nu_s.jpg"));
    bool notes = false;
    for (const test::exif_abime& a : test::exifs_abimes()) {
        const std::string e = d.ecrire(std::string(a.nom) + ".jpg", test::avec_segment_exif(nu, a.tiff));
        const resultat r = executer({"--coins", coins, "--journal", e, d / "s.jpg"});
        ASSERT_EQ(r.statut, 0) << a.nom << r.erreurs;
        EXPECT_EQ(test::relire_jpeg(lire(d / "s.jpg")).rgb, attendu.rgb) << a.nom;
        notes |= r.erreurs.find("Métadonnées") != std::string::npos;
    }
    EXPECT_TRUE(notes);

    // A wrong orientation value: a note, the picture as stored.
    test::champs_photo c;
    c.orientation = 0;
    const resultat r =
        executer({"--coins", coins, "--journal", d.ecrire("o0.jpg", test::avec_metadonnees(nu, c)), d / "s.jpg"});
    ASSERT_EQ(r.statut, 0);
    EXPECT_NE(r.erreurs.find("Métadonnées : orientation EXIF « 0 » non valide"), std::string::npos) << r.erreurs;
    EXPECT_EQ(test::relire_jpeg(lire(d / "s.jpg")).rgb, attendu.rgb);
    EXPECT_EQ(test::relire_metadonnees(lire(d / "s.jpg")).exif_texte("Exif.Image.Orientation"), "1");
}

TEST(RedresserMetadonnees, OptionSansValeur) {
    test::dossier_temp d;
    const std::string e = d.ecrire("nu.jpg", test::encoder_jpeg(test::motif(40, 30)));
    const resultat r = executer({"--sans-metadonnees=oui", e, d / "s.jpg"});
    EXPECT_EQ(r.statut, cli::sortie_usage);
    EXPECT_NE(r.erreurs.find("l'option --sans-metadonnees ne prend pas de valeur"), std::string::npos) << r.erreurs;
}

TEST(RedresserMetadonnees, ProportionsReellesAvecLaFocaleDuFichier) {
    // Method 4 takes the camera's focal length from the photo's EXIF: from
    // FocalLength and the focal-plane resolution when both are there
    // (4.7 mm at 2000/7 pixels a millimetre: 1342.86 px), else from the
    // 35 mm-equivalent FocalLengthIn35mmFilm (26 mm); --focale overrides it.
    test::dossier_temp d;
    const std::vector<std::uint8_t> photo = test::encoder_jpeg(test::motif(168, 120, 12));
    struct cas {
        const char* nom;
        bool appareil, plan_focal;
        std::vector<std::string> options;
        std::string debut, fin;  // of the focal length's trace line
    };
    const cas table[] = {
        {"35 mm", true, false, {}, "focale=26 mm, ", " px (fichier)"},
        {"plan focal", true, true, {}, "focale=", ", 1342.86 px (fichier)"},
        {"option", true, true, {"--focale", "50"}, "focale=50 mm, ", " px (option)"},
        {"sans EXIF", false, false, {}, "focale=", ")"},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        test::champs_photo c;
        c.appareil = t.appareil;
        c.plan_focal = t.plan_focal;
        const std::string e = d.ecrire(std::string(t.nom) + ".jpg", test::avec_metadonnees(photo, c));
        std::vector<std::string> arguments = {"--methode", "4", "--coins", coins_droits, "--journal", e, d / "s.jpg"};
        arguments.insert(arguments.begin(), t.options.begin(), t.options.end());
        const resultat r = executer(arguments);
        ASSERT_EQ(r.statut, 0) << r.erreurs;
        std::istringstream lignes(r.erreurs);
        std::string ligne, focale;
        while (std::getline(lignes, ligne)) {
            if (ligne.rfind("focale=", 0) == 0) focale = ligne;
        }
        ASSERT_FALSE(focale.empty()) << r.erreurs;
        EXPECT_EQ(focale.rfind(t.debut, 0), 0u) << focale;
        ASSERT_GE(focale.size(), t.fin.size());
        EXPECT_EQ(focale.substr(focale.size() - t.fin.size()), t.fin) << focale;
        if (!t.appareil) {
            EXPECT_EQ(focale.find("(fichier)"), std::string::npos) << focale;
        }
    }
}

}  // namespace
