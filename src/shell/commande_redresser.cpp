// "Redresser": the default straightening command.

#include "editing/recadrage.h"
#include "frame/cadre.h"
#include "raster/jeu_images.h"
#include "shell/commandes.h"
#include "straighten/geometrie.h"
#include "straighten/redressement.h"

namespace tavrin {

void etapes_geometrie_defaut(etat_tavrin& e) {
    lister_points(e.cadre, e.journal);
    trouver_axes(e.cadre, e.geo, e.journal);

    const std::int32_t larg = e.images.larg_img;
    const std::int32_t haut = e.images.haut_img;
    rotation_horizon(e.cadre, larg, haut, e.geo);
    constantes_perspective(larg, haut, e.geo);
    facteur_aspect(e.geo);
    rotation_cadre(e.geo);
    echelle_finale(larg, haut, e.geo, e.journal);
}

bool redresser_defaut(etat_tavrin& e, const reglages_boucle& reglages) {
    // The one condition the program checks itself: a closed frame.
    if (e.cadre.nb_points < 5) return false;

    etapes_geometrie_defaut(e);

    // A crop since the last load may have replaced travail1: put it back to
    // W x H with its row table before the loop writes through that table.
    retablir_rasters(e.images);
    boucle_defaut_rapide(e.images, e.geo, reglages);

    // Tracing stays blocked until the next load; the frame itself is kept,
    // so the command can run again on the same picture.
    e.cadre.redresse = true;
    e.cadre.trace_en_cours = false;
    afficher_resultat(e.images, &e.images.travail1);
    return true;
}

}  // namespace tavrin
