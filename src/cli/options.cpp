#include "cli/options.h"

#include <charconv>
#include <new>

#include "common/erreur.h"
#include "frame/fermeture.h"
#include "shell/commandes.h"
#include "shell/methodes.h"

namespace tavrin::cli {

namespace {

// "X1,Y1,...,X4,Y4": exactly eight decimal integers (optional minus sign)
// that fit 32 bits, separated by single commas, nothing else.
bool lire_coins(const std::string& texte, std::array<std::int32_t, 8>& coins) {
    const char* p = texte.data();
    const char* fin = p + texte.size();
    for (std::size_t k = 0; k < coins.size(); ++k) {
        if (k > 0) {
            if (p == fin || *p != ',') return false;
            ++p;
        }
        if (p != fin && *p == '+') return false;  // from_chars would refuse it too; be explicit
        const auto [suite, ec] = std::from_chars(p, fin, coins[k]);
        if (ec != std::errc() || suite == p) return false;
        p = suite;
    }
    return p == fin;
}

// A method number: decimal digits without sign or leading zero; -1 for
// anything else (no method has that number).
int lire_numero(const std::string& texte) {
    if (texte.empty() || texte.size() > 4 || (texte[0] == '0' && texte.size() > 1)) return -1;
    int n = 0;
    for (char c : texte) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

const char* const format_coins = "X1,Y1,X2,Y2,X3,Y3,X4,Y4";

// The progress line of a terminal: "Redressement : 42 %", redrawn in place
// when the percentage changes, erased at the end (also when the
// straightening fails, before its message).
class ligne_progression {
public:
    ligne_progression(std::ostream& o, bool active) : o_(o), active_(active) {}
    ~ligne_progression() { effacer(); }

    void montrer(std::int32_t faites, std::int32_t total) {
        if (!active_ || total <= 0) return;
        const int pourcent = static_cast<int>(static_cast<std::int64_t>(faites) * 100 / total);
        if (pourcent == pourcent_) return;
        pourcent_ = pourcent;
        o_ << "\rRedressement : " << pourcent << " %" << std::flush;
        montree_ = true;
    }

    void effacer() {
        if (!montree_) return;
        o_ << "\r" << std::string(24, ' ') << "\r" << std::flush;
        montree_ = false;
        pourcent_ = -1;
    }

private:
    std::ostream& o_;
    bool active_;
    bool montree_ = false;
    int pourcent_ = -1;
};

}  // namespace

std::string texte_aide() {
    return std::string("Usage : ") + nom_programme + " [--coins " + format_coins +
           "] [--methode " + liste_methodes("|", "|") +
           "] [--recadrer]\n"
           "                        [--journal] ENTREE.jpg SORTIE.jpg\n"
           "\n"
           "Redresse la photo ENTREE.jpg : le cadre à quatre coins devient un rectangle droit\n"
           "(centré dans l'image avec les méthodes 0 et 3, autour du centre du cadre avec\n"
           "les méthodes 1 et 2), et le résultat est enregistré en JPEG dans SORTIE.jpg\n"
           "(qualité 90, progressif si ENTREE.jpg l'est). SORTIE.jpg n'est remplacé qu'une\n"
           "fois l'image entièrement écrite.\n"
           "\n"
           "La photo est d'abord tournée selon son orientation EXIF, comme l'affichent les\n"
           "visionneuses ; les coins de --coins sont ceux de cette image droite. SORTIE.jpg\n"
           "reprend les métadonnées d'ENTREE.jpg (EXIF avec l'orientation 1, XMP, IPTC,\n"
           "commentaire, profil de couleur ICC), sans la vignette.\n"
           "\n"
           "Options :\n"
           "  --coins X1,Y1,X2,Y2,X3,Y3,X4,Y4\n"
           "                les quatre coins du cadre, en pixels de l'image en taille réelle,\n"
           "                à partir de n'importe quel coin et dans l'un ou l'autre sens ;\n"
           "                sans cette option, le cadre intégré est utilisé\n"
           "  --methode N   méthode de redressement : 0 (par défaut) celle du bouton\n"
           "                « Redresser » ; 1, 2 et 3 les méthodes « Redresser1 »,\n"
           "                « Redresser2 » et « Redresser3 »\n"
           "  --recadrer    recadre le résultat sur le cadre redressé, sans les marges\n"
           "  --sans-metadonnees\n"
           "                n'écrit aucune métadonnée dans SORTIE.jpg (ni date, ni appareil,\n"
           "                ni position GPS, ni profil de couleur)\n"
           "  --journal     écrit sur la sortie d'erreur les métadonnées ignorées (et\n"
           "                pourquoi) et les lignes de trace du redressement\n"
           "  --help        affiche cette aide\n"
           "\n"
           "Statut de sortie : 0 en cas de succès, 1 si le redressement ou l'enregistrement\n"
           "échoue (le message est écrit sur la sortie d'erreur), 2 si la ligne de commande\n"
           "est incorrecte.\n";
}

options analyser_arguments(const std::vector<std::string>& arguments) {
    options o;
    std::vector<std::string> fichiers;
    bool fin_options = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (fin_options || a.size() < 2 || a[0] != '-') {
            fichiers.push_back(a);  // "-" alone is a file name like any other
            continue;
        }
        if (a == "--") {
            fin_options = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            o.aide = true;
            return o;
        }
        if (a == "--journal") {
            o.journal = true;
            continue;
        }
        // Options with a value: "--nom valeur" or "--nom=valeur".
        const auto egal = a.find('=');
        const std::string nom = a.substr(0, egal);
        if (nom == "--coins") {
            std::string valeur;
            if (egal != std::string::npos) {
                valeur = a.substr(egal + 1);
            } else if (i + 1 < arguments.size()) {
                valeur = arguments[++i];
            } else {
                throw erreur_usage("l'option --coins demande une valeur (" + std::string(format_coins) + ")");
            }
            if (!lire_coins(valeur, o.coins))
                throw erreur_usage("--coins attend huit entiers séparés par des virgules (" +
                                   std::string(format_coins) + "), pas « " + valeur + " »");
            o.avec_coins = true;
            continue;
        }
        if (nom == "--methode") {
            std::string valeur;
            if (egal != std::string::npos) {
                valeur = a.substr(egal + 1);
            } else if (i + 1 < arguments.size()) {
                valeur = arguments[++i];
            } else {
                throw erreur_usage("l'option --methode demande une valeur (" + liste_methodes(", ", " ou ") + ")");
            }
            const int n = lire_numero(valeur);
            if (!methode_numero(n))
                throw erreur_usage("--methode attend " + liste_methodes(", ", " ou ") + ", pas « " + valeur + " »");
            o.methode = n;
            continue;
        }
        if (a == "--recadrer") {
            o.recadrer = true;
            continue;
        }
        if (a == "--sans-metadonnees") {
            o.sans_metadonnees = true;
            continue;
        }
        if (egal != std::string::npos && (nom == "--journal" || nom == "--recadrer" || nom == "--sans-metadonnees"))
            throw erreur_usage("l'option " + nom + " ne prend pas de valeur");
        throw erreur_usage("option inconnue : " + a);
    }
    if (fichiers.size() != 2)
        throw erreur_usage(fichiers.size() < 2 ? "il faut un fichier d'entrée et un fichier de sortie"
                                               : "trop de fichiers : un fichier d'entrée et un fichier de sortie seulement");
    o.entree = fichiers[0];
    o.sortie = fichiers[1];
    return o;
}

int executer(const std::vector<std::string>& arguments, std::ostream& sortie, std::ostream& erreurs,
             char separateur, bool progression) {
    options o;
    try {
        o = analyser_arguments(arguments);
    } catch (const erreur_usage& e) {
        erreurs << nom_programme << " : " << e.what() << " (voir --help)\n";
        return sortie_usage;
    }
    if (o.aide) {
        sortie << texte_aide();
        return sortie_ok;
    }

    etat_tavrin e;
    e.journal.separateur = separateur;
    e.garder_metadonnees = !o.sans_metadonnees;
    // The metadata skipped (at load, then at save), printed with the trace.
    std::size_t notes_ecrites = 0;
    auto ecrire_notes = [&] {
        const std::vector<std::string>& notes = e.images.image_jpeg.metadonnees.notes;
        if (!o.journal) return;
        for (std::size_t i = notes_ecrites; i < notes.size(); ++i) erreurs << notes[i] << '\n';
        notes_ecrites = notes.size();
    };
    std::size_t deja_ecrites = e.journal.taille();
    // The straightening's trace lines, printed also when it fails part-way.
    auto ecrire_journal = [&] {
        if (!o.journal) return;
        for (std::size_t i = deja_ecrites; i < e.journal.lignes.size(); ++i) erreurs << e.journal.lignes[i] << '\n';
        deja_ecrites = e.journal.lignes.size();
    };
    try {
        // Load, prepare and install the built-in frame, as at start-up.
        demarrer(e, {o.entree});
        ecrire_notes();
        if (o.avec_coins) {
            // Full-size corners, listed from any corner in either direction:
            // put them in the order the straightening expects, as closing a
            // traced frame does (without its trace lines).
            for (int k = 0; k < 4; ++k) {
                e.cadre.xp[k + 1] = o.coins[2 * k];
                e.cadre.yp[k + 1] = o.coins[2 * k + 1];
            }
            e.cadre.xp[5] = e.cadre.xp[1];
            e.cadre.yp[5] = e.cadre.yp[1];
            e.cadre.nb_points = 5;
            ordonner_coins(e.cadre, e.images.larg_img, e.images.haut_img, nullptr);
        }
        deja_ecrites = e.journal.taille();
        ligne_progression ligne(erreurs, progression);
        options_redressement options_methode;
        if (progression)
            options_methode.boucle.progression = [&](std::int32_t faites, std::int32_t total) {
                ligne.montrer(faites, total);
            };
        const methode_redressement& m = *methode_numero(o.methode);
        const bool redresse = m.redresser(e, options_methode);
        ligne.effacer();
        if (redresse && o.recadrer) m.recadrer(e);
        ecrire_journal();
        if (!redresse) {
            erreurs << nom_programme << " : " << messages::cadre_absent << '\n';
            return sortie_echec;
        }
        enregistrer(e, o.sortie);
        ecrire_notes();
        return sortie_ok;
    } catch (const erreur& x) {
        ecrire_journal();
        erreurs << nom_programme << " : " << x.message() << '\n';
    } catch (const std::bad_alloc&) {
        ecrire_journal();
        erreurs << nom_programme << " : " << messages::memoire_insuffisante << '\n';
    }
    return sortie_echec;
}

}  // namespace tavrin::cli
