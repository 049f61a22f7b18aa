// The command line's lean paths against the usual, buffered path
// (TAVRIN_TAMPONS=1): the default method and method 2 streamed (bands warped
// into a ring, decoding, warping and encoding overlapped), methods 1 and 3
// with their work rasters held no longer than needed and their last pass
// streamed. The same status, lines on the error output, saved bytes and
// folder contents, on one thread and on two.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "raster/orientation.h"
#include "shell/methodes.h"
#include "support/cadres_degeneres.h"
#include "support/corpus.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"
#include "support/metadonnees_test.h"

using namespace tavrin;
namespace fs = std::filesystem;

namespace {

using test::lire;

// Every method of the table, as --methode takes it: a new method is
// compared on both paths with the others.
std::vector<std::string> toutes_les_methodes() {
    std::vector<std::string> n;
    for (const methode_redressement& m : methodes_redressement()) n.push_back(std::to_string(m.numero));
    return n;
}

// Sets an environment variable for the life of the object.
class variable {
public:
    variable(const char* nom, const std::string& valeur) : nom_(nom) {
        if (const char* v = std::getenv(nom)) avant_ = v, avait_ = true;
        ::setenv(nom, valeur.c_str(), 1);
    }
    ~variable() {
        if (avait_) ::setenv(nom_, avant_.c_str(), 1);
        else ::unsetenv(nom_);
    }

private:
    const char* nom_;
    std::string avant_;
    bool avait_ = false;
};

struct issue {
    int statut = -1;
    std::string erreurs;
    std::string octets;            // the target's content afterwards
    std::set<std::string> noms;    // the output folder's names afterwards
};

// One run of the tool on entree, its output "sortie.jpg" in a folder of its
// own that holds "ancien" beforehand when deja is set.
issue lancer(const test::dossier_temp& d, const std::string& dossier, std::vector<std::string> arguments,
             const std::string& entree, bool tampons, int fils, bool deja = false) {
    const variable t("TAVRIN_TAMPONS", tampons ? "1" : "0");
    const variable f("TAVRIN_THREADS", std::to_string(fils));
    const fs::path rep = d / dossier;
    fs::remove_all(rep);
    fs::create_directories(rep);
    const std::string cible = rep / "sortie.jpg";
    if (deja) std::ofstream(cible) << "ancien";
    arguments.push_back(entree);
    arguments.push_back(cible);
    std::ostringstream sortie, erreurs;
    issue r;
    r.statut = cli::executer(arguments, sortie, erreurs, '.', false);
    r.erreurs = erreurs.str();
    r.octets = lire(cible);
    for (const auto& e : fs::directory_iterator(rep)) r.noms.insert(e.path().filename().string());
    return r;
}

// Compares both paths on 1 and 2 threads; returns the buffered path's issue.
issue comparer(const test::dossier_temp& d, const std::vector<std::string>& arguments, const std::string& entree,
               bool deja = false) {
    const issue attendu = lancer(d, "tampons", arguments, entree, true, 1, deja);
    for (const int fils : {1, 2}) {
        SCOPED_TRACE(std::to_string(fils) + " fil(s)");
        const issue obtenu = lancer(d, "flux", arguments, entree, false, fils, deja);
        EXPECT_EQ(obtenu.statut, attendu.statut);
        EXPECT_EQ(obtenu.erreurs, attendu.erreurs);
        EXPECT_TRUE(obtenu.octets == attendu.octets) << "octets différents";
        EXPECT_EQ(obtenu.noms, attendu.noms);
    }
    return attendu;
}

// A frame in the picture, as a photographer would trace it.
std::string coins_realistes(std::int32_t w, std::int32_t h) {
    const double c[8] = {0.38, 0.29, 0.74, 0.33, 0.60, 0.77, 0.006, 0.66};
    std::string s;
    for (int k = 0; k < 8; ++k)
        s += (k ? "," : "") + std::to_string(static_cast<long>(std::lround(c[k] * (k % 2 ? h : w))));
    return s;
}

}  // namespace

// Pictures of sizes around the band height (16 rows) and the thread
// threshold, tiny ones (the smallest go the usual way and must say the
// same), baseline, progressive and greyscale input, 4:4:4 and 4:2:0.
struct photo_flux {
    const char* nom;
    std::int32_t w, h;
    test::options_jpeg o;
};
const photo_flux photos_flux[] = {
    {"1x1", 1, 1, {}},
    {"2x2", 2, 2, {}},
    {"3x2", 3, 2, {}},
    {"17 lignes", 40, 17, {}},
    {"hauteur non multiple de 16", 333, 251, {}},
    {"plusieurs fils", 480, 360, {}},
    {"progressive", 400, 300, {.progressif = true}},
    {"grise", 400, 300, {.espace = test::espace_jpeg::gris}},
    {"4:4:4 progressive", 350, 275, {.progressif = true, .sous_echantillonne = false}},
    {"tres large et basse", 4000, 8, {}},
    {"haute et etroite", 20, 700, {}},
};

TEST(RedresserEnFlux, MemesOctetsEtLignesQueLeCheminATampons) {
    // The default method on every picture of photos_flux.
    test::dossier_temp d;
    for (const photo_flux& c : photos_flux) {
        SCOPED_TRACE(c.nom);
        const std::string entree = test::ecrire_jpeg(d, "entree.jpg", test::motif(c.w, c.h, 3), c.o);
        comparer(d, {"--journal"}, entree);  // the built-in frame
        comparer(d, {"--journal", "--coins", coins_realistes(c.w, c.h)}, entree);
    }
}

TEST(RedresserEnFlux, PhotoTourneeEtMetadonnees) {
    // Each stored orientation (decoded whole, then turned), with EXIF, XMP,
    // a comment and a colour profile kept or left out, and the lines of the
    // metadata skipped.
    test::dossier_temp d;
    const raster droite = test::motif(168, 120, 12);
    const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        raster stockee;
        orienter(droite, stockee, inverse[o]);
        test::champs_photo champs;
        champs.orientation = o;
        champs.xmp = test::paquet_xmp(o);
        champs.commentaire = "une feuille";
        champs.icc = test::profil_icc(5000);
        champs.vignette = o == 3;
        const std::string entree = d.ecrire("entree.jpg", test::avec_metadonnees(test::encoder_jpeg(stockee), champs));
        for (const char* option : {"--journal", "--sans-metadonnees"}) {
            const issue r = comparer(d, {option, "--coins", "24,18,150,10,156,112,12,100"}, entree);
            EXPECT_EQ(r.statut, 0) << r.erreurs;
        }
    }
}

TEST(RedresserEnFlux, CadresDegeneresMemeIssueCibleIntacte) {
    // Frames that fail in the geometry, frames whose singular line crosses
    // the output (the whole-raster loop), corners far away: the same message
    // or bytes; a failure leaves the old target as it was and no other file.
    test::dossier_temp d;
    const std::string entree =
        test::ecrire_jpeg(d, "entree.jpg", test::motif(test::largeur_cadres, test::hauteur_cadres, 12));
    int echecs = 0;
    for (const test::cadre_degenere& c : test::cadres_degeneres) {
        SCOPED_TRACE(c.nom);
        std::string coins;
        for (int k = 0; k < 4; ++k) coins += (k ? "," : "") + std::to_string(c.x[k]) + "," + std::to_string(c.y[k]);
        const issue r = comparer(d, {"--journal", "--coins", coins}, entree, true);
        if (r.statut != 0) {
            ++echecs;
            EXPECT_EQ(r.octets, "ancien");
            EXPECT_EQ(r.noms, std::set<std::string>{"sortie.jpg"});
        }
    }
    EXPECT_GT(echecs, 0);
}

TEST(RedresserEnFlux, BoucleLitteraleEtFichiersRefuses) {
    test::dossier_temp d;
    const std::string entree = test::ecrire_jpeg(d, "entree.jpg", test::motif(300, 200, 5));
    {
        const variable litterale("TAVRIN_LITTERAL", "1");
        comparer(d, {"--coins", coins_realistes(300, 200)}, entree);
    }
    // Files the load refuses, an empty file, a missing one: the same message
    // and the old target untouched.
    const std::string vide = d.ecrire("vide.jpg", std::vector<std::uint8_t>{});
    const std::string faux = d.ecrire("faux.jpg", std::vector<std::uint8_t>{'n', 'o', 'n'});
    std::string tronque = lire(entree);
    tronque.resize(tronque.size() / 2);
    const std::string coupe = d.ecrire("coupe.jpg", std::vector<std::uint8_t>(tronque.begin(), tronque.end()));
    for (const std::string& f : {vide, faux, coupe, std::string(d / "absent.jpg")}) {
        SCOPED_TRACE(f);
        const issue r = comparer(d, {"--journal"}, f, true);
        if (r.statut != 0) {
            EXPECT_EQ(r.octets, "ancien");
        }
    }
}

TEST(RedresserEnFlux, FichiersDuCorpusMemeIssue) {
    // The fuzz target's seed corpus and the inputs that once made it fail
    // (truncated, corrupt, arithmetic-coded, 1 x N, too many scans, damaged
    // data the decoder mends, errors in the middle of the data): the same
    // lines, message and bytes, the old target kept on a failure.
    test::dossier_temp d;
    int echecs = 0;
    const std::vector<fs::path> fichiers = test::fichiers_du_corpus();
    for (const fs::path& f : fichiers) {
        SCOPED_TRACE(f.string());
        const issue r = comparer(d, {"--journal"}, f.string(), true);
        if (r.statut != 0) {
            ++echecs;
            EXPECT_EQ(r.octets, "ancien");
        }
    }
    EXPECT_GT(fichiers.size(), 20u);
    EXPECT_GT(echecs, 0);
}

// The corners of a frame as --coins takes them.
std::string coins_de(const std::array<std::int32_t, 8>& c) {
    std::string s;
    for (std::size_t k = 0; k < c.size(); ++k) s += (k ? "," : "") + std::to_string(c[k]);
    return s;
}

TEST(RedresserEnFlux, MethodesUnADeuxMemeIssue) {
    // Every method on every picture of photos_flux, with the built-in
    // frame, a realistic one and one tilted by about thirty degrees (the
    // passes then read far from their own rows).
    test::dossier_temp d;
    for (const photo_flux& c : photos_flux) {
        SCOPED_TRACE(c.nom);
        const std::string entree = test::ecrire_jpeg(d, "entree.jpg", test::motif(c.w, c.h, 7), c.o);
        const std::int32_t w = c.w, h = c.h;
        const std::array<std::int32_t, 8> penche = {w * 3 / 10, h / 20,      w * 19 / 20, h * 7 / 20,
                                                    w * 7 / 10, h * 19 / 20, w / 20,      h * 13 / 20};
        for (const std::string& methode : toutes_les_methodes()) {
            SCOPED_TRACE("méthode " + methode);
            comparer(d, {"--journal", "--methode", methode}, entree);  // the built-in frame
            comparer(d, {"--journal", "--methode", methode, "--coins", coins_realistes(w, h)}, entree);
            comparer(d, {"--methode", methode, "--coins", coins_de(penche)}, entree);
        }
    }
}

TEST(RedresserEnFlux, MethodesUnADeuxCadresQuiEchouentCibleIntacte) {
    // Frames that fail in the geometry or in a pass, frames whose method 2
    // (or method 1's second pass) divides by zero at a pixel (the bands stop
    // and the pass runs again on the whole raster, which fails in its
    // order), corners far away, on a picture of one band and one of three:
    // the same message or bytes; a failure leaves the old target as it was
    // and no other file.
    struct photo {
        std::int32_t w, h;
        std::vector<std::array<std::int32_t, 8>> poles;   // method 2 fails at a pixel
        std::vector<std::array<std::int32_t, 8>> poles1;  // method 1's second pass fails at a pixel
    };
    const photo photos[] = {
        {20,
         15,
         {{16, 9, 3, -1, 5, -3, 3, 12}, {6, 17, -1, 1, -2, 2, -1, 10}, {20, 14, 21, 12, -2, 7, 21, -3}},
         {{18, -3, 15, 15, 16, -2, 15, 0}, {10, 15, 12, 8, 5, 12, 11, 9}, {-3, 12, 2, -2, 7, 7, 1, -3}}},
        {48,
         40,
         {{17, 8, 45, -1, 17, 28, 12, 21},
          {25, 24, 29, 33, 40, 33, 24, 24},
          {15, 11, 5, -2, 15, 34, 20, 28},
          {41, 6, 35, 18, 11, 24, 35, 3}},
         {}},
        {384, 320, {{56, 192, 144, 320, 216, 64, 144, 96}}, {}},  // two threads
        {test::largeur_cadres, test::hauteur_cadres, {}, {}},
    };
    test::dossier_temp d;
    int echecs[4] = {};
    for (const photo& p : photos) {
        SCOPED_TRACE(std::to_string(p.w) + "x" + std::to_string(p.h));
        const std::string entree = test::ecrire_jpeg(d, "entree.jpg", test::motif(p.w, p.h, 12));
        std::vector<std::string> cadres, cadres1;
        for (const auto& c : p.poles) cadres.push_back(coins_de(c));
        for (const auto& c : p.poles1) cadres1.push_back(coins_de(c));
        if (p.poles.empty() && p.poles1.empty()) {
            for (const test::cadre_degenere& c : test::cadres_degeneres) {
                std::string s;
                for (int k = 0; k < 4; ++k) s += (k ? "," : "") + std::to_string(c.x[k]) + "," + std::to_string(c.y[k]);
                cadres.push_back(s);
            }
        }
        cadres.insert(cadres.end(), cadres1.begin(), cadres1.end());
        for (const std::string& coins : cadres) {
            SCOPED_TRACE(coins);
            const bool pole2 = std::find(cadres1.begin(), cadres1.end(), coins) == cadres1.end() && !p.poles.empty();
            const bool pole1 = std::find(cadres1.begin(), cadres1.end(), coins) != cadres1.end();
            for (const int methode : {1, 2, 3}) {
                SCOPED_TRACE(methode);
                const issue r =
                    comparer(d, {"--journal", "--methode", std::to_string(methode), "--coins", coins}, entree, true);
                if (r.statut != 0) {
                    ++echecs[methode];
                    EXPECT_EQ(r.octets, "ancien");
                    EXPECT_EQ(r.noms, std::set<std::string>{"sortie.jpg"});
                }
                if ((pole2 && methode == 2) || (pole1 && methode == 1)) {
                    EXPECT_EQ(r.statut, 1);
                    EXPECT_NE(r.erreurs.find("Division par zéro"), std::string::npos) << r.erreurs;
                }
            }
        }
    }
    for (const int methode : {1, 2, 3}) EXPECT_GT(echecs[methode], 0) << methode;

    // The frames of method 2 on a file whose decoding fails once its last
    // row is read (a second start-of-frame marker in the middle of the coded
    // data): on two threads the bands may stop at the pole before the
    // decoding ends (how far it got varies from run to run, hence a few
    // runs), and the decoding's error still comes first.
    std::vector<std::uint8_t> abime = test::encoder_jpeg(test::motif(384, 320, 12));
    const test::balayage b = test::balayages(abime).front();
    std::size_t sof = 0;
    while (!(abime[sof] == 0xFF && abime[sof + 1] == 0xC0)) ++sof;
    const std::vector<std::uint8_t> segment(abime.begin() + static_cast<std::ptrdiff_t>(sof),
                                            abime.begin() + static_cast<std::ptrdiff_t>(sof + 2 + abime[sof + 2] * 256 +
                                                                                        abime[sof + 3]));
    abime.insert(abime.begin() + static_cast<std::ptrdiff_t>((b.debut + b.fin) / 2), segment.begin(), segment.end());
    const std::string entree = d.ecrire("abime.jpg", abime);
    for (int fois = 0; fois < 4; ++fois) {
        const issue r =
            comparer(d, {"--journal", "--methode", "2", "--coins", coins_de(photos[2].poles[0])}, entree, true);
        EXPECT_EQ(r.statut, 1);
        EXPECT_NE(r.erreurs.find("Erreur JPEG"), std::string::npos) << r.erreurs;
        EXPECT_EQ(r.octets, "ancien");
    }
    // Every method on that file, with corners the frame closing refuses,
    // with a frame that fails in the geometry (before the first pass, which
    // may read the picture as it is decoded) and with one that does not: the
    // decoding's error, and no trace line.
    for (const char* coins :
         {"80,60,80,60,80,60,80,60", "20,10,120,10,140,110,40,110", "100,40,300,50,330,290,60,280"}) {
        for (const char* methode : {"0", "1", "2", "3", "4"}) {
            SCOPED_TRACE(std::string(coins) + " méthode " + methode);
            const issue r = comparer(d, {"--journal", "--methode", methode, "--coins", coins}, entree, true);
            EXPECT_EQ(r.statut, 1);
            EXPECT_EQ(r.erreurs.rfind("tavrin-redresser : Erreur JPEG", 0), 0u) << r.erreurs;
            EXPECT_EQ(r.octets, "ancien");
        }
    }
    // Method 4 from a frame in the top rows: the rectangle alone never reads
    // the bottom of the picture, whose decoding still gives its error; on a
    // truncated file, which the decoder mends, the damaged-file line and the
    // same bytes.
    // The picture is tall, so that the rectangle's few bands are done long
    // before the decoding reaches the fault.
    std::vector<std::uint8_t> haute = test::encoder_jpeg(test::motif(384, 2400, 12));
    std::vector<std::uint8_t> tronque = haute;
    tronque.resize(tronque.size() * 3 / 5);
    const std::string coupe = d.ecrire("coupe.jpg", tronque);
    const test::balayage bh = test::balayages(haute).front();
    haute.insert(haute.begin() + static_cast<std::ptrdiff_t>((bh.debut + bh.fin) / 2), segment.begin(),
                 segment.end());
    const std::string abimee = d.ecrire("haute-abimee.jpg", haute);
    for (const std::string& f : {abimee, coupe}) {
        for (const bool recadrer : {true, false}) {
            SCOPED_TRACE(f + (recadrer ? " --recadrer" : ""));
            // A rectangle large enough to be warped on two threads.
            std::vector<std::string> options = {"--journal", "--methode", "4", "--coins", "20,10,370,12,368,60,22,58"};
            if (recadrer) options.insert(options.end(), {"--recadrer", "--rapport", "1"});
            const issue r = comparer(d, options, f, true);
            if (f == abimee) {
                EXPECT_EQ(r.statut, 1);
                EXPECT_EQ(r.erreurs.rfind("tavrin-redresser : Erreur JPEG", 0), 0u) << r.erreurs;
                EXPECT_EQ(r.octets, "ancien");
            } else {
                EXPECT_EQ(r.statut, 0) << r.erreurs;
                EXPECT_NE(r.erreurs.find("endommag"), std::string::npos) << r.erreurs;
            }
        }
    }
}

TEST(RedresserEnFlux, MethodesUnADeuxPhotoTourneeLitteraleEtFichiersAbimes) {
    // A turned photo with its metadata (decoded whole, then turned), the
    // literal loops (the whole-raster passes), files the decoder mends or
    // refuses part-way (methods 1 to 4): the same lines, message and bytes.
    test::dossier_temp d;
    const raster droite = test::motif(168, 120, 12);
    const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
    for (const int o : {3, 6}) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        raster stockee;
        orienter(droite, stockee, inverse[o]);
        test::champs_photo champs;
        champs.orientation = o;
        champs.commentaire = "une feuille";
        champs.icc = test::profil_icc(3000);
        const std::string entree = d.ecrire("entree.jpg", test::avec_metadonnees(test::encoder_jpeg(stockee), champs));
        for (const std::string& methode : toutes_les_methodes()) {
            SCOPED_TRACE(methode);
            const issue r = comparer(d, {"--journal", "--methode", methode, "--coins", "24,18,150,10,156,112,12,100"},
                                     entree);
            EXPECT_EQ(r.statut, 0) << r.erreurs;
            // A frame whose steps fail (a parallelogram: a division by
            // zero, but for method 4, which takes it as a rectangle seen
            // square on): the frame's lines, then the message, as the usual
            // path gives them.
            const issue e = comparer(d, {"--journal", "--methode", methode, "--coins", "20,10,120,10,140,110,40,110"},
                                     entree, true);
            if (e.statut != 0) {
                EXPECT_NE(e.erreurs.find("xp[1]:=20"), std::string::npos) << e.erreurs;
            }
        }
    }
    const std::string entree = test::ecrire_jpeg(d, "entree.jpg", test::motif(300, 200, 5));
    {
        const variable litterale("TAVRIN_LITTERAL", "1");
        for (const std::string& methode : toutes_les_methodes()) comparer(d, {"--methode", methode, "--journal"}, entree);
    }
    const std::vector<fs::path> fichiers = test::fichiers_du_corpus();
    for (const fs::path& f : fichiers) {
        SCOPED_TRACE(f.string());
        for (const std::string& methode : toutes_les_methodes()) {
            SCOPED_TRACE(methode);
            const issue r = comparer(d, {"--journal", "--methode", methode}, f.string(), true);
            if (r.statut != 0) {
                EXPECT_EQ(r.octets, "ancien");
            }
        }
    }
    EXPECT_GT(fichiers.size(), 20u);
}

TEST(RedresserEnFlux, RecadrageEnFluxMemeIssue) {
    // --recadrer with the default method and method 2: the cut made from the
    // rows as they stream (rows and columns of the result picked by the
    // nearest-pixel rule, white outside it), or, for a cut larger than the
    // picture, empty, of one row, or refused, by the whole-raster path: the
    // same lines, message and bytes, the old target kept on a failure.
    struct cas {
        const char* nom;
        std::int32_t w, h;
        test::options_jpeg o;
    };
    const cas table[] = {
        {"2x2", 2, 2, {}},
        {"17 lignes", 40, 17, {}},
        {"hauteur non multiple de 16", 333, 251, {}},
        {"plusieurs fils", 480, 360, {}},
        {"progressive", 400, 300, {.progressif = true}},
        {"grise", 200, 150, {.espace = test::espace_jpeg::gris}},
    };
    test::dossier_temp d;
    for (const cas& c : table) {
        SCOPED_TRACE(c.nom);
        const std::string entree = test::ecrire_jpeg(d, "entree.jpg", test::motif(c.w, c.h, 9), c.o);
        const std::int32_t w = c.w, h = c.h;
        // A frame reaching the picture's edges: method 2's rectangle then
        // lies partly outside the result.
        const std::array<std::int32_t, 8> bord = {0, h / 8, w - 1, 0, w * 9 / 10, h - 1, w / 10, h * 7 / 8};
        for (const char* methode : {"0", "2"}) {
            SCOPED_TRACE(std::string("méthode ") + methode);
            comparer(d, {"--journal", "--recadrer", "--methode", methode}, entree, true);
            comparer(d, {"--journal", "--recadrer", "--methode", methode, "--coins", coins_realistes(w, h)}, entree,
                     true);
            comparer(d, {"--journal", "--recadrer", "--methode", methode, "--coins", coins_de(bord)}, entree, true);
        }
    }
    // A turned photo with its metadata (the cut's size goes into them).
    {
        raster stockee;
        orienter(test::motif(168, 120, 12), stockee, 8);
        test::champs_photo champs;
        champs.orientation = 6;
        champs.xmp = test::paquet_xmp(6);
        champs.icc = test::profil_icc(2000);
        const std::string tournee =
            d.ecrire("tournee.jpg", test::avec_metadonnees(test::encoder_jpeg(stockee), champs));
        for (const char* methode : {"0", "2"}) {
            SCOPED_TRACE(std::string("tournee, méthode ") + methode);
            const issue r = comparer(d,
                                     {"--journal", "--recadrer", "--methode", methode, "--coins",
                                      "24,18,150,10,156,112,12,100"},
                                     tournee);
            EXPECT_EQ(r.statut, 0) << r.erreurs;
        }
    }
    // Frames that fail, that give an empty cut or one far larger than the
    // picture, and method 2's frames that fail at a pixel.
    const std::string entree =
        test::ecrire_jpeg(d, "cadres.jpg", test::motif(test::largeur_cadres, test::hauteur_cadres, 12));
    int echecs = 0;
    for (const test::cadre_degenere& c : test::cadres_degeneres) {
        SCOPED_TRACE(c.nom);
        std::string coins;
        for (int k = 0; k < 4; ++k) coins += (k ? "," : "") + std::to_string(c.x[k]) + "," + std::to_string(c.y[k]);
        for (const char* methode : {"0", "2"}) {
            SCOPED_TRACE(methode);
            const issue r =
                comparer(d, {"--journal", "--recadrer", "--methode", methode, "--coins", coins}, entree, true);
            if (r.statut != 0) {
                ++echecs;
                EXPECT_EQ(r.octets, "ancien");
                EXPECT_EQ(r.noms, std::set<std::string>{"sortie.jpg"});
            }
        }
    }
    EXPECT_GT(echecs, 0);
    const std::string petite = test::ecrire_jpeg(d, "petite.jpg", test::motif(48, 40, 12));
    for (const std::array<std::int32_t, 8>& c : {std::array<std::int32_t, 8>{17, 8, 45, -1, 17, 28, 12, 21},
                                                 std::array<std::int32_t, 8>{41, 6, 35, 18, 11, 24, 35, 3}}) {
        const issue r =
            comparer(d, {"--journal", "--recadrer", "--methode", "2", "--coins", coins_de(c)}, petite, true);
        EXPECT_EQ(r.statut, 1);
    }
}

TEST(RedresserEnFlux, ProportionsReellesMemeIssue) {
    // Method 4 without display copy, travail2 or Image2's copy: whole
    // picture or rectangle alone, ratio given or estimated, focal length from
    // the file's EXIF, a turned photo, tiny and grey pictures, frames it
    // refuses: the same status, lines and bytes as the usual path.
    test::dossier_temp d;
    struct photo {
        const char* nom;
        std::int32_t w, h;
        test::options_jpeg o;
        int orientation;  // 0: no metadata
    };
    const photo photos[] = {
        {"sequentielle", 400, 300, {}, 0},
        {"progressive", 333, 251, {.progressif = true}, 0},
        {"grise", 200, 150, {.espace = test::espace_jpeg::gris}, 0},
        {"2x2", 2, 2, {}, 0},
        {"tournee avec focale", 300, 200, {}, 6},
    };
    for (const photo& p : photos) {
        SCOPED_TRACE(p.nom);
        std::vector<std::uint8_t> octets = test::encoder_jpeg(test::motif(p.w, p.h, 4), p.o);
        if (p.orientation) {
            test::champs_photo champs;
            champs.orientation = p.orientation;
            champs.plan_focal = true;
            octets = test::avec_metadonnees(octets, champs);
        }
        const std::string entree = d.ecrire("entree.jpg", octets);
        const bool couchee = p.orientation >= 5;
        const std::string coins = coins_realistes(couchee ? p.h : p.w, couchee ? p.w : p.h);
        // The whole picture as the frame: with a narrow ratio the rectangle
        // is taller than the picture, with a wide one as wide as it.
        const std::int32_t l = (couchee ? p.h : p.w) - 1, h = (couchee ? p.w : p.h) - 1;
        const std::string tout = "0,0," + std::to_string(l) + ",0," + std::to_string(l) + "," + std::to_string(h) +
                                 ",0," + std::to_string(h);
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"--methode", "4", "--journal", "--coins", coins},
              std::vector<std::string>{"--methode", "4", "--recadrer", "--journal", "--coins", coins},
              std::vector<std::string>{"--methode", "4", "--rapport", "0.7071", "--coins", coins},
              std::vector<std::string>{"--methode", "4", "--recadrer", "--focale", "35", "--journal"},
              // Rectangles wider or taller than the picture itself.
              std::vector<std::string>{"--methode", "4", "--recadrer", "--rapport", "4", "--coins", tout},
              std::vector<std::string>{"--methode", "4", "--recadrer", "--rapport", "0.2", "--coins", tout}})
            comparer(d, options, entree, true);
    }
    const std::string entree =
        test::ecrire_jpeg(d, "cadres.jpg", test::motif(test::largeur_cadres, test::hauteur_cadres, 12));
    for (const test::cadre_degenere& c : test::cadres_degeneres) {
        SCOPED_TRACE(c.nom);
        std::string coins;
        for (int k = 0; k < 4; ++k) coins += (k ? "," : "") + std::to_string(c.x[k]) + "," + std::to_string(c.y[k]);
        const issue r = comparer(d, {"--methode", "4", "--journal", "--coins", coins}, entree, true);
        if (r.statut != 0) {
            EXPECT_EQ(r.octets, "ancien");
        }
    }
}

TEST(RedresserEnFlux, ProgrammeDemandeMoinsDeMemoire) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "le sanitizer réserve plus d'espace d'adressage que la limite";
#else
    // A 4000 x 4000 photo under ulimit -v 300000 (307 MB): the streaming
    // path of the default method and of method 2 asks for 12 bytes a pixel
    // (192 MB), method 4's for 16 (256 MB), and runs; method 1 with a crop,
    // which holds its work rasters and the cut, asks for 24 (384 MB) and
    // refuses the picture at its header.
    test::dossier_temp d;
    const std::string entree = test::ecrire_jpeg(d, "grande.jpg", test::motif(4000, 4000, 2));
    const std::string programme = std::string(TAVRIN_BINAIRES) + "/tavrin-redresser";
    struct cas {
        const char* methode;
        int statut;
        std::string erreurs;
    };
    for (const cas& c : {cas{"0", 0, ""}, cas{"2", 0, ""}, cas{"4", 0, ""},
                         cas{"1 --recadrer", 1,
                             "tavrin-redresser : Image trop grande pour la mémoire disponible : 4000 × 4000 pixels\n"}}) {
        SCOPED_TRACE(c.methode);
        const std::string sortie = d / "sortie.jpg", erreurs = d / "erreurs.txt";
        const std::string commande = "ulimit -v 300000 && exec '" + programme + "' --methode " + c.methode + " '" +
                                     entree + "' '" + sortie + "' 2>'" + erreurs + "'";
        const int etat = std::system(("sh -c \"" + commande + "\"").c_str());
        ASSERT_TRUE(WIFEXITED(etat));
        EXPECT_EQ(WEXITSTATUS(etat), c.statut);
        EXPECT_EQ(lire(erreurs), c.erreurs);
        EXPECT_EQ(fs::exists(sortie), c.statut == 0);
        fs::remove(sortie);
    }
#endif
}
