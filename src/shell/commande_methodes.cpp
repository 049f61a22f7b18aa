// The hidden commands: straightening methods 1 to 3, crop and revert.

#include "editing/recadrage.h"
#include "frame/cadre.h"
#include "raster/jeu_images.h"
#include "shell/commandes.h"
#include "straighten/geometrie.h"
#include "straighten/methode1.h"
#include "straighten/methode2.h"
#include "straighten/methode3.h"

namespace tavrin {

namespace {

// Tracing stays blocked until the next load; the frame keeps the corners
// the method moved, so that a further command starts from them.
void terminer(etat_tavrin& e) {
    e.cadre.redresse = true;
    e.cadre.trace_en_cours = false;
}

}  // namespace

bool redresser_methode1(etat_tavrin& e, const reglages_boucle& reglages) {
    if (e.cadre.nb_points < 5) return false;
    lister_points(e.cadre, e.journal);
    trouver_axes(e.cadre, e.geo, e.journal);
    retablir_rasters(e.images);
    rotation_inclinaison(e.cadre, e.images, e.geo, e.journal, reglages);
    correction_perspective(e.cadre, e.images, e.geo, e.journal, reglages);
    terminer(e);
    // The result lies in the raster of kind 2, which Image2 shows itself
    // until another method hands it a copy of a result. From then on the
    // result must be copied too, or the straightening would not be shown.
    afficher_resultat(e.images, e.images.image2_separee ? &e.images.image : nullptr);
    return true;
}

void etapes_cadre_methode2(etat_tavrin& e) {
    lister_points(e.cadre, e.journal);
    trouver_axes(e.cadre, e.geo, e.journal);
    rotation_points(e.cadre, e.geo);
    perspective_points(e.cadre, e.geo, e.journal);
}

bool redresser_methode2(etat_tavrin& e, const reglages_boucle& reglages) {
    if (e.cadre.nb_points < 5) return false;
    etapes_cadre_methode2(e);
    retablir_rasters(e.images);
    boucle_methode2_rapide(e.images, e.geo, reglages);
    terminer(e);
    afficher_resultat(e.images, &e.images.travail1);
    return true;
}

bool redresser_methode3(etat_tavrin& e, const reglages_boucle& reglages) {
    if (e.cadre.nb_points < 5) return false;
    const std::int32_t larg = e.images.larg_img, haut = e.images.haut_img;
    lister_points(e.cadre, e.journal);
    trouver_axes(e.cadre, e.geo, e.journal);
    rotation_horizon_points(e.cadre, larg, haut, e.geo, e.journal);
    // Before the figure is drawn on the display copy, which a crop may have
    // resized.
    retablir_rasters(e.images);
    trapeze_reference(e.images, e.geo, e.journal);
    passe_rotation_horizon_rapide(e.images, e.geo, reglages);
    passe_perspective_rapide(e.images, e.geo, reglages);
    perspective_coins(e.cadre, e.geo, e.journal);
    const aspect_points a = facteur_aspect_points(e.cadre, e.journal);
    passe_aspect_rapide(e.images, a, reglages);
    aspect_coins(e.cadre, a, e.journal);
    angle_cadre_points(e.cadre, e.geo);
    passe_rotation_cadre_rapide(e.images, e.geo, reglages);
    terminer(e);
    afficher_resultat(e.images, &e.images.travail2);
    return true;
}

void recadrer(etat_tavrin& e) { recadrer_coins(e.images, e.cadre, e.geo, e.journal); }

void revenir(etat_tavrin& e) { revenir_recadrage(e.images); }

}  // namespace tavrin
