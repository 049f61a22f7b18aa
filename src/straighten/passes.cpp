/*
 * Derives the side lines of the moved frame corners, and checks that a raster and its row table
 * match the picture's size before a pass follows that table.
 */
#include "straighten/passes.h"

#include "common/erreur.h"

namespace tavrin {

namespace {

// Wraps before converting: 2147483647 minus -1 gives -2147483648, not 2147483648.
inline reel ecart(std::int32_t a, std::int32_t b) { return static_cast<reel>(difference32(a, b)); }

// Any other kind gives null, which verifier_source tests before dereferencing.
const raster* raster_de(const jeu_images& images, int kind) {
    switch (kind) {
        case source_image: return &images.image;
        case source_travail1: return &images.travail1;
        case source_travail2: return &images.travail2;
        default: return nullptr;
    }
}

}  // namespace

void cotes_coins(const magasin_cadre& cadre, etat_geometrie& g) {
    const auto& xp = cadre.xp;
    const auto& yp = cadre.yp;
    g.ag = stocker(diviser(ecart(xp[1], xp[4]), ecart(yp[1], yp[4])));
    // Uses the slope as just stored, so it must follow it: P1 (12, 10) and P4 (32, 110) give ag =
    // 0.2, bg = 12 - 10 * 0.2 = 10.
    g.bg = stocker(static_cast<reel>(xp[1]) - yp[1] * static_cast<reel>(g.ag));
    g.ad = stocker(diviser(ecart(xp[3], xp[2]), ecart(yp[3], yp[2])));
    g.bd = stocker(static_cast<reel>(xp[3]) - yp[3] * static_cast<reel>(g.ad));
    // Top and bottom divide by the x difference instead, so a level edge has slope 0.
    g.ah = stocker(diviser(ecart(yp[1], yp[2]), ecart(xp[1], xp[2])));
    g.bh = stocker(static_cast<reel>(yp[1]) - xp[1] * static_cast<reel>(g.ah));
    g.ab = stocker(diviser(ecart(yp[4], yp[3]), ecart(xp[4], xp[3])));
    g.bb = stocker(static_cast<reel>(yp[4]) - xp[4] * static_cast<reel>(g.ab));
}

void verifier_source(const jeu_images& images, int kind) {
    const raster* r = raster_de(images, kind);
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;  // no picture: the passes have no pixel
    const table_lignes& t = images.table(kind);
    // The cheap size tests short-circuit ahead of table_decrit.
    const bool couvre = r && r->largeur() == larg && r->hauteur() == haut &&
                        t.size() == static_cast<std::size_t>(haut) && table_decrit(*r, t, haut);
    if (!couvre) throw erreur(messages::indice_ligne);
}

}  // namespace tavrin
