#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/options.h"
#include "raster/raster.h"
#include "support/decodage_jpeg.h"
#include "support/cadres_degeneres.h"
#include "support/corpus.h"
#include "support/dossier_temp.h"
#include "support/enfant.h"
#include "support/fabrique_jpeg.h"
#include "support/formes.h"
#include "support/processus.h"

extern char** environ;

using namespace tavrin;
namespace fs = std::filesystem;

namespace {

using resultat = test::resultat_processus;

// The tool run in-process.
resultat executer(const std::vector<std::string>& arguments, char separateur = '.', bool progression = false) {
    std::ostringstream sortie, erreurs;
    resultat r;
    r.statut = cli::executer(arguments, sortie, erreurs, separateur, progression);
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

using test::executer_processus;

// The built program, run with the locale variables given (the others
// removed), its standard output and error caught in files; with
// limite_memoire, its address space is limited to that many bytes.
resultat lancer(const std::vector<std::string>& arguments, const std::string& locale,
                rlim_t limite_memoire = RLIM_INFINITY) {
    const std::string programme = std::string(TAVRIN_BINAIRES) + "/tavrin-redresser";
    std::vector<std::string> env = test::environnement_sans_locale();
    env.push_back("LC_ALL=" + locale);
    std::vector<std::string> args = arguments;
    args.insert(args.begin(), programme);
    return executer_processus(programme, std::move(args), &env, limite_memoire);
}

// The built program run by /bin/sh -c script, with "$0" the program and
// "$@" the arguments (the script ends with exec "$0" "$@"); its standard
// output and error caught in files.
resultat lancer_par_sh(const std::string& script, const std::vector<std::string>& arguments) {
    const std::string programme = std::string(TAVRIN_BINAIRES) + "/tavrin-redresser";
    std::vector<std::string> args = {"/bin/sh", "-c", script, programme};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return executer_processus("/bin/sh", std::move(args), nullptr, RLIM_INFINITY);
}

// A control group of its own for a test, with a memory limit, below the
// group this process is in (v2, or v1's memory hierarchy). Needs root and a
// writable hierarchy; otherwise pret() is false and raison() says why.
class groupe_memoire {
public:
    explicit groupe_memoire(std::uint64_t limite) {
        if (::geteuid() != 0) {
            raison_ = "il faut être root";
            return;
        }
        const std::string self = lire("/proc/self/cgroup");
        std::istringstream in(self);
        std::string v1, v2;
        for (std::string ligne; std::getline(in, ligne);) {
            if (ligne.rfind("0::", 0) == 0) v2 = ligne.substr(3);
            const auto a = ligne.find(':'), b = ligne.find(':', a + 1);
            if (b != std::string::npos && ligne.substr(a + 1, b - a - 1) == "memory") v1 = ligne.substr(b + 1);
        }
        // Whichever hierarchy has the memory controller here.
        std::string fichier_limite;
        if (!v1.empty() && fs::exists("/sys/fs/cgroup/memory" + v1 + "/memory.limit_in_bytes")) {
            dossier_ = "/sys/fs/cgroup/memory" + v1;
            fichier_limite = "memory.limit_in_bytes";
        } else if (!v2.empty() && lire("/sys/fs/cgroup" + v2 + "/cgroup.subtree_control").find("memory") != std::string::npos) {
            dossier_ = "/sys/fs/cgroup" + v2;
            fichier_limite = "memory.max";
        } else {
            raison_ = "pas de contrôleur mémoire délégué ici";
            return;
        }
        dossier_ += "/tavrin-test-" + std::to_string(::getpid());
        if (::mkdir(dossier_.c_str(), 0755) != 0) {
            raison_ = "création du groupe impossible : " + dossier_ + " : " + std::strerror(errno);
            dossier_.clear();
            return;
        }
        std::ofstream(dossier_ + "/" + fichier_limite) << limite;
        if (std::stoull("0" + lire(dossier_ + "/" + fichier_limite)) != limite) {
            raison_ = "limite refusée";
            return;
        }
        pret_ = true;
    }
    ~groupe_memoire() {
        if (!dossier_.empty()) ::rmdir(dossier_.c_str());
    }
    groupe_memoire(const groupe_memoire&) = delete;
    groupe_memoire& operator=(const groupe_memoire&) = delete;
    bool pret() const { return pret_; }
    const std::string& raison() const { return raison_; }
    // Where a process writes its id to enter the group.
    std::string procs() const { return dossier_ + "/cgroup.procs"; }

private:
    std::string dossier_, raison_;
    bool pret_ = false;
};

bool locale_disponible(const char* nom) {
    const std::string avant = std::setlocale(LC_ALL, nullptr);
    const bool ok = std::setlocale(LC_ALL, nom) != nullptr;
    std::setlocale(LC_ALL, avant.c_str());
    return ok;
}

const std::vector<std::string> lignes_cadre_initial = {
    "xp[1]:=246; yp[1]:=138; ", "xp[2]:=476; yp[2]:=159; ", "xp[3]:=383; yp[3]:=370; ",
    "xp[4]:=4; yp[4]:=316; ", "centre : 294,219",
};

// A 640 x 480 JPEG and a temporary directory for the outputs.
class Redresser : public testing::Test {
protected:
    test::dossier_temp d;
    std::string entree;
    void SetUp() override { entree = test::ecrire_jpeg(d, "photo.jpg", test::motif(640, 480)); }
};

}  // namespace

TEST_F(Redresser, LignesDeCommandeIncorrectes) {
    struct cas {
        std::vector<std::string> arguments;
        const char* extrait;  // part of the one-line message
    };
    const std::string s = d / "s.jpg";
    const cas table[] = {
        {{}, "il faut un fichier d'entrée et un fichier de sortie"},
        {{entree}, "il faut un fichier d'entrée et un fichier de sortie"},
        {{entree, s, "trois.jpg"}, "trop de fichiers"},
        {{"--bavard", entree, s}, "option inconnue : --bavard"},
        {{"-x", entree, s}, "option inconnue : -x"},
        {{"--methodes", "1", entree, s}, "option inconnue : --methodes"},
        {{entree, s, "--methode"}, "l'option --methode demande une valeur (0, 1, 2, 3 ou 4)"},
        {{"--methode", "5", entree, s}, "--methode attend 0, 1, 2, 3 ou 4, pas « 5 »"},
        {{"--methode", "-1", entree, s}, "--methode attend 0, 1, 2, 3 ou 4, pas « -1 »"},
        {{"--methode", "01", entree, s}, "--methode attend 0, 1, 2, 3 ou 4, pas « 01 »"},
        {{"--methode=", entree, s}, "--methode attend 0, 1, 2, 3 ou 4, pas «  »"},
        {{"--methode=deux", entree, s}, "--methode attend 0, 1, 2, 3 ou 4, pas « deux »"},
        {{"--methode", "4", entree, s, "--focale"}, "l'option --focale demande une valeur"},
        {{"--methode", "4", "--focale", "0", entree, s}, "--focale attend une focale en mm entre 1 et 10000, pas « 0 »"},
        {{"--methode", "4", "--focale", "35mm", entree, s}, "--focale attend une focale en mm"},
        {{"--methode", "4", "--focale=nan", entree, s}, "--focale attend une focale en mm"},
        {{"--methode", "4", "--rapport", "-0.7", entree, s}, "--rapport attend un nombre entre 0.001 et 1000, pas « -0.7 »"},
        {{"--methode", "4", "--rapport", "0,7071", entree, s}, "--rapport attend un nombre"},
        {{"--methode", "4", "--rapport=inf", entree, s}, "--rapport attend un nombre"},
        {{"--methode", "4", "--format", "A5", entree, s}, "--format attend A4, A4-paysage, lettre, lettre-paysage ou carre, pas « A5 »"},
        {{"--focale", "35", entree, s}, "--focale, --rapport et --format ne valent que pour --methode 4"},
        {{"--methode", "2", "--format", "A4", entree, s}, "ne valent que pour --methode 4"},
        {{"--methode", "4", "--rapport", "1.5", "--format", "A4", entree, s},
         "--rapport et --format se contredisent : un seul des deux"},
        {{"--methode", "4", "--format=carre", "--rapport=2", entree, s}, "--rapport et --format se contredisent"},
        {{"--recadrer=oui", entree, s}, "l'option --recadrer ne prend pas de valeur"},
        {{entree, s, "--coins"}, "l'option --coins demande une valeur"},
        {{"--journal=oui", entree, s}, "l'option --journal ne prend pas de valeur"},
        {{"--coins", "1,2,3", entree, s}, "--coins attend huit entiers"},
        {{"--coins", "1,2,3,4,5,6,7,8,9", entree, s}, "--coins attend huit entiers"},
        {{"--coins", "1,2,3,4,5,6,7,x", entree, s}, "--coins attend huit entiers"},
        {{"--coins", "1,2,3,4,5,6,7,", entree, s}, "--coins attend huit entiers"},
        {{"--coins", "1,,2,3,4,5,6,7", entree, s}, "--coins attend huit entiers"},
        {{"--coins", "1, 2,3,4,5,6,7,8", entree, s}, "--coins attend huit entiers"},
        {{"--coins", "1.5,2,3,4,5,6,7,8", entree, s}, "--coins attend huit entiers"},
        {{"--coins", "+1,2,3,4,5,6,7,8", entree, s}, "--coins attend huit entiers"},
        {{"--coins", "2147483648,2,3,4,5,6,7,8", entree, s}, "--coins attend huit entiers"},
        {{"--coins=", entree, s}, "--coins attend huit entiers"},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(testing::PrintToString(t.arguments));
        const resultat r = executer(t.arguments);
        EXPECT_EQ(r.statut, 2);
        EXPECT_EQ(r.sortie, "");
        ASSERT_EQ(lignes(r.erreurs).size(), 1u) << r.erreurs;
        EXPECT_EQ(r.erreurs.rfind("tavrin-redresser : ", 0), 0u) << r.erreurs;
        EXPECT_NE(r.erreurs.find(t.extrait), std::string::npos) << r.erreurs;
    }
    EXPECT_FALSE(fs::exists(s));
}

TEST_F(Redresser, Aide) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {entree, "--help", "--bavard"}, {"-h"}}) {
        const resultat r = executer(arguments);
        EXPECT_EQ(r.statut, 0);
        EXPECT_EQ(r.sortie.rfind("Usage : tavrin-redresser [--coins X1,Y1,X2,Y2,X3,Y3,X4,Y4] "
                                 "[--methode 0|1|2|3|4] [--recadrer]\n"
                                 "                        [--focale MM] [--rapport R | --format NOM] [--journal]\n"
                                 "                        ENTREE.jpg SORTIE.jpg\n",
                                 0),
                  0u);
        EXPECT_NE(r.sortie.find("  --methode N "), std::string::npos);
        EXPECT_NE(r.sortie.find("  --recadrer "), std::string::npos);
        for (const char* option : {"  --focale MM ", "  --rapport R ", "  --format NOM "})
            EXPECT_NE(r.sortie.find(option), std::string::npos) << option;
        EXPECT_EQ(r.erreurs, "");
    }
}

TEST_F(Redresser, EchecsDuProgramme) {
    const std::string s = d / "s.jpg";
    const std::string texte = d.ecrire("texte.jpg", "ceci n'est pas une image");
    const std::string absent = d / "absent.jpg";
    const std::string balayages = d.ecrire(
        "balayages.jpg", test::repeter_dernier_balayage(test::encoder_jpeg(test::motif(640, 480), {.progressif = true}), 1000));
    const std::string bombe = d.ecrire(
        "bombe.jpg", test::changer_dimensions(test::encoder_jpeg(test::motif(16, 16), {.arithmetique = true}), 16384, 16384));
    struct cas {
        const char* nom;
        std::vector<std::string> arguments;
        std::string message;
    };
    const cas table[] = {
        {"entrée absente", {absent, s}, "Impossible d'ouvrir le fichier " + absent},
        {"entrée qui n'est pas un JPEG", {texte, s}, "Erreur JPEG #52"},
        {"rectangle droit", {"--coins", "100,50,300,50,300,250,100,250", entree, s},
         "Division par zéro en virgule flottante"},
        // Two equal opposite corners: the corner ordering meets 0/0.
        {"coins confondus", {"--coins", "10,10,200,20,10,10,20,200", entree, s},
         "Opération en virgule flottante incorrecte"},
        // A progressive file of 1,000 scans is refused, not decoded for minutes.
        {"trop de balayages", {balayages, s}, "Fichier JPEG refusé : plus de 100 balayages"},
        // Far too few bytes for the picture the header announces.
        {"données trop courtes", {bombe, s},
         "Fichier JPEG refusé : " + std::to_string(fs::file_size(bombe)) +
             " octets de données pour une image de 16384 × 16384 pixels, beaucoup trop peu"},
        {"sortie impossible", {entree, d / "absent/s.jpg"},
         "Impossible de créer le fichier " + (d / "absent/s.jpg") + " : dossier inexistant"},
        {"disque plein", {entree, "/dev/full"}, "Impossible de créer le fichier /dev/full : plus de place sur le disque"},
        {"sortie sur un dossier", {entree, d.chemin().string()},
         "Impossible de créer le fichier " + d.chemin().string() + " : c'est un dossier"},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        const resultat r = executer(t.arguments);
        EXPECT_EQ(r.statut, 1);
        EXPECT_EQ(r.sortie, "");
        EXPECT_EQ(r.erreurs, "tavrin-redresser : " + t.message + "\n");
        EXPECT_FALSE(fs::exists(s));
    }
    // Nothing but the inputs is left in the directory.
    std::set<std::string> noms;
    for (const auto& e : fs::directory_iterator(d.chemin())) noms.insert(e.path().filename().string());
    EXPECT_EQ(noms, (std::set<std::string>{"photo.jpg", "texte.jpg", "balayages.jpg", "bombe.jpg"}));
}

TEST_F(Redresser, SuccesSilencieuxAvecLeCadreIntegre) {
    const std::string s = d / "droite.jpg";
    const resultat r = executer({entree, s});
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.sortie, "");
    EXPECT_EQ(r.erreurs, "");
    const test::jpeg_relu j = test::relire_jpeg([&] {
        const std::string o = lire(s);
        return std::vector<std::uint8_t>(o.begin(), o.end());
    }());
    EXPECT_EQ(j.largeur, 640);
    EXPECT_EQ(j.hauteur, 480);
    EXPECT_FALSE(j.progressif);
}

TEST_F(Redresser, FichierEndommageSignaleUneFoisPuisRedresse) {
    const auto entier = test::encoder_jpeg(test::motif(640, 480));
    const std::string coupe = d.ecrire(
        "coupe.jpg", std::vector<std::uint8_t>(entier.begin(), entier.begin() + static_cast<std::ptrdiff_t>(entier.size() / 2)));
    const std::string s = d / "s.jpg";
    const std::string avertissement = "tavrin-redresser : Attention : fichier JPEG incomplet ou endommagé";
    resultat r = executer({coupe, s});
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.sortie, "");
    EXPECT_EQ(lignes(r.erreurs), std::vector<std::string>{avertissement});
    EXPECT_EQ(test::relire_jpeg([&] {
                  const std::string o = lire(s);
                  return std::vector<std::uint8_t>(o.begin(), o.end());
              }()).largeur,
              640);
    // The warning comes before the trace lines, which are unchanged.
    r = executer({"--journal", coupe, s}, ',');
    EXPECT_EQ(r.statut, 0);
    const std::vector<std::string> l = lignes(r.erreurs);
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l.front(), avertissement);
    EXPECT_EQ(std::vector<std::string>(l.begin() + 1, l.begin() + 1 + static_cast<std::ptrdiff_t>(lignes_cadre_initial.size())),
              lignes_cadre_initial);
}

TEST_F(Redresser, JournalSurLaSortieDErreur) {
    const std::string s = d / "s.jpg";
    std::vector<std::string> attendu = lignes_cadre_initial;
    attendu.push_back("c2=1,8431528177733");
    resultat r = executer({"--journal", entree, s}, ',');
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.sortie, "");
    EXPECT_EQ(lignes(r.erreurs), attendu);

    // The corners given in another order are put in order silently: the
    // same lines.
    r = executer({entree, "--coins=383,370,4,316,246,138,476,159", s, "--journal"}, ',');
    EXPECT_EQ(lignes(r.erreurs), attendu);

    // A failure part-way: the lines written so far, then the message.
    r = executer({"--journal", "--coins", "100,50,300,50,300,250,100,250", entree, s});
    EXPECT_EQ(r.statut, 1);
    EXPECT_EQ(lignes(r.erreurs),
              (std::vector<std::string>{"xp[1]:=100; yp[1]:=50; ", "xp[2]:=300; yp[2]:=50; ", "xp[3]:=300; yp[3]:=250; ",
                                        "xp[4]:=100; yp[4]:=250; ", "centre : 200,150",
                                        "tavrin-redresser : Division par zéro en virgule flottante"}));
}

TEST_F(Redresser, LigneDeProgressionPourUnTerminal) {
    // For a terminal: "Redressement : N %" redrawn in place, N rising to
    // 100, erased at the end; the file written is the same.
    // On one thread every row is reported (on several, only the calling
    // thread's rows are).
    const std::string s1 = d / "s1.jpg", s2 = d / "s2.jpg";
    const resultat sans = executer({"--journal", entree, s1}, '.');
    ::setenv("TAVRIN_THREADS", "1", 1);
    const resultat avec = executer({"--journal", entree, s2}, '.', true);
    ::unsetenv("TAVRIN_THREADS");
    EXPECT_EQ(avec.statut, 0);
    EXPECT_EQ(lire(s1), lire(s2));
    const std::string effacement = "\r" + std::string(24, ' ') + "\r";
    const std::string journal = sans.erreurs;  // the trace lines alone
    ASSERT_GT(avec.erreurs.size(), journal.size());
    // The trace lines of the frame come before the loop, "c2=" with them;
    // the progress line follows and is erased before anything else.
    const std::string progression = avec.erreurs.substr(0, avec.erreurs.size() - journal.size());
    EXPECT_EQ(avec.erreurs.substr(progression.size()), journal);
    ASSERT_GE(progression.size(), effacement.size());
    EXPECT_EQ(progression.substr(progression.size() - effacement.size()), effacement);
    int precedent = -1;
    std::size_t n = 0;
    for (std::size_t p = 0; (p = progression.find("\rRedressement : ", p)) != std::string::npos; ++p) {
        const int pourcent = std::atoi(progression.c_str() + p + 16);
        EXPECT_GT(pourcent, precedent);
        precedent = pourcent;
        ++n;
    }
    EXPECT_EQ(precedent, 100);
    EXPECT_EQ(n, 101u);  // 0 % to 100 %, each once

    // A failure before the loop: no progress line, the message alone.
    const resultat echec = executer({"--coins", "100,50,300,50,300,250,100,250", entree, s1}, '.', true);
    EXPECT_EQ(echec.erreurs, "tavrin-redresser : Division par zéro en virgule flottante\n");
}

// TAVRIN_JEU limits the instruction sets, for measuring what a processor
// without them gets: the program then runs the narrower kernels, and every
// method writes the same bytes.
TEST_F(Redresser, JeuxDInstructionsLimitesParLEnvironnement) {
    for (const char* methode : {"0", "1", "3", "4"}) {
        SCOPED_TRACE(std::string("méthode ") + methode);
        const std::string attendu = d / "attendu.jpg";
        ASSERT_EQ(lancer({"--methode", methode, entree, attendu}, "C.UTF-8").statut, 0);
        for (const char* jeu : {"avx2", "sse2"}) {
            SCOPED_TRACE(jeu);
            const std::string obtenu = d / (std::string(jeu) + ".jpg");
            ::setenv("TAVRIN_JEU", jeu, 1);
            const resultat r = lancer({"--methode", methode, entree, obtenu}, "C.UTF-8");
            ::unsetenv("TAVRIN_JEU");
            EXPECT_EQ(r.statut, 0);
            EXPECT_EQ(r.erreurs, "");
            EXPECT_EQ(lire(obtenu), lire(attendu));
        }
    }
}

TEST_F(Redresser, CoinsDansNImporteQuelOrdre) {
    // The frame's corners as listed from each corner, in both directions:
    // every listing gives the same picture, byte for byte.
    const int coins[4][2] = {{246, 138}, {476, 159}, {383, 370}, {4, 316}};
    std::string reference;
    for (int depart = 0; depart < 4; ++depart)
        for (int sens : {1, -1}) {
            std::string liste;
            for (int k = 0; k < 4; ++k) {
                const int i = ((depart + sens * k) % 4 + 4) % 4;
                liste += (k ? "," : "") + std::to_string(coins[i][0]) + "," + std::to_string(coins[i][1]);
            }
            SCOPED_TRACE(liste);
            const std::string s = d / ("s" + std::to_string(depart) + std::to_string(sens + 1) + ".jpg");
            const resultat r = executer({"--coins", liste, entree, s});
            ASSERT_EQ(r.statut, 0) << r.erreurs;
            const std::string octets = lire(s);
            if (reference.empty()) reference = octets;
            EXPECT_TRUE(octets == reference);
        }
    // And the same as the built-in frame.
    executer({entree, d / "integre.jpg"});
    EXPECT_TRUE(lire(d / "integre.jpg") == reference);
}

TEST_F(Redresser, QuadrilatereDevientUnRectangleDroit) {
    // A dark quadrilateral on white, 800 x 600, corners given from the
    // bottom-right, anticlockwise.
    const int q[4][2] = {{150, 90}, {700, 140}, {660, 520}, {110, 430}};
    raster image = test::uni(800, 600, 0xFFFFFF);
    for (std::int32_t y = 0; y < 600; ++y)
        for (std::int32_t x = 0; x < 800; ++x) {
            int pos = 0;
            for (int k = 0; k < 4; ++k) {
                const auto* a = q[k];
                const auto* b = q[(k + 1) % 4];
                pos += (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) >= 0;
            }
            if (pos == 4) std::memset(image.ligne(y) + 4 * x, 0, 3);
        }
    const std::string e = test::ecrire_jpeg(d, "quad.jpg", image, {.qualite = 100});
    const std::string s = d / "droit.jpg";
    const resultat r = executer({"--coins", "660,520,700,140,150,90,110,430", e, s});
    ASSERT_EQ(r.statut, 0) << r.erreurs;
    const std::string o = lire(s);
    const test::jpeg_relu j = test::relire_jpeg(std::vector<std::uint8_t>(o.begin(), o.end()));
    auto sombre = [&](int x, int y) { return j.pixel(x, y)[1] < 128; };
    // Runs of dark pixels through the centre, along each row and column of
    // the shape: all of the same length where the shape is an upright
    // rectangle (up to a pixel of JPEG ringing and the drawn staircases).
    auto run = [&](int x, int y, int dx, int dy) {
        int n = 0;
        while (x >= 0 && y >= 0 && x < j.largeur && y < j.hauteur && sombre(x, y)) x += dx, y += dy, ++n;
        return n;
    };
    ASSERT_TRUE(sombre(400, 300));
    const int gauche = 400 - run(400, 300, -1, 0) + 1, droite = 400 + run(400, 300, 1, 0) - 1;
    const int haut = 300 - run(400, 300, 0, -1) + 1, bas = 300 + run(400, 300, 0, 1) - 1;
    EXPECT_NEAR((gauche + droite) / 2.0, 400, 2);
    EXPECT_NEAR((haut + bas) / 2.0, 300, 2);
    for (int y = haut + 3; y <= bas - 3; ++y) {
        ASSERT_NEAR(400 - run(400, y, -1, 0) + 1, gauche, 3) << y;
        ASSERT_NEAR(400 + run(400, y, 1, 0) - 1, droite, 3) << y;
    }
    for (int x = gauche + 3; x <= droite - 3; ++x) {
        ASSERT_NEAR(300 - run(x, 300, 0, -1) + 1, haut, 3) << x;
        ASSERT_NEAR(300 + run(x, 300, 0, 1) - 1, bas, 3) << x;
    }
}

TEST_F(Redresser, ProgressifEtGris) {
    const std::string prog = test::ecrire_jpeg(d, "prog.jpg", test::motif(640, 480), {.progressif = true});
    const std::string gris = test::ecrire_jpeg(d, "gris.jpg", test::motif(640, 480), {.espace = test::espace_jpeg::gris});
    ASSERT_EQ(executer({prog, d / "prog-s.jpg"}).statut, 0);
    ASSERT_EQ(executer({gris, d / "gris-s.jpg"}).statut, 0);
    ASSERT_EQ(executer({entree, d / "base-s.jpg"}).statut, 0);
    auto relire = [&](const std::string& nom) {
        const std::string o = lire(d / nom);
        return test::relire_jpeg(std::vector<std::uint8_t>(o.begin(), o.end()));
    };
    EXPECT_TRUE(relire("prog-s.jpg").progressif);
    EXPECT_FALSE(relire("base-s.jpg").progressif);
    const test::jpeg_relu g = relire("gris-s.jpg");
    EXPECT_EQ(g.composantes, 3);
    for (std::size_t i = 0; i < g.rgb.size(); i += 3) {
        ASSERT_EQ(g.rgb[i], g.rgb[i + 1]) << i / 3;
        ASSERT_EQ(g.rgb[i + 1], g.rgb[i + 2]) << i / 3;
    }
}

TEST_F(Redresser, ProgrammeSeparateurDeLaLocaleEtStatuts) {
    const std::string s = d / "s.jpg";
    struct cas {
        const char* locale;
        std::vector<std::string> arguments;
        int statut;
        std::string derniere_ligne;  // of standard error
    };
    const cas table[] = {
        {"fr_FR.UTF-8", {"--journal", entree, s}, 0, "c2=1,8431528177733"},
        {"C.UTF-8", {"--journal", entree, s}, 0, "c2=1.8431528177733"},
        {"C.UTF-8", {entree}, 2, "tavrin-redresser : il faut un fichier d'entrée et un fichier de sortie (voir --help)"},
        {"C.UTF-8", {d / "absent.jpg", s}, 1, "tavrin-redresser : Impossible d'ouvrir le fichier " + (d / "absent.jpg")},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.locale + testing::PrintToString(t.arguments));
        if (!locale_disponible(t.locale)) {
            ADD_FAILURE() << "locale " << t.locale << " absente (scripts/installer-dependances la crée)";
            continue;
        }
        const resultat r = lancer(t.arguments, t.locale);
        EXPECT_EQ(r.statut, t.statut);
        EXPECT_EQ(r.sortie, "");
        const auto l = lignes(r.erreurs);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l.back(), t.derniere_ligne);
    }
    const resultat aide = lancer({"--help"}, "C.UTF-8");
    EXPECT_EQ(aide.statut, 0);
    EXPECT_EQ(aide.sortie, cli::texte_aide());
    EXPECT_EQ(aide.erreurs, "");
}

TEST_F(Redresser, ProgrammeACourtDeMemoire) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer réserve plus d'espace d'adressage que la limite";
#else
    // 4000 x 3000 needs about 200 MB; 120 MB of address space is not enough.
    const std::string grande = test::ecrire_jpeg(d, "grande.jpg", test::motif(4000, 3000));
    const std::string s = d / "s.jpg";
    const resultat r = lancer({grande, s}, "C.UTF-8", 120u << 20);
    EXPECT_EQ(r.statut, 1);
    EXPECT_EQ(r.sortie, "");
    // "Mémoire insuffisante", or the loader's own refusal of a picture too
    // large for the memory this machine has left.
    ASSERT_EQ(lignes(r.erreurs).size(), 1u) << r.erreurs;
    EXPECT_EQ(r.erreurs.rfind("tavrin-redresser : ", 0), 0u) << r.erreurs;
    EXPECT_FALSE(fs::exists(s));
#endif
}

TEST_F(Redresser, MethodesCacheesAvecLeurJournal) {
    // The built-in frame on the 640 x 480 picture: each method's trace
    // lines, and a full-size result.
    struct cas {
        const char* methode;
        std::vector<std::string> suite;  // the lines after lignes_cadre_initial
    };
    const cas table[] = {
        {"1",
         {"6,25813204959843", "-35,5615371942585", "xp[1]:-110", "yp[1]:-75", "d:-105,319132229551",
          "bh:-76,9298245614035", "bb:133,708439897698", "xp[1]:=-138; yp[1]:=102; ", "xp[2]:=150; yp[2]:=109; ",
          "xp[3]:=149; yp[3]:=-109; ", "xp[4]:=-138; yp[4]:=-102; ", "xp[1]:-138", "yp[1]:102", "d:-143,75",
          "bh:105,354166666667", "bb:-105,365853658537"}},
        {"2",
         {"xp[1]:=-139; yp[1]:=103; ", "xp[2]:=149; yp[2]:=109; ", "xp[3]:=149; yp[3]:=-109; ",
          "xp[4]:=-139; yp[4]:=-102; "}},
        {"3",
         {"1 : 243 140", "2 : 474 155", "3 : 386 368", "4 : 6 324", "ydg=-130", "xc1=369", "yc1=-214", "lg01=224",
          "1 : 259 161", "2 : 436 176", "3 : 348 295", "4 : 172 279", "c= 1,70284719603316", "1 : -26 -112",
          "2 : 78 -87", "3 : 26 116", "4 : -77 89"}},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.methode);
        const std::string s = d / "s.jpg";
        const resultat r = executer({"--methode", t.methode, "--journal", entree, s}, ',');
        ASSERT_EQ(r.statut, 0) << r.erreurs;
        std::vector<std::string> attendu = lignes_cadre_initial;
        attendu.insert(attendu.end(), t.suite.begin(), t.suite.end());
        EXPECT_EQ(lignes(r.erreurs), attendu);
        const std::string o = lire(s);
        const test::jpeg_relu j = test::relire_jpeg(std::vector<std::uint8_t>(o.begin(), o.end()));
        EXPECT_EQ(j.largeur, 640);
        EXPECT_EQ(j.hauteur, 480);
    }
    // "--methode=0" is the default method.
    const resultat r = executer({"--methode=0", "--journal", entree, d / "s0.jpg"}, ',');
    EXPECT_EQ(lignes(r.erreurs).back(), "c2=1,8431528177733");
}

TEST_F(Redresser, RecadrerGardeLaFeuilleSansLesMarges) {
    // A dark sheet on white, 800 x 600, corners given from the bottom-left:
    // whatever the method, the cropped result is the sheet.
    const test::point_entier q[4] = {{200, 100}, {620, 160}, {600, 470}, {180, 520}};
    const std::string e = test::ecrire_jpeg(d, "feuille.jpg", test::quadrilatere(800, 600, q), {.qualite = 100});
    for (const char* methode : {"0", "1", "2", "3"}) {
        SCOPED_TRACE(methode);
        const std::string s = d / "recadre.jpg";
        const resultat r = executer({"--recadrer", "--methode", methode, "--coins", "180,520,600,470,620,160,200,100",
                                     "--journal", e, s});
        ASSERT_EQ(r.statut, 0) << r.erreurs;
        const std::string o = lire(s);
        const test::jpeg_relu j = test::relire_jpeg(std::vector<std::uint8_t>(o.begin(), o.end()));
        // The crop's two trace lines come last: the size written.
        const std::vector<std::string> l = lignes(r.erreurs);
        ASSERT_GE(l.size(), 2u);
        std::istringstream taille(l[l.size() - 2]);
        int w = 0, h = 0;
        taille >> w >> h;
        EXPECT_EQ(std::abs(w), j.largeur);
        EXPECT_EQ(std::abs(h), j.hauteur);
        EXPECT_GT(j.largeur, 300);
        EXPECT_GT(j.hauteur, 250);
        long sombres = 0;
        for (int y = 0; y < j.hauteur; ++y)
            for (int x = 0; x < j.largeur; ++x) sombres += j.pixel(x, y)[1] < 128;
        EXPECT_GT(static_cast<double>(sombres) / (j.largeur * j.hauteur), 0.95);
    }
}

TEST(RedresserCadresDegeneres, UneImageOuUnMessageSansFichierLaisse) {
    // The frames of the robustness table, given with --coins (the tool puts
    // them in corner order first): a picture of the input's size, or a
    // floating-point message, status 1, and nothing written.
    test::dossier_temp d;
    const std::string entree =
        test::ecrire_jpeg(d, "photo.jpg", test::motif(test::largeur_cadres, test::hauteur_cadres, 12));
    for (const test::cadre_degenere& c : test::cadres_degeneres) {
        SCOPED_TRACE(c.nom);
        std::string coins;
        for (int k = 0; k < 4; ++k) coins += (k ? "," : "") + std::to_string(c.x[k]) + "," + std::to_string(c.y[k]);
        const std::string s = d / "sortie.jpg";
        const resultat r = executer({"--coins", coins, entree, s});
        EXPECT_EQ(r.sortie, "");
        if (r.statut == 0) {
            EXPECT_EQ(r.erreurs, "");
            const std::string o = lire(s);
            const test::jpeg_relu j = test::relire_jpeg(std::vector<std::uint8_t>(o.begin(), o.end()));
            EXPECT_EQ(j.largeur, test::largeur_cadres);
            EXPECT_EQ(j.hauteur, test::hauteur_cadres);
            fs::remove(s);
        } else {
            EXPECT_EQ(r.statut, 1);
            const std::string prefixe = "tavrin-redresser : ";
            ASSERT_EQ(r.erreurs.rfind(prefixe, 0), 0u) << r.erreurs;
            const std::string message = r.erreurs.substr(prefixe.size(), r.erreurs.size() - prefixe.size() - 1);
            EXPECT_TRUE(test::message_virgule_flottante(message)) << r.erreurs;
        }
        std::set<std::string> noms;
        for (const auto& e : fs::directory_iterator(d.chemin())) noms.insert(e.path().filename().string());
        EXPECT_EQ(noms, std::set<std::string>{"photo.jpg"});
    }
}

TEST_F(Redresser, ProgrammeEnTeteImmenseRefuseeAvantToutGrosBloc) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer réserve plus d'espace d'adressage que la limite";
#else
    // A 16 x 16 file whose header announces 65,000 x 65,000 pixels, run with
    // 64 MB of address space: any large allocation before the refusal would
    // end in "Mémoire insuffisante" instead.
    const std::string immense =
        d.ecrire("immense.jpg", test::changer_dimensions(test::encoder_jpeg(test::motif(16, 16)), 65000, 65000));
    const std::string s = d / "s.jpg";
    const resultat r = lancer({immense, s}, "C.UTF-8", 64u << 20);
    EXPECT_EQ(r.statut, 1);
    EXPECT_EQ(r.erreurs, "tavrin-redresser : Image trop grande pour la mémoire disponible : 65000 × 65000 pixels\n");
    EXPECT_FALSE(fs::exists(s));
#endif
}

TEST(RedresserFichiersHostiles, ChaqueFichierDuCorpusDonneUneImageOuUnMessage) {
    // The fuzz target's seed corpus and the inputs that once made it fail:
    // truncated, CMYK, arithmetic-coded, 1 x 1, 1 x N, too many scans...
    // tavrin-redresser with the built-in frame answers each with a picture
    // or one line of message, and leaves no file behind when it fails.
    test::dossier_temp d;
    const std::vector<fs::path> fichiers = test::fichiers_du_corpus();
    for (const fs::path& f : fichiers) {
        SCOPED_TRACE(f.string());
        const std::string s = d / "sortie.jpg";
        const resultat r = executer({f.string(), s});
        EXPECT_EQ(r.sortie, "");
        // A file the decoder had to mend says so once, first, whatever follows.
        const std::string avertissement = "tavrin-redresser : Attention : fichier JPEG incomplet ou endommagé\n";
        std::string erreurs = r.erreurs;
        if (erreurs.rfind(avertissement, 0) == 0) erreurs.erase(0, avertissement.size());
        EXPECT_EQ(erreurs.find(avertissement), std::string::npos) << r.erreurs;
        if (r.statut == 0) {
            EXPECT_EQ(erreurs, "");
            const std::string o = lire(s);
            EXPECT_NO_THROW(test::relire_jpeg(std::vector<std::uint8_t>(o.begin(), o.end())));
            fs::remove(s);
        } else {
            EXPECT_EQ(r.statut, 1);
            EXPECT_EQ(lignes(erreurs).size(), 1u) << r.erreurs;
            EXPECT_EQ(erreurs.rfind("tavrin-redresser : ", 0), 0u) << r.erreurs;
        }
        EXPECT_TRUE(fs::is_empty(d.chemin()));
    }
    EXPECT_GT(fichiers.size(), 20u);
}

TEST_F(Redresser, ProportionsReelles) {
    // A dark sheet on white seen at an angle, corners given from the
    // bottom-left. Method 4 cropped: the sheet alone, with the ratio asked
    // (--rapport, --format) exactly, its longer side the frame's longest.
    const test::point_entier q[4] = {{200, 100}, {620, 160}, {600, 470}, {180, 520}};
    const std::string e = test::ecrire_jpeg(d, "feuille.jpg", test::quadrilatere(800, 600, q), {.qualite = 100});
    struct cas {
        std::vector<std::string> options;
        std::vector<std::string> journal;  // after the four corner lines
        int largeur, hauteur;
    };
    const cas table[] = {
        {{"--rapport", "0.5"}, {"rapport=0,5 (imposé)"}, 212, 424},
        {{"--format=A4-paysage"}, {"rapport=1,41428571428571 (imposé)"}, 424, 300},
        {{"--format", "carre", "--focale", "50"}, {"rapport=1 (imposé)"}, 424, 424},
        {{"--focale=50"}, {}, 0, 0},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(testing::PrintToString(t.options));
        const std::string s = d / "p.jpg";
        std::vector<std::string> arguments = {"--methode", "4", "--recadrer", "--coins", "180,520,600,470,620,160,200,100",
                                              "--journal", e, s};
        arguments.insert(arguments.begin(), t.options.begin(), t.options.end());
        const resultat r = executer(arguments, ',');
        ASSERT_EQ(r.statut, 0) << r.erreurs;
        const std::vector<std::string> l = lignes(r.erreurs);
        ASSERT_GE(l.size(), 5u);
        EXPECT_EQ(l[0], "xp[1]:=200; yp[1]:=100; ");
        const std::vector<std::string> suite(l.begin() + 4, l.end());
        const std::string o = lire(s);
        const test::jpeg_relu j = test::relire_jpeg(std::vector<std::uint8_t>(o.begin(), o.end()));
        if (!t.journal.empty()) {
            EXPECT_EQ(suite, t.journal);
            EXPECT_EQ(j.largeur, t.largeur);
            EXPECT_EQ(j.hauteur, t.hauteur);
        } else {
            ASSERT_EQ(suite.size(), 2u);
            EXPECT_EQ(suite[0].rfind("focale=50 mm, ", 0), 0u) << suite[0];
            EXPECT_NE(suite[0].find(" px (option)"), std::string::npos);
            EXPECT_EQ(suite[1].rfind("rapport=", 0), 0u);
        }
        long sombres = 0;
        for (int y = 0; y < j.hauteur; ++y)
            for (int x = 0; x < j.largeur; ++x) sombres += j.pixel(x, y)[1] < 128;
        EXPECT_GT(static_cast<double>(sombres) / (j.largeur * j.hauteur), 0.97);
    }
    // A degenerate frame: the message, no file.
    const std::string s = d / "rien.jpg";
    const resultat r = executer({"--methode", "4", "--coins", "100,100,200,100,300,100,150,200", e, s});
    EXPECT_EQ(r.statut, 1);
    EXPECT_NE(r.erreurs.find("Cadre dégénéré : trois coins sont alignés"), std::string::npos) << r.erreurs;
    EXPECT_FALSE(fs::exists(s));
}

TEST_F(Redresser, ProgrammeJournalSurUnTubeFermeEnregistreQuandMeme) {
    // The trace lines go into a pipe whose reader has gone (a program that
    // quit): the save is done all the same, and the lines are lost alone.
    const std::string s = d / "s.jpg";
    const std::string programme = std::string(TAVRIN_BINAIRES) + "/tavrin-redresser";
    int tube[2];
    ASSERT_EQ(::pipe2(tube, O_CLOEXEC), 0);
    ::close(tube[0]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(tube[1], 2);
        const int nul = ::open("/dev/null", O_WRONLY);
        ::dup2(nul, 1);
        ::execl(programme.c_str(), programme.c_str(), "--journal", entree.c_str(), s.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(tube[1]);
    int etat = 0;
    ASSERT_EQ(::waitpid(pid, &etat, 0), pid);
    ASSERT_TRUE(WIFEXITED(etat)) << "signal " << WTERMSIG(etat);
    EXPECT_EQ(WEXITSTATUS(etat), 0);
    const resultat attendu = executer({entree, d / "attendu.jpg"});
    ASSERT_EQ(attendu.statut, 0);
    EXPECT_EQ(lire(s), lire(d / "attendu.jpg"));
}

TEST_F(Redresser, TubesEnEntreeEtEnSortieSansAttendre) {
    // A pipe as input is not a picture file; a pipe nobody reads as output is
    // refused at once. Each run is guarded by an alarm: a run that blocks
    // reads "bloqué".
    const std::string tube = d / "tube.jpg";
    ASSERT_EQ(::mkfifo(tube.c_str(), 0644), 0);
    const auto lancer_garde = [&](const std::vector<std::string>& arguments) {
        return test::dans_un_enfant([&] {
            const resultat r = executer(arguments);
            return std::to_string(r.statut) + " " + r.erreurs;
        });
    };
    EXPECT_EQ(lancer_garde({tube, d / "s.jpg"}), "1 tavrin-redresser : Impossible d'ouvrir le fichier " + tube + "\n");
    EXPECT_EQ(lancer_garde({entree, tube}),
              "1 tavrin-redresser : Impossible de créer le fichier " + tube + " : aucun programme ne lit ce tube\n");
    EXPECT_FALSE(fs::exists(d / "s.jpg"));
}

TEST_F(Redresser, ProgrammeSousUneLimiteDEspaceDAdresses) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer réserve plus d'espace d'adressage que la limite";
#else
    // A small file announcing 16000 x 16000 under ulimit -v 2500000 (2.6 GB,
    // below the 3.1 GB the default method's streaming path asks for it):
    // refused at its header, not after gigabytes of work.
    const std::string grand =
        d.ecrire("grand.jpg", test::changer_dimensions(test::encoder_jpeg(test::motif(16, 16)), 16000, 16000));
    const std::string s = d / "s.jpg";
    const resultat r = lancer_par_sh("ulimit -v 2500000 && exec \"$0\" \"$@\"", {grand, s});
    EXPECT_EQ(r.statut, 1);
    EXPECT_EQ(r.erreurs, "tavrin-redresser : Image trop grande pour la mémoire disponible : 16000 × 16000 pixels\n");
    EXPECT_FALSE(fs::exists(s));
#endif
}

TEST_F(Redresser, ProgrammeDansUnGroupeDeControleLimite) {
    // The same file in a control group limited to 2 GiB: refused with the
    // message instead of being killed by the kernel.
    groupe_memoire groupe(std::uint64_t{2} << 30);
    if (!groupe.pret()) GTEST_SKIP() << "groupe de contrôle impossible : " << groupe.raison();
    const std::string grand =
        d.ecrire("grand.jpg", test::changer_dimensions(test::encoder_jpeg(test::motif(16, 16)), 16000, 16000));
    const std::string s = d / "s.jpg";
    const resultat r = lancer_par_sh("echo $$ > '" + groupe.procs() + "' && exec \"$0\" \"$@\"", {grand, s});
    EXPECT_EQ(r.statut, 1);
    EXPECT_EQ(r.erreurs, "tavrin-redresser : Image trop grande pour la mémoire disponible : 16000 × 16000 pixels\n");
    EXPECT_FALSE(fs::exists(s));
}

TEST_F(Redresser, RecadrageTropGrandRefuseSousUneLimiteDeMemoire) {
    // A crop much larger than the picture (a 16 x 16 photo cut to about
    // 15000 x 12000 pixels, 1.4 GB at its peak) under a control group's
    // limit and under ulimit -v that leave less than it needs: refused with
    // its positive size, never killed, nothing written. Frames given in
    // either order.
    const std::string petite = test::ecrire_jpeg(d, "petite.jpg", test::motif(16, 16));
    const std::string s = d / "s.jpg";
    struct cas {
        const char* methode;
        const char* coins;
    };
    const cas table[] = {
        {"1", "0,0,15000,100,15200,12000,100,12100"},
        {"2", "0,0,15000,100,15200,12000,100,12100"},
        {"1", "-29639,4,-60699,-46137,36967,25659,17,10"},
    };
    const std::string debut = "tavrin-redresser : Recadrage trop grand pour la mémoire disponible : ";
    auto verifier = [&](const resultat& r) {
        EXPECT_EQ(r.statut, 1) << r.erreurs;
        ASSERT_EQ(r.erreurs.rfind(debut, 0), 0u) << r.erreurs;
        EXPECT_EQ(r.erreurs.find('-', debut.size()), std::string::npos) << r.erreurs;
        EXPECT_FALSE(fs::exists(s));
    };
    groupe_memoire groupe(std::uint64_t{1380} << 20);
    for (const cas& c : table) {
        SCOPED_TRACE(std::string("méthode ") + c.methode + ", " + c.coins);
        const std::vector<std::string> args = {"--methode", c.methode, "--recadrer", "--coins", c.coins, petite, s};
        if (groupe.pret())
            verifier(lancer_par_sh("echo $$ > '" + groupe.procs() + "' && exec \"$0\" \"$@\"", args));
#if !defined(__SANITIZE_ADDRESS__)
        verifier(lancer_par_sh("ulimit -v 1400000 && exec \"$0\" \"$@\"", args));
#endif
    }
    if (!groupe.pret()) GTEST_SKIP() << "groupe de contrôle impossible : " << groupe.raison();
}

TEST_F(Redresser, ResultatTropMincePourUneImageRefuse) {
    // Crops and rectangles alone less than two rows high: a French message
    // with their size, status 1, nothing written; never an internal one.
    const std::string photo = test::ecrire_jpeg(d, "photo.jpg", test::motif(400, 300, 3));
    const std::string s = d / "s.jpg";
    const std::vector<std::string> table[] = {
        {"--methode", "4", "--recadrer", "--rapport", "1000", "--coins", "0,0,400,0,400,300,0,300"},
        {"--methode", "4", "--recadrer", "--coins", "10,10,11,10,11,11,10,11"},
        {"--methode", "4", "--recadrer", "--coins", "0,0,4000,0,4000,1,0,1"},
        {"--methode", "2", "--recadrer", "--coins", "10,10,300,10,300,10,10,10"},
    };
    for (const std::vector<std::string>& options : table) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::vector<std::string> args = options;
        args.insert(args.end(), {photo, s});
        const resultat r = executer(args);
        EXPECT_EQ(r.statut, 1);
        EXPECT_EQ(r.erreurs.find("Indice ligne"), std::string::npos) << r.erreurs;
        if (r.statut == 1 && r.erreurs.find("virgule flottante") == std::string::npos) {
            EXPECT_EQ(r.erreurs.rfind("tavrin-redresser : Recadrage trop petit pour faire une image : ", 0), 0u)
                << r.erreurs;
        }
        EXPECT_FALSE(fs::exists(s));
    }
}
