/*
 * Turns a command line into a straightened photo, or hands the job to the listing or batch code.
 * Arguments are first parsed into one options value whose contradictions are refused, so the later
 * steps can rely on it, above all on a valid method number. A single photo then gets its corners
 * and goes through redresser_photo(), which tries the streaming path and falls back to the
 * buffered one when the first answers -1. Each path works on its own local etat_tavrin and gives
 * back a status, a message and journal lines, which the caller prints once the progress line is
 * erased.
 */
#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <new>
#include <string>

#include "cli/cadres.h"
#include "cli/lot.h"
#include "common/erreur.h"
#include "common/traduction.h"
#include "editing/recadrage.h"
#include "frame/fermeture.h"
#include "raster/jpeg.h"
#include "frame/cadre.h"
#include "shell/chaine.h"
#include "shell/commandes.h"
#include "shell/methodes.h"

namespace tavrin::cli {

std::string deux_points(const std::string& avant, const std::string& apres) {
    // Catalogue: a name (the program, a photo) and what is said of it.
    return traduire_avec("%s : %s", {avant, apres});
}

std::string ligne_message(const std::string& texte) { return deux_points(nom_programme, texte); }

std::string ligne_usage(const std::string& texte) {
    // Catalogue: the program's name and a usage error.
    return traduire_avec("%s : %s (voir --help)", {nom_programme, texte});
}

// Values are stored as they are read, so a false return can leave coins half overwritten: "1,2,3"
// fails at the fourth number with the first three already stored. A caller has to drop the array
// on failure.
bool lire_coins(const std::string& texte, std::array<std::int32_t, 8>& coins) {
    const char* p = texte.data();
    const char* fin = p + texte.size();
    for (std::size_t k = 0; k < coins.size(); ++k) {
        // The comma is asked for before each number but the first. In "1,,2" the first comma
        // passes and the second reaches from_chars, which refuses it; a space is refused the same
        // way, since from_chars skips no blanks.
        if (k > 0) {
            if (p == fin || *p != ',') return false;
            ++p;
        }
        if (p != fin && *p == '+') return false;  // from_chars would refuse it too; be explicit
        const auto [suite, ec] = std::from_chars(p, fin, coins[k]);
        // A value beyond 32 bits, such as 2147483648, comes back as an error in ec instead of
        // wrapping, so it is refused here.
        if (ec != std::errc() || suite == p) return false;
        p = suite;
    }
    // Anything left after the eighth number, be it a trailing comma or a ninth value, leaves p
    // short of fin and refuses the text.
    return p == fin;
}

namespace {

// A method number: decimal digits without sign or leading zero; -1 for
// anything else (no method has that number).
int lire_numero(const std::string& texte) {
    // At most four digits keeps n at 9999 or less, so the sum below cannot overflow. "0" passes,
    // while "04" and the empty text do not.
    if (texte.empty() || texte.size() > 4 || (texte[0] == '0' && texte.size() > 1)) return -1;
    int n = 0;
    for (char c : texte) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// A positive decimal number ("0.7071", "35", "1e1"), within [min, max].
bool lire_reel(const std::string& texte, double min, double max, double& v) {
    // from_chars ignores the locale: the point is the decimal mark everywhere, and "0,7071" stops
    // at the comma and is refused by the test on suite.
    const char* p = texte.data();
    const char* fin = p + texte.size();
    const auto [suite, ec] = std::from_chars(p, fin, v);
    // from_chars also reads "inf" and "nan", hence the test for a finite value. v may already hold
    // a number that is out of range when this returns false, so the caller must not go on to use
    // it.
    return ec == std::errc() && suite == fin && p != fin && std::isfinite(v) && v >= min && v <= max;
}

// The progress line of a terminal: "Redressement : 42 %", redrawn in place
// when the percentage changes, erased at the end (also when the
// straightening fails, before its message).
class ligne_progression {
public:
    ligne_progression(std::ostream& o, bool active) : o_(o), active_(active) {}
    // Erasing in the destructor covers every way out of the scope, an exception included;
    // effacer() does nothing when no line is on screen, so an earlier explicit call does no harm.
    ~ligne_progression() { effacer(); }

    void montrer(std::int32_t faites, std::int32_t total) {
        if (!active_ || total <= 0) return;
        // The product is made in 64 bits: 30,000,000 times 100 would not fit in 32. The division
        // truncates, so 2 out of 3 shows 66.
        const int pourcent = static_cast<int>(static_cast<std::int64_t>(faites) * 100 / total);
        // Called for each step but writing only on a new percentage, this keeps the terminal
        // output to about a hundred redraws. pourcent_ starts at -1 so that 0 % is drawn too.
        if (pourcent == pourcent_) return;
        pourcent_ = pourcent;
        o_ << '\r' << traduire_avec("Redressement : %s %%", {std::to_string(pourcent)}) << std::flush;
        montree_ = true;
    }

    void effacer() {
        if (!montree_) return;
        // The blanks must cover the longest line drawn. The French text takes 20 columns at 100 %,
        // so 24 are enough for it; a translation has to fit in 24 as well.
        o_ << "\r" << std::string(24, ' ') << "\r" << std::flush;
        montree_ = false;
        // Forgetting the percentage lets a later montrer() redraw the same value after the line
        // was erased.
        pourcent_ = -1;
    }

private:
    // Held by reference: the stream must outlive this object, whose destructor may still write to
    // it.
    std::ostream& o_;
    bool active_;
    bool montree_ = false;
    int pourcent_ = -1;
};

// Full-size corners, listed from any corner in either direction: put them
// in the order the straightening expects, as closing a traced frame does
// (without its trace lines).
void installer_coins(etat_tavrin& e, const std::array<std::int32_t, 8>& coins) {
    // The frame's points are numbered from 1, the array's pairs from 0. For k = 2, coins[4] and
    // coins[5] go to xp[3] and yp[3].
    for (int k = 0; k < 4; ++k) {
        e.cadre.xp[k + 1] = coins[2 * k];
        e.cadre.yp[k + 1] = coins[2 * k + 1];
    }
    // The fifth point repeats the first to close the outline, which is why nb_points is 5 for four
    // corners.
    e.cadre.xp[5] = e.cadre.xp[1];
    e.cadre.yp[5] = e.cadre.yp[1];
    e.cadre.nb_points = 5;
    // The picture's size is passed along, so the picture has to be loaded before corners are
    // installed. Callers must also expect an exception here for corners that are refused.
    ordonner_coins(e.cadre, e.images.larg_img, e.images.haut_img, nullptr);
}

// TAVRIN_TAMPONS=1: every method on the usual, buffered path.
bool chemin_usuel_demande() {
    // Only the exact text "1" counts; unset, empty or "true" keeps the streaming path.
    const char* v = std::getenv("TAVRIN_TAMPONS");
    return v != nullptr && std::string(v) == "1";
}

// Methods 0 to 4 on the streaming path (1 and 3 without a crop,
// shell/chaine.h): the same file, lines, message and status as the usual
// path below. -1, having only read the file, for a
// picture those paths leave to the usual one.
int redresser_en_flux(const options& o, const std::string& entree, const std::string& sortie,
                      const std::array<std::int32_t, 8>* coins, char separateur, int fils,
                      const std::function<void(std::int32_t faites, std::int32_t total)>& rappel,
                      std::vector<std::string>& journal, std::string& message) {
    // e and c are declared outside the try block so that the handlers can still read the notes and
    // the trace lines through ecrire. c is built on e and comes after it, so it is destroyed
    // first.
    etat_tavrin e;
    e.journal.separateur = separateur;
    e.garder_metadonnees = !o.sans_metadonnees;
    chaine_flux c(e);
    std::size_t notes_chargement = 0;
    std::size_t lignes_avant = e.journal.taille();  // the log starts with an empty line
    // The lines in the usual path's order: once the picture is decoded, the
    // damaged-file line, the metadata skipped at load, the trace lines, and
    // after a save the metadata it skipped. A failure to decode says nothing
    // but its message.
    auto ecrire = [&](bool enregistre) {
        // Run once on each way out after the load, apart from the -1 return, with enregistre true
        // only when the save succeeded.
        if (!c.decodee()) return;
        if (c.endommage()) journal.push_back(ligne_message(traduire(message_fichier_endommage)));
        if (!o.journal) return;
        const std::vector<std::string>& notes = e.images.image_jpeg.metadonnees.notes;
        // Splits the notes around the trace lines. With 2 notes at load, 1 from decoding and 4 in
        // the end, n is 3: three go before the trace and the fourth after it, if the file was
        // saved. The min keeps the iterators below within the vector.
        const std::size_t n = std::min(notes_chargement + c.notes_decodage(), notes.size());
        journal.insert(journal.end(), notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(n));
        journal.insert(journal.end(), e.journal.lignes.begin() + static_cast<std::ptrdiff_t>(lignes_avant),
                       e.journal.lignes.end());
        if (enregistre) journal.insert(journal.end(), notes.begin() + static_cast<std::ptrdiff_t>(n), notes.end());
    };
    try {
        // The pointer is not tested because analyser_arguments() refuses numbers missing from the
        // method table; options filled in by other code must keep to that rule.
        const methode_redressement& m = *methode_numero(o.methode);
        // -1 is no exit status: it tells redresser_photo() to start again on the buffered path. It
        // has to be returned before any line or output is written.
        if (!c.charger(entree, octets_par_pixel_chemin(o))) return -1;
        // Counted between the load and the decoding, because the decoder's notes are counted apart
        // by notes_decodage().
        notes_chargement = e.images.image_jpeg.metadonnees.notes.size();
        // The initial frame goes in first; corners that were given or found replace it further
        // down.
        cadre_initial(e.cadre);
        // --trouver-cadre: the frame found in the picture, decoded whole
        // first (it is held whole anyway), the search making its working
        // copy from the rows as they are decoded; the straightening then
        // reads the picture decoded.
        std::array<std::int32_t, 8> trouves{};
        std::string ligne_cadre;
        // Given corners win over the search, so a photo listed in the corners file keeps its own
        // even with --trouver-cadre.
        if (o.trouver_cadre && !coins) {
            const cadre_trouve trouve = chercher_en_decodant(
                e.images.image, fils, [&](const annonce_lignes& annonce) { c.decoder_tout(annonce); });
            // On failure this call is what supplies message; nothing is set here before returning.
            if (!cadre_en_coins(trouve, separateur, trouves, ligne_cadre, message)) {
                ecrire(false);
                return sortie_echec;
            }
            // coins now points to trouves, which is why that array is declared outside this block:
            // it must last until installer_coins() has read it.
            coins = &trouves;
        }
        // Corners the frame closing refuses: the usual path has decoded the
        // picture by then, and its errors come first.
        if (coins) {
            try {
                installer_coins(e, *coins);
            } catch (...) {
                // If decoding fails, its exception leaves this handler in place of the frame's.
                // Otherwise the picture now counts as decoded, so ecrire can report a damaged file
                // before the frame's message.
                c.decoder_tout();
                throw;
            }
        }
        // The mark moves past whatever was logged while the frame was set up. The found frame's
        // line is added after it, so it opens the trace that is printed.
        lignes_avant = e.journal.taille();
        if (!ligne_cadre.empty()) e.journal.ajouter(ligne_cadre);
        options_redressement options_methode;
        options_methode.boucle.fils = fils;
        options_methode.boucle.progression = rappel;
        options_methode.proportions.focale_mm = o.focale;
        options_methode.proportions.rapport = o.rapport;
        // Straightening, crop and save are one call here. A false return means there is no frame
        // to straighten; other failures arrive as exceptions.
        if (!m.enregistrer_en_flux(c, sortie, options_methode, o.recadrer)) {
            ecrire(false);
            message = traduire(messages::cadre_absent);
            return sortie_echec;
        }
        ecrire(true);
        return sortie_ok;
    } catch (const erreur& x) {
        // The trace lines reached before the failure are still handed over, but not the notes that
        // belong to a successful save.
        ecrire(false);
        message = x.message();
    } catch (const std::bad_alloc&) {
        ecrire(false);
        message = traduire(messages::memoire_insuffisante);
    }
    return sortie_echec;
}

}  // namespace

// Numbered markers let a translation move or repeat the three values. The list of method numbers
// follows the method table, but the paragraphs describing each method are plain text, so a new
// method needs its own words here.
std::string texte_aide() {
    // One text for the catalogue: %1$s the program, %2$s the corners' form,
    // %3$s the method numbers.
    return traduire_avec(
        "Usage : %1$s [--coins %2$s] [--methode %3$s] [--recadrer]\n"
           "                        [--focale MM] [--rapport R | --format NOM] [--journal]\n"
           "                        ENTREE.jpg SORTIE.jpg\n"
           "        %1$s [options] --trouver-cadre ENTREE.jpg SORTIE.jpg\n"
           "        %1$s [options] [--taches N] [--coins-fichier F]\n"
           "                        --sortie DOSSIER ENTREE.jpg...\n"
           "        %1$s --lister-cadres ENTREE.jpg...\n"
           "\n"
           "Redresse la photo ENTREE.jpg : le cadre à quatre coins devient un rectangle droit\n"
           "(centré dans l'image avec les méthodes 0 et 3, autour du centre du cadre avec\n"
           "les méthodes 1 et 2), et le résultat est enregistré en JPEG dans SORTIE.jpg\n"
           "(qualité 90, progressif si ENTREE.jpg l'est). SORTIE.jpg n'est remplacé qu'une\n"
           "fois l'image entièrement écrite.\n"
           "\n"
           "Avec --sortie DOSSIER, redresse chaque ENTREE.jpg avec les mêmes options et écrit\n"
           "le résultat dans DOSSIER (créé au besoin) sous le même nom de fichier, plusieurs\n"
           "photos à la fois. Un échec n'arrête pas les autres photos : une ligne nomme la\n"
           "photo et donne le message, et le statut de sortie est alors 1.\n"
           "\n"
           "La photo est d'abord tournée selon son orientation EXIF, comme l'affichent les\n"
           "visionneuses ; les coins de --coins sont ceux de cette image droite. SORTIE.jpg\n"
           "reprend les métadonnées d'ENTREE.jpg (EXIF avec l'orientation 1, XMP, IPTC,\n"
           "commentaire, profil de couleur ICC), sans la vignette.\n"
           "\n"
           "Formats : ENTREE.jpg peut être une photo JPEG, PNG, TIFF (première page), WebP\n"
           "ou HEIC/HEIF (AVIF si la bibliothèque le décode), reconnue à son contenu ; la\n"
           "transparence est composée sur du blanc, les images à 16 bits par composante\n"
           "sont réduites à 8 bits. SORTIE.jpg est écrit en PNG si son nom finit par .png,\n"
           "en TIFF (compression deflate) s'il finit par .tif ou .tiff, en JPEG sinon. En\n"
           "lot, une photo JPEG, PNG ou TIFF garde son nom, une photo WebP ou HEIC devient\n"
           "NOM.jpg.\n"
           "\n"
           "Options :\n"
           "  --coins X1,Y1,X2,Y2,X3,Y3,X4,Y4\n"
           "                les quatre coins du cadre, en pixels de l'image en taille réelle,\n"
           "                à partir de n'importe quel coin et dans l'un ou l'autre sens ;\n"
           "                sans cette option, le cadre intégré est utilisé\n"
           "  --methode N   méthode de redressement : 0 (par défaut) celle du bouton\n"
           "                « Redresser » ; 1, 2 et 3 les méthodes « Redresser1 »,\n"
           "                « Redresser2 » et « Redresser3 » ; 4 « Proportions réelles », qui\n"
           "                rend au cadre les proportions du rectangle photographié\n"
           "  --recadrer    recadre le résultat sur le cadre redressé, sans les marges\n"
           "                (méthode 4 : le rectangle seul, à la résolution de la photo)\n"
           "  --focale MM   méthode 4 : focale en équivalent 24x36 (remplace celle du fichier)\n"
           "  --rapport R   méthode 4 : rapport largeur/hauteur imposé au résultat (0.7071 : A4)\n"
           "  --format NOM  méthode 4 : rapport d'un format courant : A4, A4-paysage, lettre,\n"
           "                lettre-paysage, carre\n"
           "  --sans-metadonnees\n"
           "                n'écrit aucune métadonnée dans SORTIE.jpg (ni date, ni appareil,\n"
           "                ni position GPS, ni profil de couleur)\n"
           "  --journal     écrit sur la sortie d'erreur les métadonnées ignorées (et\n"
           "                pourquoi), le cadre trouvé avec sa confiance et les lignes de\n"
           "                trace du redressement\n"
           "                (en lot, celles de chaque photo ensemble, précédées de son nom)\n"
           "  --sortie DOSSIER\n"
           "                redresse en lot toutes les photos nommées, résultats dans DOSSIER\n"
           "  --format-sortie jpg|png|tif\n"
           "                en lot, écrit chaque photo dans ce format (avec son extension)\n"
           "  --taches N    en lot, nombre de photos traitées à la fois (par défaut, une par\n"
           "                processeur ; moins si la mémoire disponible ne suffit pas)\n"
           "  --coins-fichier F\n"
           "                les coins de chaque photo, une ligne « NOM X1,Y1,...,X4,Y4 » par\n"
           "                photo (NOM : le nom du fichier, sans son dossier ; lignes vides et\n"
           "                lignes commençant par # ignorées) ; une photo absente du fichier\n"
           "                prend les coins de --coins, ou à défaut le cadre intégré\n"
           "  --trouver-cadre\n"
           "                trouve le cadre dans la photo elle-même (les bords de la feuille\n"
           "                photographiée) au lieu du cadre intégré ; une photo listée par\n"
           "                --coins-fichier prend sa ligne ; une photo dont le cadre est\n"
           "                introuvable échoue : « Cadre introuvable : raison »\n"
           "  --lister-cadres\n"
           "                n'écrit aucune image : écrit sur la sortie standard une ligne\n"
           "                « NOM X1,Y1,...,X4,Y4 » par photo (le format de --coins-fichier,\n"
           "                coins à partir du coin en haut à gauche, dans le sens des\n"
           "                aiguilles d'une montre), ou « # NOM : Cadre introuvable : raison » ;\n"
           "                statut 1 si un cadre manque\n"
           "  --help        affiche cette aide\n"
           "\n"
           "Statut de sortie : 0 en cas de succès, 1 si le redressement ou l'enregistrement\n"
           "échoue (le message est écrit sur la sortie d'erreur), 2 si la ligne de commande\n"
           "est incorrecte.\n",
        {nom_programme, format_coins, liste_methodes("|", "|")});
}

// Works in two stages: the loop reads each argument alone, then the checks after it compare
// options with one another, which has to wait because options may come in any order. A simple
// option given twice keeps its last value.
options analyser_arguments(const std::vector<std::string>& arguments) {
    options o;
    std::vector<std::string> fichiers;
    bool fin_options = false;
    std::string option_rapport;  // --rapport or --format, whichever came
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (fin_options || a.size() < 2 || a[0] != '-') {
            fichiers.push_back(a);  // "-" alone is a file name like any other
            continue;
        }
        // Only the first "--" is swallowed; after it, a second one or "--journal" is taken as a
        // file name.
        if (a == "--") {
            fin_options = true;
            continue;
        }
        // Returns at once and skips the cross-checks, so "--help --inconnu" shows the help, while
        // "--inconnu --help" is an error because the unknown option is met first.
        if (a == "--help" || a == "-h") {
            o.aide = true;
            return o;
        }
        if (a == "--journal") {
            o.journal = true;
            continue;
        }
        if (a == "--trouver-cadre") {
            o.trouver_cadre = true;
            continue;
        }
        if (a == "--lister-cadres") {
            o.lister_cadres = true;
            continue;
        }
        // Options with a value: "--nom valeur" or "--nom=valeur".
        const auto egal = a.find('=');
        // Without "=", egal is npos and nom is the whole argument. For "--methode=4", egal is 9,
        // nom is "--methode" and the value is "4".
        const std::string nom = a.substr(0, egal);
        // The option's value, after "=" or as the next argument; without one,
        // a usage error saying what the option expects.
        const auto valeur_de = [&](const std::string& attendu) {
            if (egal != std::string::npos) return a.substr(egal + 1);
            // Moves the loop's index past the value, so each option must call this once only. The
            // next argument is taken even if it starts with a dash, which negative corners such as
            // "-5,0,..." need.
            if (i + 1 < arguments.size()) return arguments[++i];
            if (attendu.empty()) throw erreur_usage(traduire_avec("l'option %s demande une valeur", {nom}));
            throw erreur_usage(traduire_avec("l'option %s demande une valeur (%s)", {nom, attendu}));
        };
        if (nom == "--coins") {
            const std::string valeur = valeur_de(format_coins);
            // The corners go straight into o; a partial read does not matter because the exception
            // abandons o.
            if (!lire_coins(valeur, o.coins))
                throw erreur_usage(traduire_avec("--coins attend huit entiers séparés par des virgules (%s), pas « %s »",
                                                 {format_coins, valeur}));
            o.avec_coins = true;
            continue;
        }
        if (nom == "--methode") {
            // Catalogue: the last separator of the method numbers, "0, 1, 2, 3 ou 4".
            const std::string numeros = liste_methodes(", ", traduire(" ou "));
            const std::string valeur = valeur_de(numeros);
            const int n = lire_numero(valeur);
            // An unreadable number is -1, which the table does not hold, so bad text and unknown
            // methods end in the same error. This check is what lets later code dereference
            // methode_numero(o.methode) directly.
            if (!methode_numero(n))
                throw erreur_usage(traduire_avec("--methode attend %s, pas « %s »", {numeros, valeur}));
            o.methode = n;
            continue;
        }
        if (nom == "--focale" || nom == "--rapport" || nom == "--format") {
            const std::string valeur = valeur_de("");
            // Both give the result's ratio: together, one would silently
            // override the other.
            if (nom != "--focale") {
                // Repeating the same option is accepted and the last value wins; only a mix of the
                // two is refused.
                if (!option_rapport.empty() && option_rapport != nom)
                    throw erreur_usage(traduire("--rapport et --format se contredisent : un seul des deux"));
                option_rapport = nom;
            }
            if (nom == "--focale") {
                if (!lire_reel(valeur, 1, 10000, o.focale))
                    throw erreur_usage(
                        traduire_avec("--focale attend une focale en mm entre 1 et 10000, pas « %s »", {valeur}));
            } else if (nom == "--rapport") {
                if (!lire_reel(valeur, 0.001, 1000, o.rapport))
                    throw erreur_usage(
                        traduire_avec("--rapport attend un nombre entre 0.001 et 1000, pas « %s »", {valeur}));
            } else {
                const std::optional<double> r = rapport_format(valeur);
                if (!r)
                    throw erreur_usage(traduire_avec(
                        "--format attend A4, A4-paysage, lettre, lettre-paysage ou carre, pas « %s »", {valeur}));
                o.rapport = *r;
            }
            continue;
        }
        if (a == "--recadrer") {
            o.recadrer = true;
            continue;
        }
        if (nom == "--sortie" || nom == "--taches" || nom == "--coins-fichier" || nom == "--format-sortie") {
            const std::string valeur = valeur_de("");
            if (nom == "--format-sortie") {
                if (valeur != "jpg" && valeur != "png" && valeur != "tif")
                    throw erreur_usage(traduire_avec("--format-sortie attend jpg, png ou tif, pas « %s »", {valeur}));
                o.format_sortie = valeur;
            } else if (nom == "--sortie") {
                // "--sortie=" gets this far with an empty value, since the "=" form takes whatever
                // follows it, even nothing.
                if (valeur.empty()) throw erreur_usage(traduire("--sortie attend un dossier"));
                o.lot = true;
                o.dossier_sortie = valeur;
            } else if (nom == "--coins-fichier") {
                if (valeur.empty()) throw erreur_usage(traduire("--coins-fichier attend un nom de fichier"));
                o.coins_fichier = valeur;
            } else {
                int n = 0;
                const auto [fin, ec] = std::from_chars(valeur.data(), valeur.data() + valeur.size(), n);
                // The whole text must be a number: "4x" stops before the end and is refused. 0 is
                // refused too, because it stands for "not given" in options.
                if (ec != std::errc() || fin != valeur.data() + valeur.size() || n < 1 || n > taches_max)
                    throw erreur_usage(traduire_avec("--taches attend un nombre entre 1 et %s, pas « %s »",
                                                     {std::to_string(taches_max), valeur}));
                o.taches = n;
            }
            continue;
        }
        if (a == "--sans-metadonnees") {
            o.sans_metadonnees = true;
            continue;
        }
        // The plain forms of these options were matched above, so only something like
        // "--recadrer=1" arrives here; it gets a clearer message than "unknown option".
        if (egal != std::string::npos && (nom == "--journal" || nom == "--recadrer" || nom == "--sans-metadonnees" ||
                                          nom == "--trouver-cadre" || nom == "--lister-cadres"))
            throw erreur_usage(traduire_avec("l'option %s ne prend pas de valeur", {nom}));
        throw erreur_usage(traduire_avec("option inconnue : %s", {a}));
    }
    if (o.trouver_cadre && o.avec_coins)
        throw erreur_usage(traduire("--coins et --trouver-cadre s'excluent : le cadre est donné ou trouvé"));
    // Listing is settled before the batch and single-photo rules, since it takes any number of
    // inputs and has no output name to look for.
    if (o.lister_cadres) {
        if (o.lot) throw erreur_usage(traduire("--lister-cadres n'écrit aucune image : pas de --sortie"));
        if (fichiers.empty()) throw erreur_usage(traduire("il faut au moins un fichier d'entrée avec --lister-cadres"));
        o.entrees = std::move(fichiers);
        return o;
    }
    if (o.lot) {
        if (fichiers.empty()) throw erreur_usage(traduire("il faut au moins un fichier d'entrée avec --sortie"));
        o.entrees = std::move(fichiers);
        return o;
    }
    // A given count is at least 1, so a value other than 0 proves that --taches was used.
    if (o.taches != 0) throw erreur_usage(traduire("l'option --taches ne sert qu'en lot, avec --sortie"));
    if (!o.format_sortie.empty())
        throw erreur_usage(traduire("l'option --format-sortie ne sert qu'en lot, avec --sortie (sinon, le nom de "
                                    "SORTIE.jpg donne le format)"));
    if (fichiers.size() != 2)
        throw erreur_usage(fichiers.size() < 2
                               ? traduire("il faut un fichier d'entrée et un fichier de sortie")
                               : traduire("trop de fichiers : un fichier d'entrée et un fichier de sortie seulement"));
    // 0 means "not given" for both values; the lower bounds of 1 and 0.001 asked of lire_reel()
    // keep a typed value from looking absent.
    if ((o.focale > 0 || o.rapport > 0) && !methode_numero(o.methode)->avec_proportions)
        throw erreur_usage(traduire("--focale, --rapport et --format ne valent que pour --methode 4"));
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
        erreurs << ligne_usage(e.what()) << '\n';
        return sortie_usage;
    }
    if (o.aide) {
        sortie << texte_aide();
        return sortie_ok;
    }

    // From here on, listing and batch have left with their own status, and the rest handles
    // exactly one input and one output.
    if (o.lister_cadres) return lister_cadres(o, sortie, erreurs, separateur);
    if (o.lot) return executer_lot(o, erreurs, separateur, progression);

    // Corners given for this photo in a corners file, else --coins.
    std::array<std::int32_t, 8> coins = o.coins;
    bool avec_coins = o.avec_coins;
    if (!o.coins_fichier.empty()) {
        try {
            const table_coins table = lire_fichier_coins(o.coins_fichier);
            if (const auto* c = table.chercher(o.entree)) {
                // The corners are copied because the table is destroyed at the end of this try
                // block.
                coins = *c;
                // Corners from the file replace those of --coins, and also turn off the search of
                // --trouver-cadre, which runs only when redresser_photo() gets a null pointer.
                avec_coins = true;
            } else {
                // Said, so that a name mistyped in the file is not a silent
                // change of frame.
                const std::string nom = extrait_ligne(std::filesystem::path(o.entree).filename().string());
                erreurs << ligne_message(
                               o.avec_coins
                                   ? traduire_avec("attention : %s ne donne pas de coins pour %s : coins de --coins",
                                                   {o.coins_fichier, nom})
                                   : traduire_avec("attention : %s ne donne pas de coins pour %s : cadre intégré",
                                                   {o.coins_fichier, nom}))
                        << '\n';
            }
        } catch (const erreur_usage& x) {
            erreurs << ligne_usage(x.what()) << '\n';
            return sortie_usage;
        }
    }

    ligne_progression ligne(erreurs, progression);
    std::function<void(std::int32_t, std::int32_t)> rappel;
    // The callback captures ligne by reference, so ligne is declared first and outlives it.
    // Without progression the function stays empty.
    if (progression) rappel = [&](std::int32_t faites, std::int32_t total) { ligne.montrer(faites, total); };
    std::vector<std::string> journal;
    std::string message;
    const int statut =
        redresser_photo(o, o.entree, o.sortie, avec_coins ? &coins : nullptr, separateur, 0, rappel, journal, message);
    // Erased before the lines below are printed, because they share the same stream and would
    // otherwise start on top of the percentage.
    ligne.effacer();
    for (const std::string& l : journal) erreurs << l << '\n';
    // A frame not found names its photo, as in a batch.
    if (statut != sortie_ok)
        erreurs << ligne_message(est_refus_cadre(message) ? o.entree + " : " + message : message) << '\n';
    return statut;
}

// Without --recadrer the method is not looked up at all; with it, o.methode must be in the table.
bool chemin_en_flux(const options& o) {
    return (!o.recadrer || methode_numero(o.methode)->flux_recadre) && !chemin_usuel_demande();
}

// Asks chemin_en_flux() again rather than taking the path as a parameter, so the figure always
// matches the path that redresser_photo() tries first.
std::uint64_t octets_par_pixel_chemin(const options& o) {
    return chemin_en_flux(o) ? methode_numero(o.methode)->octets_flux : octets_par_pixel_jeu;
}

int redresser_photo(const options& o, const std::string& entree, const std::string& sortie,
                    const std::array<std::int32_t, 8>* coins, char separateur, int fils,
                    const std::function<void(std::int32_t faites, std::int32_t total)>& rappel,
                    std::vector<std::string>& journal, std::string& message) {
    // The default method and methods 2 and 4 hold the full-size picture
    // alone, methods 1 and 3 their work rasters no longer than they need
    // them; set TAVRIN_TAMPONS=1 to take the usual path (for comparisons).
    if (chemin_en_flux(o)) {
        const int statut = redresser_en_flux(o, entree, sortie, coins, separateur, fils, rappel, journal, message);
        // 0 and 1 are final results. Only -1 goes on to the buffered path, and by then the
        // streaming state is destroyed, so the two are not held in memory together.
        if (statut >= 0) return statut;
        // Empties the caller's journal altogether, so the caller should pass a vector that holds
        // nothing it wants to keep.
        journal.clear();
        message.clear();
    }
    etat_tavrin e;
    e.journal.separateur = separateur;
    e.garder_metadonnees = !o.sans_metadonnees;
    // The metadata skipped (at load, then at save), printed with the trace.
    std::size_t notes_ecrites = 0;
    auto ecrire_notes = [&] {
        const std::vector<std::string>& notes = e.images.image_jpeg.metadonnees.notes;
        if (!o.journal) return;
        // Copies only what is new since the last call. With two notes after the load and a third
        // from the save, the first call writes 0 and 1, the second writes 2.
        for (std::size_t i = notes_ecrites; i < notes.size(); ++i) journal.push_back(notes[i]);
        notes_ecrites = notes.size();
    };
    std::size_t deja_ecrites = e.journal.taille();
    // The straightening's trace lines, kept also when it fails part-way.
    auto ecrire_journal = [&] {
        if (!o.journal) return;
        for (std::size_t i = deja_ecrites; i < e.journal.lignes.size(); ++i) journal.push_back(e.journal.lignes[i]);
        deja_ecrites = e.journal.lignes.size();
    };
    try {
        // Load, prepare and install the built-in frame, as at start-up.
        demarrer(e, {entree});
        // Reported even without --journal, unlike the notes and the trace lines.
        if (e.images.jpeg_endommage)
            journal.push_back(ligne_message(traduire(message_fichier_endommage)));
        ecrire_notes();
        std::array<std::int32_t, 8> trouves{};
        std::string ligne_cadre;
        if (o.trouver_cadre && !coins) {
            // The notes of the load are already in the journal at this point, and message is
            // filled by the call, so returning directly loses neither.
            if (!cadre_de_l_image(e.images.image, fils, separateur, trouves, ligne_cadre, message)) return sortie_echec;
            coins = &trouves;
        }
        if (coins) installer_coins(e, *coins);
        // Lines logged by the start-up and by the corners fall before this mark and are not
        // printed; the found frame's line comes after it and is.
        deja_ecrites = e.journal.taille();
        if (!ligne_cadre.empty()) e.journal.ajouter(ligne_cadre);
        options_redressement options_methode;
        options_methode.boucle.fils = fils;
        options_methode.boucle.progression = rappel;
        // Method 4's settings; with --recadrer it makes the crop at once, at
        // the photo's resolution, and its crop step then has nothing to do.
        options_methode.proportions.focale_mm = o.focale;
        options_methode.proportions.rapport = o.rapport;
        options_methode.proportions.recadrer = o.recadrer;
        const methode_redressement& m = *methode_numero(o.methode);
        const bool redresse = m.redresser(e, options_methode);
        // Cropping needs a straightened result, so it is skipped when redresser() found no frame.
        if (redresse && o.recadrer) {
            m.recadrer(e);
            // A cut too thin for the encoder is refused with its size.
            const raster& r = e.images.image2();
            verifier_taille_resultat(r.largeur(), r.hauteur());
        }
        // Placed before the test on redresse so that the trace is also given when there was no
        // frame.
        ecrire_journal();
        if (!redresse) {
            message = traduire(messages::cadre_absent);
            return sortie_echec;
        }
        // The second call to ecrire_notes() must follow the save, which can add notes of its own.
        // If the save raises an error, those notes are not written.
        enregistrer(e, sortie);
        ecrire_notes();
        return sortie_ok;
    } catch (const erreur& x) {
        // Adds only lines logged since the last call, so an error raised by the save does not
        // print the trace twice.
        ecrire_journal();
        message = x.message();
    } catch (const std::bad_alloc&) {
        ecrire_journal();
        message = traduire(messages::memoire_insuffisante);
    }
    return sortie_echec;
}

}  // namespace tavrin::cli
