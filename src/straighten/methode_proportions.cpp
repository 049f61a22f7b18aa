#include "straighten/methode_proportions.h"

#include <memory>

#include "raster/metadonnees.h"
#include "straighten/fils_boucles.h"

namespace tavrin {

plan_proportions planifier_methode4(const contexte_methode& c, const demande_proportions& demande) {
    const coins_cadre q = coins_du_cadre(c.cadre);
    // A frame that cannot be a rectangle's photograph is refused before
    // anything changes, the trace log included.
    verifier_cadre_proportions(q);
    lister_points(c.cadre, c.journal);

    const std::int32_t larg = c.images.larg_img, haut = c.images.haut_img;
    // The camera's focal length from the photo's EXIF, unless the caller
    // brought one; the metadata describe the picture as stored (before its
    // orientation turned it).
    demande_proportions d = demande;
    if (!(d.focale_fichier_px > 0)) {
        const objet_jpeg& o = c.images.image_jpeg;
        d.focale_fichier_px = focale_en_pixels(o.metadonnees, o.largeur, o.hauteur);
    }
    const estimation_proportions estimation = estimer_proportions(q, larg, haut, d);
    journal_proportions(estimation, c.journal);
    const plan_proportions plan = planifier_proportions(q, larg, haut, estimation.rapport, demande.recadrer);
    c.geo.rapport = estimation.rapport;
    return plan;
}

namespace {

// The whole picture into travail1; the rectangle alone goes to a raster of
// its own instead (raster_plan::propre).
constexpr trajet_passe trajets_methode4[] = {{raster_plan::image, raster_plan::travail1}};

void etapes_methode4(const contexte_methode& c, conducteur_passes& d) {
    const demande_proportions& demande = c.proportions;
    const plan_proportions plan = planifier_methode4(c, demande);
    passe_plan p;
    p.larg = plan.larg;
    p.haut = plan.haut;
    if (demande.recadrer) {
        // The rectangle alone, in a picture of its own size.
        p.cible = raster_plan::propre;
    } else {
        // A crop since the last load may have replaced travail1.
        d.preparer_rasters();
    }
    p.entiere = [&](raster& cible) { passe_proportions_rapide(c.images, plan, cible, c.reglages); };
    // Every pixel of a row is written; a result the encoder would refuse
    // (fewer than two rows) or an empty one goes the whole-raster way,
    // which gives its error.
    p.lignes = [&]() -> std::unique_ptr<boucle_en_lignes> {
        if (passes_litterales(c.reglages) || plan.larg < 1 || plan.haut < 2) return nullptr;
        return std::make_unique<lignes_proportions>(c.images, plan);
    };
    d.passe(p);
    c.geo.rectangle_seul = demande.recadrer;
}

}  // namespace

const plan_methode plan_methode4{trajets_methode4, etapes_methode4};

}  // namespace tavrin
