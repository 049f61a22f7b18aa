#pragma once
// tavrin-redresser: straightens a JPEG picture without the window.
//
//   tavrin-redresser [--coins X1,Y1,X2,Y2,X3,Y3,X4,Y4] [--methode 0|1|2|3|4] [--recadrer]
//                    [--focale MM] [--rapport R | --format NOM] [--sans-metadonnees]
//                    [--journal] ENTREE.jpg SORTIE.jpg
//   tavrin-redresser [options] [--taches N] [--coins-fichier F] --sortie DOSSIER ENTREE.jpg...
//   tavrin-redresser --lister-cadres ENTREE.jpg...
//
// The second form is the batch (cli/lot.h).
// The tool's whole behaviour is in executer(), so that tests can run it
// without a process; main() only reads the locale's decimal separator.

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::cli {

inline constexpr const char* nom_programme = "tavrin-redresser";

// Exit statuses.
inline constexpr int sortie_ok = 0;
inline constexpr int sortie_echec = 1;  // the program failed: its message
inline constexpr int sortie_usage = 2;  // wrong command line

struct options {
    bool aide = false;
    bool journal = false;
    // Frame corners in full-size pixels, X1, Y1, ..., X4, Y4, in any corner
    // order; without them the built-in frame is used.
    bool avec_coins = false;
    std::array<std::int32_t, 8> coins{};
    // Straightening method: a number of the method table (0 the default,
    // "Redresser"; 1 to 3 the window's hidden methods; 4 "Proportions
    // réelles").
    int methode = 0;
    // Method 4: the 35 mm-equivalent focal length (--focale) and the
    // width/height ratio of the result (--rapport, --format); 0 when not given.
    double focale = 0;
    double rapport = 0;
    // Crop the result to the straightened frame.
    bool recadrer = false;
    // Write the result without the input's metadata (EXIF, XMP, IPTC,
    // comment, ICC profile).
    bool sans_metadonnees = false;
    std::string entree;
    std::string sortie;
    // Batch: with --sortie DOSSIER every file named is an input, written
    // under its own name into DOSSIER (cli/lot.h).
    bool lot = false;
    std::string dossier_sortie;
    std::vector<std::string> entrees;
    // --format-sortie: the extension (jpg, png, tif) and so the format of
    // every output of a batch; empty: each output named after its input.
    std::string format_sortie;
    int taches = 0;  // photos straightened at once, 1 to taches_max; 0: one per processor
    // "NOM X1,Y1,...,X4,Y4" lines giving each photo's corners.
    std::string coins_fichier;
    // --trouver-cadre: a photo without corners (from the corners file) has
    // its frame found in it instead of the built-in frame (cli/cadres.h).
    bool trouver_cadre = false;
    // --lister-cadres: the frames found in entrees printed, no picture written.
    bool lister_cadres = false;
};

// "X1,Y1,...,X4,Y4": exactly eight decimal integers (optional minus sign)
// that fit 32 bits, separated by single commas, nothing else.
bool lire_coins(const std::string& texte, std::array<std::int32_t, 8>& coins);
inline constexpr int taches_max = 256;
inline constexpr const char* format_coins = "X1,Y1,X2,Y2,X3,Y3,X4,Y4";

// "<avant> : <apres>" in the user's language (the French colon has a space
// before it, the English one none).
std::string deux_points(const std::string& avant, const std::string& apres);
// A line of the tool's messages on stderr: "tavrin-redresser : <texte>".
std::string ligne_message(const std::string& texte);
// A usage error's line: "tavrin-redresser : <texte> (voir --help)".
std::string ligne_usage(const std::string& texte);

// A command line the tool does not understand; the message is one line.
class erreur_usage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments (without the program name). Options may come before,
// between or after the two file names; "--" ends the options; --help stops
// the reading. Raises erreur_usage.
options analyser_arguments(const std::vector<std::string>& arguments);

// The usage text printed by --help.
std::string texte_aide();

// Runs the tool: usage on sortie for --help; errors and, with --journal, the
// metadata skipped at load or at save (why) and the trace-log lines of the
// straightening on erreurs. Reals in those lines use
// separateur as decimal separator. With progression, a line on erreurs
// shows how far the straightening has gone ("Redressement : 42 %", redrawn
// in place, erased at the end): for a terminal. Returns the exit status.
int executer(const std::vector<std::string>& arguments, std::ostream& sortie, std::ostream& erreurs,
             char separateur, bool progression = false);

// True when the photo goes the streaming path (shell/chaine.h): every
// method, with --recadrer those whose table entry streams its crop
// (flux_recadre), unless TAVRIN_TAMPONS=1 asks for the usual, buffered path
// (for comparisons).
bool chemin_en_flux(const options& o);

// The bytes a pixel the photo's load asks for: the streaming path's figure
// for its method (octets_flux of the method table), else octets_par_pixel_jeu.
std::uint64_t octets_par_pixel_chemin(const options& o);

// One photo through the tool's whole chain: load, frame (coins, or with
// o.trouver_cadre the frame found in the photo, or the built-in frame),
// straightening o.methode, crop with o.recadrer, save to sortie (replaced only once complete). With o.journal the
// straightening's trace lines are appended to journal (also when it fails
// part-way). fils and rappel go to the straightening's loops (threads, and
// progress on the calling thread). Returns sortie_ok, or sortie_echec with
// the message (in the user's language) in message.
int redresser_photo(const options& o, const std::string& entree, const std::string& sortie,
                    const std::array<std::int32_t, 8>* coins, char separateur, int fils,
                    const std::function<void(std::int32_t faites, std::int32_t total)>& rappel,
                    std::vector<std::string>& journal, std::string& message);

}  // namespace tavrin::cli
