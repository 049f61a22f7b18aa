// "Redresser": the default straightening command.

#include "editing/recadrage.h"
#include "raster/jeu_images.h"
#include "shell/commandes.h"
#include "straighten/methode_defaut.h"

namespace tavrin {

bool redresser_defaut(etat_tavrin& e, const reglages_boucle& reglages) {
    if (!redresser_plan(e, plan_defaut, reglages)) return false;
    // Tracing stays blocked until the next load; the frame itself is kept,
    // so the command can run again on the same picture.
    e.cadre.redresse = true;
    e.cadre.trace_en_cours = false;
    afficher_resultat(e.images, &e.images.travail1);
    return true;
}

}  // namespace tavrin
