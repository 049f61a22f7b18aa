// The tool's texts follow the locale of its messages: English under an
// English locale, French under any other (C, POSIX, none, French), where
// they are the French sources byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "common/erreur.h"
#include "common/traduction.h"
#include "straighten/proportions.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"
#include "support/processus.h"

namespace tavrin::test {
namespace {

using sortie_programme = resultat_processus;

// The built tool run with exactly the locale variables given (every LC_*,
// LANG and LANGUAGE of this process removed).
sortie_programme lancer(const std::vector<std::string>& variables, const std::vector<std::string>& arguments) {
    const std::string programme = std::string(TAVRIN_BINAIRES) + "/tavrin-redresser";
    std::vector<std::string> env = environnement_sans_locale();
    env.insert(env.end(), variables.begin(), variables.end());
    std::vector<std::string> args = arguments;
    args.insert(args.begin(), programme);
    return executer_processus(programme, std::move(args), &env);
}

bool locale_disponible(const char* nom) {
    const std::string avant = std::setlocale(LC_ALL, nullptr);
    const bool ok = std::setlocale(LC_ALL, nom) != nullptr;
    std::setlocale(LC_ALL, avant.c_str());
    return ok;
}

class Langues : public testing::Test {
protected:
    void SetUp() override {
        if (!locale_disponible("en_US.UTF-8") || !locale_disponible("fr_FR.UTF-8"))
            GTEST_SKIP() << "locales en_US.UTF-8 et fr_FR.UTF-8 nécessaires (scripts/installer-dependances)";
    }
};

// The language each set of locale variables gives, as gettext chooses it.
TEST_F(Langues, LaLocaleDesMessagesChoisitLaLangue) {
    struct cas {
        std::vector<std::string> variables;
        bool anglais;
    };
    const cas table[] = {
        {{}, false},
        {{"LC_ALL=C"}, false},
        {{"LANG=POSIX"}, false},
        {{"LANG=C.UTF-8"}, false},
        {{"LC_ALL=fr_FR.UTF-8"}, false},
        {{"LANG=en_US.UTF-8"}, true},
        {{"LC_ALL=en_US.UTF-8"}, true},
        // LC_ALL before LC_MESSAGES before LANG.
        {{"LANG=en_US.UTF-8", "LC_ALL=fr_FR.UTF-8"}, false},
        {{"LANG=fr_FR.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, true},
        {{"LANG=en_US.UTF-8", "LC_MESSAGES=C"}, false},
        {{"LC_ALL=C", "LANG=en_US.UTF-8"}, false},
        // LANGUAGE's list first, unless the locale is C; French is a
        // language of its own there, a language without a catalogue is
        // passed over.
        {{"LANG=fr_FR.UTF-8", "LANGUAGE=en"}, true},
        {{"LANG=en_US.UTF-8", "LANGUAGE=fr:en"}, false},
        {{"LANG=en_US.UTF-8", "LANGUAGE=de:en"}, true},
        {{"LANG=fr_FR.UTF-8", "LANGUAGE=de"}, false},
        {{"LC_ALL=C", "LANGUAGE=en"}, false},
        // gettext ignores LANGUAGE under "C" alone, not under C.UTF-8.
        {{"LANG=C.UTF-8", "LANGUAGE=en"}, true},
        // A locale the system lacks is the C locale.
        {{"LANG=xx_YY.UTF-8"}, false},
    };
    for (const cas& c : table) {
        std::string nom;
        for (const std::string& v : c.variables) nom += v + " ";
        SCOPED_TRACE(nom);
        const sortie_programme r = lancer(c.variables, {"--inconnue"});
        EXPECT_EQ(r.statut, 2);
        EXPECT_EQ(r.erreurs, c.anglais ? "tavrin-redresser: unknown option: --inconnue (see --help)\n"
                                       : "tavrin-redresser : option inconnue : --inconnue (voir --help)\n");
    }
}

// Help and errors under each locale: French the same bytes as the tool run
// in this process (which never set its locale: the French sources), English
// whole sentences.
TEST_F(Langues, AideEtErreursEnFrancaisEtEnAnglais) {
    dossier_temp d;
    const std::string entree = ecrire_jpeg(d, "photo.jpg", motif(64, 48));
    const std::string absente = d / "absente.jpg";
    const std::string sans_dossier = d / "absent/s.jpg";
    struct cas {
        const char* nom;
        std::vector<std::string> arguments;
        int statut;
        std::string francais, anglais;  // standard error (standard output for the help)
    };
    const cas table[] = {
        {"aide", {"--help"}, 0, "", ""},
        {"photo absente", {absente, d / "s.jpg"}, 1,
         "tavrin-redresser : Impossible d'ouvrir le fichier " + absente + "\n",
         "tavrin-redresser: Cannot open the file " + absente + "\n"},
        {"--coins incorrect", {"--coins", "1,2", entree, d / "s.jpg"}, 2,
         "tavrin-redresser : --coins attend huit entiers séparés par des virgules (X1,Y1,X2,Y2,X3,Y3,X4,Y4), "
         "pas « 1,2 » (voir --help)\n",
         "tavrin-redresser: --coins expects eight integers separated by commas (X1,Y1,X2,Y2,X3,Y3,X4,Y4), "
         "not “1,2” (see --help)\n"},
        {"--methode incorrecte", {"--methode", "9", entree, d / "s.jpg"}, 2,
         "tavrin-redresser : --methode attend 0, 1, 2, 3 ou 4, pas « 9 » (voir --help)\n",
         "tavrin-redresser: --methode expects 0, 1, 2, 3 or 4, not “9” (see --help)\n"},
        {"enregistrement sans dossier", {entree, sans_dossier}, 1,
         "tavrin-redresser : Impossible de créer le fichier " + sans_dossier + " : dossier inexistant\n",
         "tavrin-redresser: Cannot create the file " + sans_dossier + ": no such folder\n"},
        {"disque plein", {entree, "/dev/full"}, 1,
         "tavrin-redresser : Impossible de créer le fichier /dev/full : plus de place sur le disque\n",
         "tavrin-redresser: Cannot create the file /dev/full: no space left on the disk\n"},
        {"cadre dégénéré", {"--methode", "4", "--coins", "0,0,10,10,20,20,0,30", entree, d / "s.jpg"}, 1,
         std::string("tavrin-redresser : ") + message_coins_alignes + "\n",
         "tavrin-redresser: Degenerate frame: three corners are aligned or coincide, it cannot be the picture of "
         "a rectangle\n"},
    };
    const std::vector<std::vector<std::string>> francaises = {
        {}, {"LC_ALL=C"}, {"LANG=C.UTF-8"}, {"LC_ALL=fr_FR.UTF-8"}};
    const std::vector<std::vector<std::string>> anglaises = {{"LANG=en_US.UTF-8"}, {"LC_ALL=en_US.UTF-8"}};
    for (const cas& c : table) {
        SCOPED_TRACE(c.nom);
        // The tool in this process: the French sources.
        std::ostringstream sortie, erreurs;
        ASSERT_EQ(cli::executer(c.arguments, sortie, erreurs, '.'), c.statut);
        const std::string attendu_fr = c.statut == 0 ? sortie.str() : erreurs.str();
        if (c.statut != 0) {
            EXPECT_EQ(attendu_fr, c.francais);
        }
        for (const auto& v : francaises) {
            SCOPED_TRACE(v.empty() ? "sans locale" : v[0]);
            const sortie_programme r = lancer(v, c.arguments);
            EXPECT_EQ(r.statut, c.statut);
            EXPECT_EQ(c.statut == 0 ? r.sortie : r.erreurs, attendu_fr);
        }
        for (const auto& v : anglaises) {
            SCOPED_TRACE(v[0]);
            const sortie_programme r = lancer(v, c.arguments);
            EXPECT_EQ(r.statut, c.statut);
            if (c.statut != 0) {
                EXPECT_EQ(r.erreurs, c.anglais);
                continue;
            }
            // The help: the same layout in English, the options' names kept.
            EXPECT_EQ(r.sortie.rfind("Usage: tavrin-redresser [--coins X1,Y1,X2,Y2,X3,Y3,X4,Y4] "
                                     "[--methode 0|1|2|3|4] [--recadrer]\n",
                                     0),
                      0u)
                << r.sortie;
            EXPECT_NE(r.sortie.find("\n  --sans-metadonnees\n"), std::string::npos);
            EXPECT_NE(r.sortie.find("\nExit status: 0 on success, 1 if"), std::string::npos);
            EXPECT_EQ(r.sortie.find("Options :"), std::string::npos);
            // No line longer than the French help's longest (the usage line).
            const auto plus_longue = [](const std::string& texte) {
                std::size_t n = 0;
                std::istringstream lignes(texte);
                for (std::string l; std::getline(lignes, l);) n = std::max(n, l.size());
                return n;
            };
            EXPECT_LE(plus_longue(r.sortie), plus_longue(attendu_fr));
        }
    }
}

// The core's messages in this process, under each locale of its messages:
// those the tool cannot show from a command line as well ("Il faut tracer le
// cadre à redresser." is the window's), and messages assembled from parts.
TEST_F(Langues, MessagesDuCoeurTraduitsEnPhrasesEntieres) {
    struct cas {
        const char* nom;
        std::string (*texte)();
        const char* francais;
        const char* anglais;
    };
    const cas table[] = {
        {"cadre absent", [] { return std::string(traduire(messages::cadre_absent)); },
         "Il faut tracer le cadre à redresser.", "Draw the frame to straighten first."},
        {"erreur d'arithmétique", [] { return erreur(messages::division_par_zero).message(); },
         "Division par zéro en virgule flottante", "Floating point division by zero"},
        {"enregistrement refusé", [] { return message_creation("/d/r.jpg", EACCES); },
         "Impossible de créer le fichier /d/r.jpg : permission refusée",
         "Cannot create the file /d/r.jpg: permission denied"},
        {"cause inconnue", [] { return message_creation("r.jpg", 4242); },
         "Impossible de créer le fichier r.jpg : erreur système n° 4242",
         "Cannot create the file r.jpg: system error no. 4242"},
        {"image trop grande", [] { return message_image_trop_grande(70000, 50000); },
         "Image trop grande pour la mémoire disponible : 70000 × 50000 pixels",
         "Picture too large for the available memory: 70000 × 50000 pixels"},
        {"données trop courtes", [] { return message_donnees_trop_courtes(640, 480, 12); },
         "Fichier JPEG refusé : 12 octets de données pour une image de 640 × 480 pixels, beaucoup trop peu",
         "JPEG file refused: 12 bytes of data for a picture of 640 × 480 pixels, far too few"},
        {"progression", [] { return traduire_avec("Redressement : %s %%", {"42"}); }, "Redressement : 42 %",
         "Straightening: 42 %"},
    };
    const std::string avant = std::setlocale(LC_ALL, nullptr);
    // The locale alone decides here, not a LANGUAGE list of the caller's.
    const char* langage = std::getenv("LANGUAGE");
    const std::string langage_avant = langage ? langage : "";
    ::unsetenv("LANGUAGE");
    for (const char* locale : {"C", "fr_FR.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        const bool anglais = std::string(locale) == "en_US.UTF-8";
        EXPECT_EQ(langue_des_textes(), anglais ? "en" : "fr");
        for (const cas& c : table) {
            SCOPED_TRACE(c.nom);
            EXPECT_EQ(c.texte(), anglais ? c.anglais : c.francais);
        }
    }
    std::setlocale(LC_ALL, avant.c_str());
    if (langage) ::setenv("LANGUAGE", langage_avant.c_str(), 1);
}

}  // namespace
}  // namespace tavrin::test
