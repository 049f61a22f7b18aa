// tavrin-redresser with frames found in the photos: --trouver-cadre alone
// and in a batch, --lister-cadres and its listing read back by
// --coins-fichier, photos turned by their EXIF orientation.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cadres.h"
#include "cli/options.h"
#include "raster/orientation.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"
#include "support/metadonnees_test.h"
#include "support/scenes_detection.h"

using namespace tavrin;
namespace fs = std::filesystem;

namespace {

// What one run of the tool leaves behind. statut starts at -1 so that a result never filled in is
// not taken for a run that ended well.
struct resultat {
    int statut = -1;
    std::string sortie;
    std::string erreurs;
};

// Runs the command line in the test's own process, with string streams in place of the standard
// and error outputs. The ',' is the decimal separator, which is why the confidence is looked for
// as "0," further down.
resultat executer(const std::vector<std::string>& arguments) {
    std::ostringstream sortie, erreurs;
    resultat r;
    r.statut = cli::executer(arguments, sortie, erreurs, ',');
    r.sortie = sortie.str();
    r.erreurs = erreurs.str();
    return r;
}

// Cuts a text at its newlines, which are dropped. A final newline adds no empty line, and an empty
// text gives an empty list, so callers must know there is a line before they index it.
std::vector<std::string> lignes(const std::string& texte) {
    std::vector<std::string> l;
    std::istringstream in(texte);
    for (std::string s; std::getline(in, s);) l.push_back(s);
    return l;
}

// A small photo of a sheet (800 x 600) and its exact corners.
test::scene_detection petite_scene(test::fond_scene fond, double roulis, std::uint32_t graine) {
    test::scene_detection s;
    s.vue.larg = 800;
    s.vue.haut = 600;
    s.vue.inclinaison = 20;
    s.vue.roulis = roulis;
    s.vue.remplissage = 0.7;
    s.fond = fond;
    s.graine = graine;
    return s;
}

std::string ecrire_scene(const test::dossier_temp& d, const std::string& nom, const test::scene_detection& s) {
    return test::ecrire_jpeg(d, nom, test::photo_scene(s).rendre());
}

// Three photos of sheets and one of a façade, no sheet in it.
class Cadres : public testing::Test {
protected:
    // The order matters: the tests take photos[2] as the one without a sheet, and 0, 1 and 3 as
    // those whose frame is found.
    void SetUp() override {
        photos = {ecrire_scene(entrees, "a.jpg", petite_scene(test::fond_scene::sombre, 5, 1)),
                  ecrire_scene(entrees, "b.jpg", petite_scene(test::fond_scene::bois, -12, 2)),
                  ecrire_scene(entrees, "sans.jpg", [] {
                      test::scene_detection s = petite_scene(test::fond_scene::moyen, 0, 3);
                      s.vide = test::sans_feuille::facade;
                      return s;
                  }()),
                  ecrire_scene(entrees, "c.jpg", petite_scene(test::fond_scene::blanc, 9, 4))};
    }
    // Kept apart so that a photo written to sorties under its own name does not replace its input.
    // Each test gets a fresh fixture, hence new folders.
    test::dossier_temp entrees, sorties;
    std::vector<std::string> photos;
};

TEST_F(Cadres, LotAvecUnePhotoRefuseeEcritLesAutres) {
    std::vector<std::string> args = {"--trouver-cadre", "--methode", "4", "--sortie", sorties.chemin().string()};
    args.insert(args.end(), photos.begin(), photos.end());
    const resultat r = executer(args);
    EXPECT_EQ(r.statut, cli::sortie_echec);
    // Compares the whole error output, so the three photos that succeed must add nothing to it.
    // The reason comes from a direct search on the same file rather than from a fixed text.
    EXPECT_EQ(r.erreurs, std::string("tavrin-redresser : ") + photos[2] + " : Cadre introuvable : " +
                             cli::chercher_cadre(photos[2]).raison + "\n");
    for (const char* nom : {"a.jpg", "b.jpg", "c.jpg"}) EXPECT_TRUE(fs::exists(sorties / nom)) << nom;
    EXPECT_FALSE(fs::exists(sorties / "sans.jpg"));
}

TEST_F(Cadres, ListeReluParCoinsFichierDonneLesMemesOctets) {
    std::vector<std::string> args = {"--lister-cadres"};
    args.insert(args.end(), photos.begin(), photos.end());
    const resultat liste = executer(args);
    EXPECT_EQ(liste.statut, cli::sortie_echec);  // the façade
    const std::vector<std::string> l = lignes(liste.sortie);
    // One line per photo, the refused one included; the test stops here otherwise, since l[0] and
    // l[2] are read next.
    ASSERT_EQ(l.size(), 4u);
    // rfind from position 0 returns 0 only when the line begins with the text.
    EXPECT_EQ(l[0].rfind("a.jpg ", 0), 0u);
    EXPECT_EQ(l[2].rfind("# sans.jpg : Cadre introuvable : ", 0), 0u);
    // The listing is saved as it came, with the "#" line of the refused photo still in it, so the
    // reader must cope with that line.
    const std::string fichier = entrees.ecrire("cadres.txt", liste.sortie);

    test::dossier_temp relus, trouves;
    std::vector<std::string> a = {"--coins-fichier", fichier, "--sortie", relus.chemin().string()};
    std::vector<std::string> b = {"--trouver-cadre", "--sortie", trouves.chemin().string()};
    // Leaves out photos[2], whose refusal would make the --trouver-cadre run end in failure.
    for (int k : {0, 1, 3}) {
        a.push_back(photos[static_cast<std::size_t>(k)]);
        b.push_back(photos[static_cast<std::size_t>(k)]);
    }
    ASSERT_EQ(executer(a).statut, cli::sortie_ok);
    ASSERT_EQ(executer(b).statut, cli::sortie_ok);
    // The corners went through text on one side and not on the other; equal bytes show that the
    // listing loses nothing the straightening uses.
    for (const char* nom : {"a.jpg", "b.jpg", "c.jpg"}) EXPECT_EQ(test::lire(relus / nom), test::lire(trouves / nom)) << nom;
}

TEST_F(Cadres, UnePhotoSeuleRefuseeOuTrouveeAvecSonJournal) {
    const resultat refus = executer({"--trouver-cadre", photos[2], sorties / "x.jpg"});
    EXPECT_EQ(refus.statut, cli::sortie_echec);
    EXPECT_EQ(refus.erreurs.rfind("tavrin-redresser : " + photos[2] + " : Cadre introuvable : ", 0), 0u) << refus.erreurs;
    EXPECT_FALSE(fs::exists(sorties / "x.jpg"));

    const resultat r = executer({"--trouver-cadre", "--journal", photos[0], sorties / "a.jpg"});
    EXPECT_EQ(r.statut, cli::sortie_ok) << r.erreurs;
    const std::vector<std::string> l = lignes(r.erreurs);
    ASSERT_FALSE(l.empty());
    // The frame, then the straightening's own trace lines.
    const std::string liste = lignes(executer({"--lister-cadres", photos[0]}).sortie)[0];
    // substr(6) drops "a.jpg " (five characters and the space), leaving the corners alone to
    // compare with the trace line.
    EXPECT_EQ(l[0].rfind("cadre trouvé : " + liste.substr(6) + " (confiance ", 0), 0u) << l[0];
    EXPECT_NE(l[0].find(" (confiance 0,"), std::string::npos);
}

TEST_F(Cadres, LigneDuFichierDeCoinsPrioritaire) {
    // Corners for the photo in which the search finds no sheet: success can then only come from
    // this line being used in place of the search.
    const std::string fichier = entrees.ecrire("cadres.txt", "sans.jpg 100,110,690,95,705,500,95,480\n");
    const resultat r = executer({"--trouver-cadre", "--coins-fichier", fichier, photos[2], sorties / "s.jpg"});
    EXPECT_EQ(r.statut, cli::sortie_ok) << r.erreurs;
    EXPECT_TRUE(fs::exists(sorties / "s.jpg"));
}

TEST(CadresOptions, CommandesRefusees) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--trouver-cadre", "--coins", "1,1,9,1,9,9,1,9", "a.jpg", "b.jpg"},
          std::vector<std::string>{"--lister-cadres"}, std::vector<std::string>{"--lister-cadres", "--sortie", "d", "a.jpg"},
          std::vector<std::string>{"--trouver-cadre=1", "a.jpg", "b.jpg"}})
        EXPECT_EQ(executer(args).statut, cli::sortie_usage) << args[0];
}

// A photo stored turned, with the EXIF orientation that shows it upright:
// the corners listed are those of the upright picture.
class CadresOrientation : public testing::TestWithParam<int> {};

TEST_P(CadresOrientation, CoinsDeLImageDroite) {
    const int orientation = GetParam();
    const test::scene_detection s = petite_scene(test::fond_scene::moyen, 7, 11);
    const test::photo_scene p(s);
    const raster droite = p.rendre();
    // Stored so that the orientation turns it back: 6 (a quarter clockwise)
    // is undone by a quarter anticlockwise, which orientation 8 does.
    raster stockee;
    // The inverse pairs are 6 with 8 and 8 with 6; orientation 1 needs no turn. After a quarter
    // turn the stored picture is 600 x 800.
    if (orientation == 1) stockee = droite;
    else orienter(droite, stockee, orientation == 6 ? 8 : 6);
    test::dossier_temp d;
    test::champs_photo champs;
    champs.orientation = orientation;
    const std::string chemin = d.ecrire("o.jpg", test::avec_metadonnees(test::encoder_jpeg(stockee), champs));
    const resultat r = executer({"--lister-cadres", chemin});
    ASSERT_EQ(r.statut, cli::sortie_ok) << r.sortie << r.erreurs;
    std::array<std::int32_t, 8> c{};
    // "o.jpg " is six characters long too, so substr(6) leaves just the eight numbers to parse.
    ASSERT_TRUE(cli::lire_coins(lignes(r.sortie)[0].substr(6), c)) << r.sortie;
    std::array<double, 8> t{};
    for (std::size_t k = 0; k < 8; ++k) t[k] = c[k];
    // The diagonal is 1000 pixels, so the limit is 2 + 0.71 = 2.71 pixels. Rounding moves a corner
    // by up to half a pixel on each axis, at most √0.5 ≈ 0.707 in all.
    EXPECT_LE(test::pire_ecart(p.coins(), t), 0.002 * std::hypot(800, 600) + 0.71);  // plus the rounding
}

// The upright case, then both quarter turns, which swap width and height.
INSTANTIATE_TEST_SUITE_P(Orientations, CadresOrientation, testing::Values(1, 6, 8));

}  // namespace
