#pragma once
// The straightening methods, one entry each: its number (as --methode and
// the tests know it), the window's button, what it needs kept, its plan
// (straighten/plan.h: its steps and passes, hence where its result lies and
// how many passes it runs) and the rectangle it crops to. The window's
// buttons, the command-line tool, the benches, the fuzz targets and the
// tests all read this table; a new method is one more entry and its plan.

#include <cstdint>
#include <span>
#include <string>

#include "editing/recadrage.h"
#include "shell/etat.h"
#include "straighten/plan.h"
#include "straighten/proportions.h"
#include "straighten/redressement.h"

namespace tavrin {

class chaine_flux;

// What a straightening run is given. A method reads the fields it knows;
// one with settings of its own adds them here, with defaults that leave the
// other methods as they are.
struct options_redressement {
    // Literal or fast loops, threads, progress (on the calling thread, over
    // all the passes of the method).
    reglages_boucle boucle;
    // Method 4: the ratio or focal length known, and whether to make the
    // rectangle alone at once.
    demande_proportions proportions;
};

// What a method needs kept beside the full-size picture as prepared.
enum garde_methode : unsigned {
    garde_travail1 = 1u << 0,      // writes travail1
    garde_travail2 = 1u << 1,      // writes travail2
    garde_image = 1u << 2,         // writes the full-size picture itself
    garde_affichage = 1u << 3,     // draws on the display copy while it runs: a failure part-way shows it
};

struct methode_redressement {
    int numero;
    const char* nom;       // short name, for benches and test traces
    const char* bouton;    // object name of the window's button that starts it; nullptr: none
    unsigned garde;        // garde_methode flags
    // Its frame steps and passes (straighten/plan.h), which the window runs
    // on whole rasters and the command-line tool's streamed chain with its
    // driver.
    const plan_methode* plan;
    // The rectangle its crop cuts the result to, from what the method left
    // in the state (its straightened frame), for the window's crop and the
    // streamed chain's cut alike; nullptr for a method whose crop is its
    // own (method 4 makes the rectangle alone at the photo's resolution).
    rectangle_reel (*rectangle)(const etat_tavrin& e);
    // Crops the result to the straightened frame (see recadrer_resultat):
    // to rectangle, or the method's own way.
    void (*recadrer)(etat_tavrin& e);
    bool flux_recadre;          // the streamed chain also crops its result
    std::uint64_t octets_flux;  // bytes a pixel the streamed chain's load asks for
    // Takes the ratio or the focal length of the photographed rectangle
    // (the command line's --focale, --rapport, --format).
    bool avec_proportions;

    // Resampling passes over the whole picture: its plan's.
    int nb_passes() const { return static_cast<int>(plan->trajets.size()); }

    // Runs the method on whole rasters and shows its result (redresser_plan);
    // false, having done nothing, when the frame is not closed (fewer than
    // five points).
    bool redresser(etat_tavrin& e, const options_redressement& o) const;
    // The command-line tool's streamed chain (shell/chaine.h): runs the
    // method and saves its result into nom, cropped as it streams when
    // recadrer is asked and flux_recadre allows it (a crop of the method's
    // own goes with the method's request); false when the frame is not
    // closed.
    bool enregistrer_en_flux(chaine_flux& c, const std::string& nom, const options_redressement& o,
                             bool recadrer) const;
};

// Every method, in the order of their numbers.
std::span<const methode_redressement> methodes_redressement();

// The method of that number, or nullptr.
const methode_redressement* methode_numero(int numero);

// The numbers of every method as a list for a sentence: "0, 1, 2 ou 3"
// with separateur ", " and dernier " ou ", "0|1|2|3" with "|" twice.
std::string liste_methodes(const char* separateur, const char* dernier);

// The raster holding method m's result.
const raster& resultat_methode(const etat_tavrin& e, const methode_redressement& m);

}  // namespace tavrin
