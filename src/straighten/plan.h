#pragma once
// A straightening method as its plan: the ordered frame steps and
// resampling passes, written once, and a driver that runs the passes.
//
// A method's steps (methode1.cpp, methode3.cpp, ...) compute what each pass
// needs from the frame, hand the pass to the driver, then carry the corners
// on. The driver decides how the pass runs: on whole rasters (the window,
// which keeps every work raster for what it shows), or streamed (the
// command-line tool, shell/chaine.cpp), where a pass may be made a band of
// rows at a time as the picture is decoded or as the encoder takes them,
// and a work raster lives only as long as a pass reads it. Both run the same
// steps in the same order: the trace lines, the corners and every byte of
// the result are the same.
//
// What the driver needs to know of a pass: the rasters it reads and writes,
// how to run it whole, how to make its rows one at a time when it can, and
// which pixels it may leave. Two kinds of pixels are left:
//   - pixels of a pass's target that no later pass reads (colonnes_ignorees,
//     passes_rapides.h): a driver that lets the work rasters go after the
//     method lets the pass skip them;
//   - pixels a pass does not write, which keep what its target held
//     (zones_laissees below): a driver may keep those alone and hand the
//     target's raster to an earlier pass.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "common/journal.h"
#include "frame/cadre.h"
#include "raster/jeu_images.h"
#include "straighten/geometrie.h"
#include "straighten/proportions.h"
#include "straighten/redressement.h"

namespace tavrin {

class boucle_en_lignes;

// The rasters a pass reads or writes: the full-size picture as prepared
// (its own raster, which a method may write), the two work rasters, and a
// result of a size of its own (method 4's rectangle alone), which the
// driver holds.
enum class raster_plan { image, travail1, travail2, propre };

// The set's raster of kind r (not propre, which the driver holds).
raster& raster_du_plan(jeu_images& j, raster_plan r);
table_lignes& table_du_plan(jeu_images& j, raster_plan r);

// A pass's source and target, as a method's plan lists them before it runs.
struct trajet_passe {
    raster_plan source, cible;
};

// The pixels of a larg x haut target a pass leaves (writes nothing there):
// whole rows [0, haut_garde) and [bas_garde, haut), and between them the
// columns [0, gauche) and [droite, larg). A driver keeps those of the
// target's first content (garder), and starts each row of the pass's output
// from them (poser), the pass writing every other pixel.
struct zones_laissees {
    std::int32_t larg = 0, haut = 0;
    std::int32_t haut_garde = 0, bas_garde = 0, gauche = 0, droite = 0;

    // The pixels kept, out of larg x haut.
    std::uint64_t pixels() const;
};

// Storage for the pixels of zones_laissees.
class pixels_laisses {
public:
    explicit pixels_laisses(const zones_laissees& z);
    // Keeps those of row i (larg pixels) before anything else writes it.
    void garder(std::int32_t i, const std::uint8_t* ligne);
    // Row i with the kept pixels in place (the others left as they are).
    void poser(std::int32_t i, std::uint8_t* ligne) const;
    // A whole raster holding them, the rest left to the pass, its table set.
    void restituer(raster& image, table_lignes& table) const;

private:
    zones_laissees z_;
    raster dessus_, dessous_, gauche_, droite_;
};

// A resampling pass as a method's steps hand it to the driver.
struct passe_plan {
    int rang = 0;       // among the method's passes, from 0 (progress)
    int nb_passes = 1;  // the method's passes
    raster_plan source = raster_plan::image;
    raster_plan cible = raster_plan::travail1;  // propre: the last pass's alone
    // A target of its own (propre): its size.
    std::int32_t larg = 0, haut = 0;
    // The pass on whole rasters (literal or fast as the settings say), into
    // cible, the target ready: it holds, where the pass writes nothing, what
    // the pass must keep (a target of the set is also reached through the
    // set's row tables). Gives any failure in the literal order.
    std::function<void(raster& cible)> entiere;
    // The pass one output row at a time (lignes_passe.h), or null when it
    // cannot go so; empty when it never can.
    std::function<std::unique_ptr<boucle_en_lignes>()> lignes;
    // For a pass before the last: the pixels the method's last pass will
    // leave in its target, forecast from the frame as it stands now (false
    // when they cannot be, or are not worth keeping alone); empty when the
    // method has no such forecast.
    std::function<bool(zones_laissees&)> laissees_derniere;
};

// Runs the passes a method's steps hand it.
class conducteur_passes {
public:
    virtual ~conducteur_passes() = default;
    // The rasters made ready for the passes, where the method's steps say
    // (before a figure they draw on the display copy).
    virtual void preparer_rasters() = 0;
    // True when the work rasters go once the method is done: a pass may
    // then leave the pixels no later pass reads (its colonnes_ignorees).
    virtual bool rasters_ephemeres() const = 0;
    // Runs p: its result in its target, or (the last pass of a streamed
    // run) wherever the driver sends it.
    virtual void passe(const passe_plan& p) = 0;
};

// What a method's steps work on.
struct contexte_methode {
    magasin_cadre& cadre;
    jeu_images& images;
    etat_geometrie& geo;
    journal_trace& journal;
    const reglages_boucle& reglages;
    // Method 4: the ratio or focal length known, and whether to make the
    // rectangle alone.
    const demande_proportions& proportions;
};

// A method's plan: its passes' sources and targets in order, and its steps,
// run on a closed frame (at least five points), which hand each pass to d.
struct plan_methode {
    std::span<const trajet_passe> trajets;
    void (*etapes)(const contexte_methode& c, conducteur_passes& d);
};

}  // namespace tavrin
