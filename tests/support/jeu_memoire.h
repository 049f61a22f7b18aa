#pragma once
// Puts a literal picture into an image set as a preparation at full scale
// would (no JPEG coding in between, so pixels stay exact): sizes, scale 1,
// the four rasters, white background and the row tables.

#include "raster/jeu_images.h"
#include "raster/raster.h"

namespace tavrin::test {

inline void installer_image(jeu_images& j, const raster& r) {
    j.larg_img = j.larg_aff = r.largeur();
    j.haut_img = j.haut_aff = r.hauteur();
    j.echelle = 1.0;
    j.affichage = r;
    j.image = r;
    j.travail1 = r;
    j.travail2 = r;
    j.image2_copie.vider();
    j.image2_separee = false;
    j.image2_visible = false;
    j.fond[0] = j.fond[1] = j.fond[2] = 255;
    tables_lignes(j);
}

}  // namespace tavrin::test
