// "Proportions réelles": straightening method 4.

#include "common/erreur.h"
#include "editing/recadrage.h"
#include "frame/cadre.h"
#include "raster/jeu_images.h"
#include "shell/commandes.h"
#include "straighten/proportions.h"

namespace tavrin {

namespace {

// The rectangle alone, in a picture of its own size, shown and saved.
void rectangle_seul(etat_tavrin& e, const plan_proportions& plan, const reglages_boucle& reglages) {
    verifier_rectangle_seul(e, plan);
    raster resultat;
    resultat.redimensionner(plan.larg, plan.haut);
    passe_proportions_rapide(e.images, plan, resultat, reglages);
    e.geo.rectangle_seul = true;
    e.cadre.redresse = true;
    e.cadre.trace_en_cours = false;
    afficher_resultat(e.images, &resultat);
}

}  // namespace

void verifier_rectangle_seul(const etat_tavrin& e, const plan_proportions& plan) {
    verifier_taille_resultat(plan.larg, plan.haut);
    // The result until it is saved, and the copy of it that is shown.
    const std::uint64_t pixels = static_cast<std::uint64_t>(plan.larg) * static_cast<std::uint64_t>(plan.haut);
    if (pixels > plafond_pixels ||
        octets_resultat(pixels, e.images.image_jpeg.progressif) + pixels * 4 + pixels / 2 > memoire_disponible())
        throw erreur(message_recadrage_trop_grand(plan.larg, plan.haut));
}

plan_proportions plan_methode4(etat_tavrin& e, const demande_proportions& demande) {
    const coins_cadre q = coins_du_cadre(e.cadre);
    // A frame that cannot be a rectangle's photograph is refused before
    // anything changes, the trace log included.
    verifier_cadre_proportions(q);
    lister_points(e.cadre, e.journal);

    const std::int32_t larg = e.images.larg_img, haut = e.images.haut_img;
    // The camera's focal length from the photo's EXIF, unless the caller
    // brought one; the metadata describe the picture as stored (before its
    // orientation turned it).
    demande_proportions d = demande;
    if (!(d.focale_fichier_px > 0)) {
        const objet_jpeg& o = e.images.image_jpeg;
        d.focale_fichier_px = focale_en_pixels(o.metadonnees, o.largeur, o.hauteur);
    }
    const estimation_proportions estimation = estimer_proportions(q, larg, haut, d);
    journal_proportions(estimation, e.journal);
    const plan_proportions plan = planifier_proportions(q, larg, haut, estimation.rapport, demande.recadrer);
    e.geo.rapport = estimation.rapport;
    return plan;
}

bool redresser_proportions(etat_tavrin& e, const demande_proportions& demande, const reglages_boucle& reglages) {
    if (e.cadre.nb_points < 5) return false;
    const plan_proportions plan = plan_methode4(e, demande);

    if (demande.recadrer) {
        rectangle_seul(e, plan, reglages);
        return true;
    }
    // A crop since the last load may have replaced travail1.
    retablir_rasters(e.images);
    passe_proportions_rapide(e.images, plan, e.images.travail1, reglages);
    e.geo.rectangle_seul = false;
    e.cadre.redresse = true;
    e.cadre.trace_en_cours = false;
    afficher_resultat(e.images, &e.images.travail1);
    return true;
}

void recadrer_proportions(etat_tavrin& e) {
    if (e.geo.rectangle_seul || !(e.geo.rapport > 0)) return;
    const plan_proportions plan =
        planifier_proportions(coins_du_cadre(e.cadre), e.images.larg_img, e.images.haut_img, e.geo.rapport, true);
    rectangle_seul(e, plan, {});
}

}  // namespace tavrin
