#pragma once
// The image set: the JPEG picture object, the sizes and display scale, the
// four rasters (display copy, full-size picture, two work rasters), their row
// tables, and the picture shown and saved below the display copy.

#include <cstdint>
#include <string>
#include <vector>

#include "frame/cadre.h"
#include "raster/raster.h"

namespace tavrin {

// Source kinds: the rasters a sampler or a straightening pass can read.
enum source : int {
    source_affichage = 0,  // display copy, lignes_aff
    source_vide = 1,       // a row table that nothing fills
    source_image = 2,      // full-size picture as prepared, lignes_img
    source_travail1 = 3,   // work raster travail1, lignes_t1
    source_travail2 = 4,   // work raster travail2, lignes_t2
};

// The JPEG picture object: compressed data of the last file loaded (or the
// stream of the last save), its header facts and the progressive-encoding
// setting that every load sets from the file.
struct objet_jpeg {
    std::vector<std::uint8_t> donnees;
    std::int32_t largeur = 0;
    std::int32_t hauteur = 0;
    bool gris = false;         // one component
    bool progressif = false;   // encoding setting: write progressive files
};

struct jeu_images {
    objet_jpeg image_jpeg;

    std::int32_t larg_img = 0;  // W
    std::int32_t haut_img = 0;  // H
    double echelle = 0;         // display scale, 0 < echelle <= 1 once prepared
    std::int32_t larg_aff = 0;
    std::int32_t haut_aff = 0;

    raster affichage;  // kind 0: the picture of Image1
    raster image;      // kind 2: the full-size picture as prepared
    raster travail1;   // kind 3
    raster travail2;   // kind 4

    // The picture of Image2 (shown and saved): the raster of kind 2 itself
    // from a preparation until the first result, then a separate copy.
    raster image2_copie;
    bool image2_separee = false;
    bool image2_visible = false;

    table_lignes lignes_aff, lignes_img, lignes_t1, lignes_t2;
    table_lignes lignes_vide;  // kind 1: never filled

    // Background pixel for positions outside the picture: 255,255,255,0.
    alignas(4) std::uint8_t fond[4] = {0, 0, 0, 0};

    raster& image2() { return image2_separee ? image2_copie : image; }
    const raster& image2() const { return image2_separee ? image2_copie : image; }
    const table_lignes& table(int kind) const;
    bool prete() const { return larg_img > 0 && haut_img > 0 && !lignes_img.empty(); }
};

// Outer width of the main window as stored in its layout.
inline constexpr std::int32_t largeur_fenetre_initiale = 1084;

// Loads a file into image_jpeg: reads the whole file and its header (no pixel
// is decoded). Errors: "Impossible d'ouvrir le fichier %s", "Erreur JPEG #52"
// when the file does not start with FF D8, "Erreur JPEG #N" for other header
// errors, and a clear error for a picture too large for memory. On failure
// the image set is not rebuilt.
void charger_fichier(jeu_images& j, const std::string& nom);

// Builds the rasters, sizes, scale and row-table lengths from image_jpeg,
// decoding it; largeur_fenetre is the window's current outer width F.
// Resets cadre.trace_en_cours and cadre.redresse. On failure the image set
// is left empty (no picture) until the next successful preparation.
void preparer_images(jeu_images& j, magasin_cadre& cadre,
                     std::int32_t largeur_fenetre = largeur_fenetre_initiale);

// Fills the four row tables (display copy, full-size, travail1, travail2).
void tables_lignes(jeu_images& j);

// Makes a result the picture shown and saved: with R, the picture of Image2
// becomes an independent copy of R; then the display copy is redrawn from it
// with the nearest-pixel reduction, keeping its size.
void afficher_resultat(jeu_images& j, const raster* resultat = nullptr);

}  // namespace tavrin
