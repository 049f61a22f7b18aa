#include "editing/recadrage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "common/erreur.h"
#include "common/reel.h"
#include "straighten/redressement.h"

namespace tavrin {

namespace {

std::int64_t absolu(std::int64_t v) { return v < 0 ? -v : v; }

// True when the table describes r as a raster of exactly haut rows.
bool table_exacte(const raster& r, const table_lignes& t, std::int32_t haut) {
    return !r.vide() && r.hauteur() == haut && t.size() == static_cast<std::size_t>(haut) && table_decrit(r, t, haut);
}

// A fresh table for r, or an empty one for a raster of fewer than two rows
// (which no table can describe).
table_lignes table_de(raster& r) {
    table_lignes t;
    if (r.hauteur() >= 2) remplir_table(r, r.hauteur(), t);
    return t;
}

// The display copy at larg x haut with the whole of src drawn into it
// (nearest pixel, no averaging).
raster copie_affichage(const raster& src, std::int32_t larg, std::int32_t haut) {
    raster r;
    r.redimensionner(larg, haut);
    reduire_au_plus_proche(src, r);
    return r;
}

}  // namespace

rectangle_reel rectangle_coins(const magasin_cadre& cadre, const etat_geometrie& g) {
    rectangle_reel r;
    r.x0 = stocker(static_cast<reel>(g.xc) + cadre.xp[1]);
    r.x1 = stocker(static_cast<reel>(g.xc) + cadre.xp[2]);
    r.y0 = stocker(static_cast<reel>(g.yc) + cadre.yp[3]);
    r.y1 = stocker(static_cast<reel>(g.yc) + cadre.yp[2]);
    return r;
}

rectangle_reel rectangle_redresse(const point_reel (&coins)[4], std::int32_t larg, std::int32_t haut) {
    reel x[4], y[4];
    for (int k = 0; k < 4; ++k) {
        x[k] = coins[k].x;
        y[k] = coins[k].y;
    }
    std::sort(x, x + 4);
    std::sort(y, y + 4);
    rectangle_reel r;
    r.x0 = stocker(std::clamp<reel>((x[0] + x[1]) / 2, 0, larg));
    r.x1 = stocker(std::clamp<reel>((x[2] + x[3]) / 2, 0, larg));
    r.y0 = stocker(std::clamp<reel>((y[0] + y[1]) / 2, 0, haut));
    r.y1 = stocker(std::clamp<reel>((y[2] + y[3]) / 2, 0, haut));
    return r;
}

rectangle_reel rectangle_redresse_defaut(const etat_geometrie& g, std::int32_t larg, std::int32_t haut) {
    // The pixel loop samples output row i at (i - H div 2) * 1.02 / c2 from
    // the centre, so a corner at height y comes out at row
    // H div 2 + (y - H div 2) / 1.02.
    const reel milieu = moitie(haut);
    point_reel coins[4];
    for (int k = 0; k < 4; ++k) {
        coins[k].x = g.coins[k + 1].x;
        coins[k].y = stocker(milieu + (g.coins[k + 1].y - milieu) / facteur_hauteur);
    }
    return rectangle_redresse(coins, larg, haut);
}

rectangle_reel rectangle_redresse_methode3(const magasin_cadre& cadre, const etat_geometrie& g, std::int32_t larg,
                                           std::int32_t haut) {
    // The last pass samples output (u, v) at (u cos - v sin, u sin + v cos)
    // about the centre: a corner (x, y) comes out at (x cos + y sin,
    // -x sin + y cos).
    const reel c = g.cos_rot, s = g.sin_rot;
    point_reel coins[4];
    for (int k = 0; k < 4; ++k) {
        const reel x = cadre.xp[k + 1], y = cadre.yp[k + 1];
        coins[k].x = stocker((x * c + y * s) + moitie(larg));
        coins[k].y = stocker((-x * s + y * c) + moitie(haut));
    }
    return rectangle_redresse(coins, larg, haut);
}

std::uint64_t octets_resultat(std::uint64_t pixels, bool progressif) {
    const std::uint64_t par_pixel = octets_resultat_par_pixel + (progressif ? octets_coefficients_progressifs : 0);
    return pixels * par_pixel + pixels * par_pixel / 8;
}

void verifier_taille_resultat(std::int64_t largeur, std::int64_t hauteur) {
    if (largeur < 1 || hauteur < 2) throw erreur(message_recadrage_trop_petit(absolu(largeur), absolu(hauteur)));
}

mesure_coupe mesurer_coupe(const rectangle_reel& r, reel echelle) {
    mesure_coupe m;
    const reel largeur_reelle = static_cast<reel>(r.x1) - r.x0;
    const reel hauteur_reelle = static_cast<reel>(r.y1) - r.y0;
    m.w = arrondir(largeur_reelle);
    m.h = arrondir(hauteur_reelle);
    m.gx0 = arrondir(r.x0);
    m.gy0 = arrondir(r.y0);
    m.gx1 = arrondir(r.x1);
    m.gy1 = arrondir(r.y1);
    m.larg = absolu(m.w);
    m.haut = absolu(m.h);
    m.larg_aff = absolu(arrondir(largeur_reelle * echelle));
    m.haut_aff = absolu(arrondir(hauteur_reelle * echelle));
    m.gauche = std::min(m.gx0, m.gx1);
    m.haut_src = std::min(m.gy0, m.gy1);
    m.ls = static_cast<__int128>(std::max(m.gx0, m.gx1)) - m.gauche;
    m.hs = static_cast<__int128>(std::max(m.gy0, m.gy1)) - m.haut_src;
    return m;
}

std::uint64_t mesure_coupe::pixels() const {
    return larg > 0 && haut > 0 ? static_cast<std::uint64_t>(larg) * static_cast<std::uint64_t>(haut) : 0;
}

std::uint64_t mesure_coupe::pixels_aff() const {
    return larg_aff > 0 && haut_aff > 0 ? static_cast<std::uint64_t>(larg_aff) * static_cast<std::uint64_t>(haut_aff)
                                        : 0;
}

bool mesure_coupe::dans_limites() const {
    const std::int64_t limite = std::numeric_limits<std::int32_t>::max();
    return larg <= limite && haut <= limite && larg_aff <= limite && haut_aff <= limite &&
           pixels() <= plafond_pixels && pixels_aff() <= plafond_pixels;
}

void mesure_coupe::tracer(journal_trace& j) const {
    j.ajouter(format_entier(w) + " " + format_entier(h));
    j.ajouter(format_entier(gx0) + " " + format_entier(gy0) + " " + format_entier(gx1) + " " + format_entier(gy1));
}

void recadrer_rectangle(jeu_images& images, journal_trace& j, const rectangle_reel& r) {
    const mesure_coupe m = mesurer_coupe(r, images.echelle);
    const std::uint64_t pixels = m.pixels(), pixels_aff = m.pixels_aff();
    // Refused before anything changes: sizes beyond a raster's, or more
    // than the memory can hold: the cut until it is saved, its display copy,
    // and the copy of the uncut picture in travail1 unless travail1 has its
    // size already (the copy then goes into its storage).
    const std::uint64_t copie_travail1 =
        images.travail1.taille_octets() == images.image2().taille_octets() ? 0 : images.image2().taille_octets();
    if (!m.dans_limites() ||
        octets_resultat(pixels, images.image_jpeg.progressif) + pixels_aff * 4 + pixels_aff / 2 + copie_travail1 >
            memoire_disponible())
        throw erreur(message_recadrage_trop_grand(m.larg, m.haut));

    // The cut, drawn from the picture of Image2 (the uncut picture).
    const raster& non_coupe = images.image2();
    std::uint32_t fond;
    std::memcpy(&fond, images.fond, 4);
    raster coupe;
    coupe.redimensionner(static_cast<std::int32_t>(m.larg), static_cast<std::int32_t>(m.haut));
    for (std::int32_t y = 0; y < coupe.hauteur(); ++y) {
        const __int128 sy = m.ligne(y);
        const bool ligne_dedans = sy >= 0 && sy < non_coupe.hauteur();
        const std::uint8_t* src = ligne_dedans ? non_coupe.ligne(static_cast<std::int32_t>(sy)) : nullptr;
        std::uint8_t* dst = coupe.ligne(y);
        for (std::int32_t x = 0; x < coupe.largeur(); ++x) {
            const __int128 sx = m.colonne(x);
            if (src && sx >= 0 && sx < non_coupe.largeur())
                std::memcpy(dst + 4 * static_cast<std::size_t>(x), src + 4 * static_cast<std::size_t>(sx), 4);
            else
                std::memcpy(dst + 4 * static_cast<std::size_t>(x), &fond, 4);
        }
    }
    raster affichage =
        copie_affichage(coupe, static_cast<std::int32_t>(m.larg_aff), static_cast<std::int32_t>(m.haut_aff));

    // Everything that can fail is done: keep the uncut picture in travail1
    // (into its own storage when the size is the same, so that its row
    // table stays valid), then show the cut.
    images.travail1 = non_coupe;
    images.image2_copie = std::move(coupe);
    images.image2_separee = true;
    images.affichage = std::move(affichage);
    images.lignes_aff.clear();
    m.tracer(j);
}

void recadrer_coins(jeu_images& images, const magasin_cadre& cadre, const etat_geometrie& g, journal_trace& j) {
    recadrer_rectangle(images, j, rectangle_coins(cadre, g));
}

void revenir_recadrage(jeu_images& images) {
    raster copie = images.travail1;
    raster affichage = copie_affichage(copie, images.larg_aff, images.haut_aff);
    table_lignes table = table_de(affichage);
    // The storage moves with the rasters: the new table stays valid.
    images.image2_copie = std::move(copie);
    images.image2_separee = true;
    images.affichage = std::move(affichage);
    images.lignes_aff = std::move(table);
}

void retablir_rasters(jeu_images& images) {
    if (!images.prete()) return;
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    const std::pair<raster*, table_lignes*> travail[] = {{&images.travail1, &images.lignes_t1},
                                                         {&images.travail2, &images.lignes_t2}};
    for (const auto& [r, t] : travail) {
        if (r->largeur() == larg && table_exacte(*r, *t, haut)) continue;
        *r = images.image;
        *t = table_de(*r);
    }
    if (images.affichage.largeur() != images.larg_aff || images.affichage.hauteur() != images.haut_aff) {
        raster affichage = copie_affichage(images.image2(), images.larg_aff, images.haut_aff);
        table_lignes table = table_de(affichage);
        images.affichage = std::move(affichage);
        images.lignes_aff = std::move(table);
    }
}

}  // namespace tavrin
