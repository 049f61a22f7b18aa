#include "straighten/methode_defaut.h"

#include "straighten/lignes_defaut.h"
#include "straighten/redressement.h"

namespace tavrin {

void etapes_geometrie_defaut(const contexte_methode& c) {
    lister_points(c.cadre, c.journal);
    trouver_axes(c.cadre, c.geo, c.journal);
    const std::int32_t larg = c.images.larg_img, haut = c.images.haut_img;
    rotation_horizon(c.cadre, larg, haut, c.geo);
    constantes_perspective(larg, haut, c.geo);
    facteur_aspect(c.geo);
    rotation_cadre(c.geo);
    echelle_finale(larg, haut, c.geo, c.journal);
}

namespace {

constexpr trajet_passe trajets_defaut[] = {{raster_plan::image, raster_plan::travail1}};

void etapes_defaut(const contexte_methode& c, conducteur_passes& d) {
    etapes_geometrie_defaut(c);
    // A crop since the last load may have replaced travail1: put back to
    // W x H with its row table before the loop writes through that table.
    d.preparer_rasters();
    passe_plan p;
    p.entiere = [&](raster&) { passe_defaut_rapide(c.images, c.geo, c.reglages); };
    p.lignes = [&]() -> std::unique_ptr<boucle_en_lignes> {
        auto l = std::make_unique<lignes_defaut>(c.images, c.geo, c.reglages);
        if (!l->independante()) return nullptr;
        return l;
    };
    d.passe(p);
}

}  // namespace

const plan_methode plan_defaut{trajets_defaut, etapes_defaut};

}  // namespace tavrin
