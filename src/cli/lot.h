#pragma once
// tavrin-redresser's batch: the same straightening for a list of photos,
// written under their own names into one folder, several photos at once.
//
//   tavrin-redresser [options] [--taches N] [--coins-fichier F] --sortie DOSSIER ENTREE.jpg...
//
// Each photo goes through the single mode's chain (redresser_photo), with
// the same options; its corners come from the corners file, else from
// --coins, else the built-in frame. Photos run on worker threads, at most
// --taches at once (default one per processor), and fewer when the memory
// available does not hold their pictures: a photo starts only when the
// memory its pictures need, added to what the running ones need, fits what
// was available when the batch began (or when it runs alone). The
// straightening's own threads are shared out between the workers.
//
// What is printed does not depend on the order photos end in: failure
// lines ("tavrin-redresser : ENTREE : message") and, with --journal, each
// photo's trace lines (each prefixed with "ENTREE : ") come in the order of
// the command line. On a terminal one progress line follows the whole batch.
// Exit status 1 when any photo failed (the others are still written), 2 for
// a command line refused before any photo starts (a malformed corners file,
// two inputs of the same file name, an output that would replace an input).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "cli/options.h"
#include "raster/jeu_images.h"

namespace tavrin::cli {

// The lines of a corners file: each photo's file name (without folder) and
// its corners, X1, Y1, ..., X4, Y4.
struct table_coins {
    std::map<std::string, std::array<std::int32_t, 8>> coins;
    // The line each name was read from, for the warnings.
    std::map<std::string, int> lignes;
    std::string fichier;

    // The corners given for the photo of that path (matched by its file
    // name), or null.
    const std::array<std::int32_t, 8>* chercher(const std::string& chemin) const;
};

// Reads the corners file: one "NOM X1,Y1,X2,Y2,X3,Y3,X4,Y4" a line, NOM
// (which may hold blanks) separated from the corners by blanks; blank lines
// and lines starting with # are skipped, a trailing carriage return is
// dropped, and so is a UTF-8 byte-order mark at the start of the file (as
// some editors write). A line quoted in a message is cut to a readable
// length, its control bytes shown as \xNN. Raises erreur_usage naming the file and the line for a line that
// is not of that form or names a photo twice, and for a file that cannot
// be read.
table_coins lire_fichier_coins(const std::string& nom);
table_coins lire_coins_texte(const std::string& texte, const std::string& nom_fichier);

// The line of a corners file as a message quotes it: at most 80
// characters (cut at a character's start, "…" added), control bytes and
// DEL shown as \xNN.
std::string extrait_ligne(const std::string& ligne);

// What the batch takes from the machine, replaceable by tests.
struct environnement_lot {
    // Processors the batch may use; 0: those of the process's affinity mask.
    int processeurs = 0;
    // Memory the photos may hold together, in bytes; 0: memoire_disponible()
    // when the batch begins.
    std::uint64_t memoire = 0;
    // Called (under the batch's lock) each time a photo starts, with the
    // number of photos running now that it has started.
    std::function<void(int en_cours)> debut_photo;
};

// The file name a batch writes for the input named nom (its file name) at
// chemin: with format_sortie ("jpg", "png" or "tif") the name with that
// extension; else nom itself for a picture the tool writes in its format
// (JPEG, PNG, TIFF: the output's name tells its format, see format_de_nom),
// and nom with the extension .jpg for a WebP or HEIF picture.
std::string nom_de_sortie(const std::string& nom, const std::string& chemin, const std::string& format_sortie);

// Memory a photo's pictures take while it is straightened, estimated from
// its header as the loader does, with octets_par_pixel bytes a pixel (the
// figure of the path the photo takes: see octets_par_pixel_chemin); 0 when the file
// cannot be read or its header is refused (the load then fails at once with
// its own message).
std::uint64_t memoire_photo(const std::string& chemin, std::uint64_t octets_par_pixel = octets_par_pixel_jeu);

// Runs the batch of o (o.lot is set). Returns the exit status.
int executer_lot(const options& o, std::ostream& erreurs, char separateur, bool progression,
                 const environnement_lot& env = {});

}  // namespace tavrin::cli
