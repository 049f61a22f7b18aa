#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/lot.h"
#include "cli/options.h"
#include "raster/jeu_images.h"
#include "shell/chaine.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"

using namespace tavrin;
namespace fs = std::filesystem;

namespace {

struct resultat {
    int statut = -1;
    std::string sortie;
    std::string erreurs;
};

resultat executer(const std::vector<std::string>& arguments, bool progression = false) {
    std::ostringstream sortie, erreurs;
    resultat r;
    r.statut = cli::executer(arguments, sortie, erreurs, ',', progression);
    r.sortie = sortie.str();
    r.erreurs = erreurs.str();
    return r;
}

using test::lire;

std::vector<std::string> lignes(const std::string& texte) {
    std::vector<std::string> l;
    std::istringstream in(texte);
    for (std::string s; std::getline(in, s);) l.push_back(s);
    return l;
}

std::set<std::string> noms(const fs::path& dossier) {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(dossier)) n.insert(e.path().filename().string());
    return n;
}

// Three different small photos (one progressive, one greyscale), and a
// corners frame that suits them all.
class Lot : public testing::Test {
protected:
    test::dossier_temp d;
    std::vector<std::string> photos;
    std::string sortie;
    void SetUp() override {
        fs::create_directory(d / "entrees");
        photos = {test::ecrire_jpeg(d, "entrees/a.jpg", test::motif(320, 240, 1)),
                  test::ecrire_jpeg(d, "entrees/b.jpg", test::motif(300, 260, 2), {.progressif = true}),
                  test::ecrire_jpeg(d, "entrees/c d.jpg", test::motif(280, 200, 3), {.espace = test::espace_jpeg::gris})};
        sortie = d / "sortie";
    }
    // The bytes tavrin-redresser writes for one photo alone with those options.
    std::string seule(const std::vector<std::string>& options, const std::string& entree) {
        std::vector<std::string> a = options;
        a.push_back(entree);
        a.push_back(d / "seule.jpg");
        const resultat r = executer(a);
        EXPECT_EQ(r.statut, 0) << r.erreurs;
        return lire(d / "seule.jpg");
    }
    std::vector<std::string> lot(std::vector<std::string> options, const std::vector<std::string>& entrees) {
        options.push_back("--sortie");
        options.push_back(sortie);
        options.insert(options.end(), entrees.begin(), entrees.end());
        return options;
    }
};

const char* const coins_communs = "40,30,250,45,240,190,30,170";

}  // namespace

TEST_F(Lot, MemesOctetsQueLesPhotosSeulesQuelQueSoitLeNombreDeTaches) {
    const std::vector<std::vector<std::string>> jeux = {
        {"--coins", coins_communs},
        {"--coins", coins_communs, "--methode", "3", "--recadrer"},
        {"--coins", coins_communs, "--methode", "1"},
    };
    for (const auto& options : jeux) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::vector<std::string> attendus;
        for (const std::string& p : photos) attendus.push_back(seule(options, p));
        for (const char* taches : {"1", "2", "3"}) {
            SCOPED_TRACE(taches);
            fs::remove_all(sortie);
            std::vector<std::string> o = options;
            o.insert(o.end(), {"--taches", taches});
            const resultat r = executer(lot(o, photos));
            ASSERT_EQ(r.statut, 0) << r.erreurs;
            EXPECT_EQ(r.sortie, "");
            EXPECT_EQ(r.erreurs, "");
            EXPECT_EQ(noms(sortie), (std::set<std::string>{"a.jpg", "b.jpg", "c d.jpg"}));
            for (std::size_t i = 0; i < photos.size(); ++i)
                EXPECT_TRUE(lire((fs::path(sortie) / fs::path(photos[i]).filename()).string()) == attendus[i]) << i;
        }
    }
}

TEST_F(Lot, UnEchecNArretePasLesAutres) {
    // Bad photos among good ones: one line each, in the order of the command
    // line whatever order they end in; the others written; status 1.
    const std::string texte = d.ecrire("entrees/texte.jpg", "pas une image");
    const std::string absente = d / "entrees/absente.jpg";
    const std::string droit = test::ecrire_jpeg(d, "entrees/droit.jpg", test::motif(400, 300, 4));
    // An upright rectangle for droit.jpg alone divides by zero.
    d.ecrire("coins.txt", "droit.jpg 100,50,300,50,300,250,100,250\n");
    const std::vector<std::string> entrees = {photos[0], texte, photos[1], absente, droit, photos[2]};
    for (const char* taches : {"1", "3"}) {
        SCOPED_TRACE(taches);
        fs::remove_all(sortie);
        const resultat r =
            executer(lot({"--taches", taches, "--coins", coins_communs, "--coins-fichier", d / "coins.txt"}, entrees));
        EXPECT_EQ(r.statut, 1);
        EXPECT_EQ(lignes(r.erreurs), (std::vector<std::string>{
                                         "tavrin-redresser : " + texte + " : Erreur JPEG #52",
                                         "tavrin-redresser : " + absente + " : Impossible d'ouvrir le fichier " + absente,
                                         "tavrin-redresser : " + droit + " : Division par zéro en virgule flottante",
                                     }));
        EXPECT_EQ(noms(sortie), (std::set<std::string>{"a.jpg", "b.jpg", "c d.jpg"}));
        EXPECT_TRUE(lire(sortie + "/b.jpg") == seule({"--coins", coins_communs}, photos[1]));
    }
}

TEST_F(Lot, CoinsFichierParPhotoSinonCoinsSinonCadreIntegre) {
    // a.jpg and "c d.jpg" have their lines (a name with a blank, corners in
    // another order, comments, blank lines, a CRLF line end, a photo that
    // is not in the batch); b.jpg takes --coins.
    d.ecrire("coins.txt",
             "# coins relevés sur le banc\n"
             "\n"
             "a.jpg 30,20,300,30,290,225,20,210\n"
             "  c d.jpg\t\t260,150,10,180,20,10,250,20\r\n"
             "absente.jpg 1,2,3,4,5,6,7,8\n");
    const resultat r = executer(lot({"--coins-fichier", d / "coins.txt", "--coins", coins_communs}, photos));
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_TRUE(lire(sortie + "/a.jpg") == seule({"--coins", "30,20,300,30,290,225,20,210"}, photos[0]));
    EXPECT_TRUE(lire(sortie + "/b.jpg") == seule({"--coins", coins_communs}, photos[1]));
    EXPECT_TRUE(lire(sortie + "/c d.jpg") == seule({"--coins", "20,10,250,20,260,150,10,180"}, photos[2]));

    // Without --coins a photo not listed takes the built-in frame; the
    // single mode reads the file too.
    const std::string grande = test::ecrire_jpeg(d, "entrees/grande.jpg", test::motif(640, 480, 5));
    fs::remove_all(sortie);
    ASSERT_EQ(executer(lot({"--coins-fichier", d / "coins.txt"}, {photos[0], grande})).statut, 0);
    EXPECT_TRUE(lire(sortie + "/grande.jpg") == seule({}, grande));
    EXPECT_TRUE(lire(sortie + "/a.jpg") == seule({"--coins-fichier", d / "coins.txt"}, photos[0]));
    EXPECT_TRUE(lire(sortie + "/a.jpg") == seule({"--coins", "30,20,300,30,290,225,20,210"}, photos[0]));
}

TEST_F(Lot, FichierDeCoinsCommeLEcriventLesEditeurs) {
    // A byte-order mark at the start: the first line's photo still takes
    // its corners, in a batch and alone.
    const std::string f = d / "coins.txt";
    d.ecrire("coins.txt", "\xEF\xBB\xBF" "a.jpg 30,20,300,30,290,225,20,210\n");
    const std::string attendu = seule({"--coins", "30,20,300,30,290,225,20,210"}, photos[0]);
    resultat r = executer(lot({"--coins-fichier", f}, {photos[0]}));
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.erreurs, "");
    EXPECT_TRUE(lire(sortie + "/a.jpg") == attendu);
    r = executer({"--coins-fichier", f, photos[0], d / "s.jpg"});
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.erreurs, "");
    EXPECT_TRUE(lire(d / "s.jpg") == attendu);

    // A line naming no photo of the batch, or a photo alone that the file
    // does not name: a warning, the work done as before.
    d.ecrire("coins.txt", "a.jpg 30,20,300,30,290,225,20,210\nA.JPG 1,2,3,4,5,6,7,8\n");
    fs::remove_all(sortie);
    r = executer(lot({"--coins-fichier", f}, {photos[0], photos[1]}));
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.erreurs, "tavrin-redresser : attention : " + f + ", ligne 2 : aucune photo du lot ne s'appelle A.JPG\n");
    EXPECT_TRUE(lire(sortie + "/a.jpg") == attendu);
    r = executer({"--coins-fichier", f, photos[1], d / "s.jpg"});
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.erreurs, "tavrin-redresser : attention : " + f + " ne donne pas de coins pour b.jpg : cadre intégré\n");

    // Malformed lines are quoted cut short, their control bytes shown.
    struct cas {
        const char* nom;
        std::string ligne;
        std::string cite;
    };
    const cas table[] = {
        {"15 Mio sur une ligne", "a.jpg " + std::string(15u << 20, 'x'), "« a.jpg " + std::string(74, 'x') + "… »"},
        {"octet nul", std::string("a.jpg\0 1,2", 10), "« a.jpg\\x00 1,2 » n'est pas de la forme NOM"},
        {"tabulation et échappement", "é\t\x1B[31m 1", "« é\\x09\\x1B[31m 1 »"},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        d.ecrire("coins.txt", t.ligne + "\n");
        r = executer(lot({"--coins-fichier", f}, photos));
        EXPECT_EQ(r.statut, 2);
        EXPECT_LT(r.erreurs.size(), 400u);
        EXPECT_NE(r.erreurs.find(t.cite), std::string::npos) << r.erreurs;
    }
}

TEST_F(Lot, LignesDeCommandeRefuseesAvantToutEcrit) {
    struct cas {
        const char* nom;
        std::string coins;  // content of the corners file, when given
        std::vector<std::string> arguments;
        std::string extrait;  // of the one-line message
    };
    fs::create_directory(d / "autre");
    const std::string double_a = d.ecrire("autre/a.jpg", lire(photos[0]));
    const std::string f = d / "coins.txt";
    const cas table[] = {
        {"sans entrée", "", {"--sortie", sortie}, "il faut au moins un fichier d'entrée avec --sortie"},
        {"--sortie vide", "", {"--sortie=", photos[0]}, "--sortie attend un dossier"},
        {"--sortie sans valeur", "", {photos[0], "--sortie"}, "l'option --sortie demande une valeur"},
        {"--taches 0", "", lot({"--taches", "0"}, photos), "--taches attend un nombre entre 1 et 256, pas « 0 »"},
        {"--taches 257", "", lot({"--taches=257"}, photos), "--taches attend un nombre entre 1 et 256, pas « 257 »"},
        {"--taches x", "", lot({"--taches", "2x"}, photos), "--taches attend un nombre entre 1 et 256, pas « 2x »"},
        {"--taches sans lot", "", {"--taches", "2", photos[0], d / "s.jpg"}, "l'option --taches ne sert qu'en lot"},
        {"même nom deux fois", "", lot({}, {photos[0], photos[1], double_a}),
         "deux photos donneraient le même fichier de sortie : " + photos[0] + " et " + double_a},
        {"sortie sur une entrée", "", {"--sortie", d / "entrees", photos[0]},
         "la sortie " + photos[0] + " remplacerait une photo d'entrée"},
        {"fichier de coins absent", "", lot({"--coins-fichier", d / "absent.txt"}, photos),
         "impossible de lire le fichier de coins " + (d / "absent.txt")},
        {"fichier de coins dossier", "", lot({"--coins-fichier", d / "entrees"}, photos),
         "impossible de lire le fichier de coins " + (d / "entrees")},
        {"coins incomplets", "a.jpg 1,2,3,4\n", lot({"--coins-fichier", f}, photos),
         f + ", ligne 1 : « a.jpg 1,2,3,4 » n'est pas de la forme NOM X1,Y1,X2,Y2,X3,Y3,X4,Y4"},
        {"nom sans coins", "# c\n\na.jpg\n", lot({"--coins-fichier", f}, photos),
         f + ", ligne 3 : « a.jpg » n'est pas de la forme NOM"},
        {"coins sans nom", "  1,2,3,4,5,6,7,8\n", lot({"--coins-fichier", f}, photos), f + ", ligne 1 : "},
        {"coins avec blancs", "a.jpg 1,2,3,4, 5,6,7,8\n", lot({"--coins-fichier", f}, photos), f + ", ligne 1 : "},
        {"photo deux fois", "a.jpg 1,2,3,4,5,6,7,8\nb.jpg 1,2,3,4,5,6,7,8\na.jpg 1,2,3,4,5,6,7,9\n",
         lot({"--coins-fichier", f}, photos), f + ", ligne 3 : a.jpg a déjà ses coins"},
        {"fichier de coins en mode simple", "x\n", {"--coins-fichier", f, photos[0], d / "s.jpg"},
         f + ", ligne 1 : « x » n'est pas de la forme"},
    };
    const std::string avant = lire(photos[0]);
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        fs::remove(f);
        if (!t.coins.empty()) d.ecrire("coins.txt", t.coins);
        const resultat r = executer(t.arguments);
        EXPECT_EQ(r.statut, 2);
        EXPECT_EQ(r.sortie, "");
        ASSERT_EQ(lignes(r.erreurs).size(), 1u) << r.erreurs;
        EXPECT_EQ(r.erreurs.rfind("tavrin-redresser : ", 0), 0u) << r.erreurs;
        EXPECT_NE(r.erreurs.find(t.extrait), std::string::npos) << r.erreurs;
        EXPECT_NE(r.erreurs.find("(voir --help)"), std::string::npos) << r.erreurs;
        EXPECT_FALSE(fs::exists(sortie));
        EXPECT_FALSE(fs::exists(d / "s.jpg"));
    }
    EXPECT_TRUE(lire(photos[0]) == avant);
    EXPECT_EQ(noms(d / "entrees"), (std::set<std::string>{"a.jpg", "b.jpg", "c d.jpg"}));
}

TEST_F(Lot, DossierDeSortieCreeAuBesoin) {
    sortie = d / "sortie/plus/loin";
    ASSERT_EQ(executer(lot({"--coins", coins_communs}, photos)).statut, 0);
    EXPECT_EQ(noms(sortie).size(), 3u);

    // A file where the folder should be: nothing can be written.
    sortie = d.ecrire("fichier", "x");
    const resultat r = executer(lot({}, photos));
    EXPECT_EQ(r.statut, 1);
    EXPECT_EQ(r.erreurs, "tavrin-redresser : Impossible de créer le dossier " + sortie +
                             " : un fichier de ce nom existe et n'est pas un dossier\n");
    // Below that file, and under a folder without write permission (as
    // root, permissions do not stop anything): each with its cause.
    struct cas {
        std::string dossier;
        const char* cause;
    };
    fs::create_directory(d / "ferme");
    fs::permissions(d / "ferme", fs::perms::owner_read | fs::perms::owner_exec);
    std::vector<cas> table = {{sortie + "/dessous", "un élément du chemin n'est pas un dossier"}};
    if (::geteuid() != 0) table.push_back({d / "ferme/sortie", "permission refusée"});
    for (const cas& t : table) {
        SCOPED_TRACE(t.dossier);
        sortie = t.dossier;
        const resultat rc = executer(lot({}, photos));
        EXPECT_EQ(rc.statut, 1);
        EXPECT_EQ(rc.erreurs, "tavrin-redresser : Impossible de créer le dossier " + sortie + " : " + t.cause + "\n");
    }
    fs::permissions(d / "ferme", fs::perms::owner_all);

    // An existing output is replaced whole.
    sortie = d / "sortie";
    d.ecrire("sortie/b.jpg", "ancien contenu");
    ASSERT_EQ(executer(lot({"--coins", coins_communs}, photos)).statut, 0);
    EXPECT_TRUE(lire(sortie + "/b.jpg") == seule({"--coins", coins_communs}, photos[1]));
}

TEST_F(Lot, JournalParPhotoDansLOrdreDeLaLigneDeCommande) {
    std::vector<std::string> attendu;
    for (const std::string& p : photos) {
        const resultat r = executer({"--journal", "--coins", coins_communs, p, d / "s.jpg"});
        for (const std::string& l : lignes(r.erreurs)) attendu.push_back(p + " : " + l);
    }
    ASSERT_GT(attendu.size(), 6u);
    const resultat r = executer(lot({"--journal", "--taches", "3", "--coins", coins_communs}, photos));
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(lignes(r.erreurs), attendu);
}

TEST_F(Lot, MemoireBorneLesPhotosEnCours) {
    // Each photo's pictures need octets_par_pixel_flux bytes a pixel on the
    // streaming path of the default method and method 2, more for methods 1
    // and 3, which hold work rasters, and for method 4, whose result may be
    // larger than the picture (octets_par_pixel_jeu off that path): with
    // memory for one of them at a time only one runs, whatever --taches
    // says; with plenty, up to --taches.
    EXPECT_EQ(cli::memoire_photo(photos[0]), 320u * 240u * octets_par_pixel_jeu + fs::file_size(photos[0]));
    struct methode {
        const char* numero;
        std::uint64_t octets_par_pixel;
    };
    for (const methode m : {methode{"0", octets_par_pixel_flux}, methode{"2", octets_par_pixel_flux},
                            methode{"3", octets_par_pixel_methode13},
                            methode{"4", octets_par_pixel_proportions}}) {
        SCOPED_TRACE(std::string("méthode ") + m.numero);
        const std::uint64_t une = cli::memoire_photo(photos[0], m.octets_par_pixel);
        EXPECT_EQ(une, 320u * 240u * m.octets_par_pixel + fs::file_size(photos[0]));
        struct cas {
            std::uint64_t memoire;
            int plus_au_plus;
        };
        for (const cas& t : {cas{une + une / 2, 1}, cas{std::uint64_t{1} << 40, 3}}) {
            SCOPED_TRACE(t.memoire);
            fs::remove_all(sortie);
            std::atomic<int> plus{0};
            cli::environnement_lot env;
            env.processeurs = 3;
            env.memoire = t.memoire;
            env.debut_photo = [&](int n) { plus = std::max(plus.load(), n); };
            cli::options o = cli::analyser_arguments(
                lot({"--methode", m.numero, "--coins", coins_communs, "--taches", "3"}, photos));
            std::ostringstream erreurs;
            EXPECT_EQ(cli::executer_lot(o, erreurs, '.', false, env), 0) << erreurs.str();
            EXPECT_GE(plus.load(), 1);
            EXPECT_LE(plus.load(), t.plus_au_plus);
            for (std::size_t i = 0; i < photos.size(); ++i)
                EXPECT_TRUE(lire((fs::path(sortie) / fs::path(photos[i]).filename()).string()) ==
                            seule({"--methode", m.numero, "--coins", coins_communs}, photos[i]));
        }
    }
    // A photo larger than all the memory still runs, alone: its load then
    // refuses it with its own message.
    fs::remove_all(sortie);
    cli::environnement_lot env;
    env.memoire = 1;
    cli::options o = cli::analyser_arguments(lot({"--coins", coins_communs, "--taches", "2"}, photos));
    std::ostringstream erreurs;
    EXPECT_EQ(cli::executer_lot(o, erreurs, '.', false, env), 0) << erreurs.str();
}

TEST(LotMemoirePhoto, DepuisLEnTeteMemeLoinDansLeFichier) {
    test::dossier_temp d;
    // Comment segments before the frame header push it past the first
    // quarter megabyte.
    std::vector<std::uint8_t> jpeg = test::encoder_jpeg(test::motif(64, 48));
    std::vector<std::uint8_t> commentaires;
    for (int k = 0; k < 6; ++k) {
        const std::uint16_t longueur = 60000;
        commentaires.insert(commentaires.end(), {0xFF, 0xFE, std::uint8_t(longueur >> 8), std::uint8_t(longueur & 0xFF)});
        commentaires.insert(commentaires.end(), longueur - 2, 'x');
    }
    jpeg.insert(jpeg.begin() + 2, commentaires.begin(), commentaires.end());
    const std::string loin = d.ecrire("loin.jpg", jpeg);
    EXPECT_EQ(cli::memoire_photo(loin), 64u * 48u * octets_par_pixel_jeu + jpeg.size());

    const std::string texte = d.ecrire("texte.jpg", "pas une image");
    ASSERT_EQ(::mkfifo((d / "tube.jpg").c_str(), 0600), 0);
    for (const std::string& rien : {texte, d / "absente.jpg", d.chemin().string(), d / "tube.jpg"}) {
        SCOPED_TRACE(rien);
        EXPECT_EQ(cli::memoire_photo(rien), 0u);  // and returns at once, even for a pipe
    }
}

TEST_F(Lot, UneLigneDeProgressionPourToutLeLot) {
    // On a terminal: "Lot : N/3 photos, P %" redrawn in place, both
    // figures never going back, ending at 3/3 and 100 %, erased at the end
    // and before a failure's line, which starts a line of its own.
    const std::string texte = d.ecrire("entrees/texte.jpg", "pas une image");
    const resultat r = executer(lot({"--taches", "2", "--coins", coins_communs}, {photos[0], texte, photos[1], photos[2]}), true);
    EXPECT_EQ(r.statut, 1);
    const std::string echec = "tavrin-redresser : " + texte + " : Erreur JPEG #52\n";
    const std::size_t p_echec = r.erreurs.find(echec);
    ASSERT_NE(p_echec, std::string::npos) << r.erreurs;
    // What remains once the failure line is taken out is the progress line
    // alone: redraws and erasures.
    const std::string avant = r.erreurs.substr(0, p_echec);
    ASSERT_FALSE(avant.empty());
    EXPECT_EQ(avant.back(), '\r');  // erased before the failure line
    const std::string tout = avant + r.erreurs.substr(p_echec + echec.size());
    EXPECT_EQ(tout.find('\n'), std::string::npos);
    int finies = -1, pourcent = -1;
    std::size_t n = 0;
    for (std::size_t p = 0; (p = tout.find("\rLot : ", p)) != std::string::npos; ++p) {
        int f = 0, total = 0, c = 0;
        ASSERT_EQ(std::sscanf(tout.c_str() + p, "\rLot : %d/%d photos, %d %%", &f, &total, &c), 3);
        EXPECT_EQ(total, 4);
        EXPECT_GE(f, finies);
        EXPECT_GE(c, pourcent);
        finies = f, pourcent = c;
        ++n;
    }
    EXPECT_GT(n, 3u);
    EXPECT_EQ(finies, 4);
    EXPECT_EQ(pourcent, 100);
    const std::string derniere = "Lot : 4/4 photos, 100 %";
    const std::string efface = derniere + "\r" + std::string(derniere.size(), ' ') + "\r";
    ASSERT_GE(tout.size(), efface.size());
    EXPECT_EQ(tout.substr(tout.size() - efface.size()), efface);
    EXPECT_EQ(noms(sortie).size(), 3u);
}
