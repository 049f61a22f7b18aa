#pragma once
// The image set: the JPEG picture object, the sizes and display scale, the
// four rasters (display copy, full-size picture, two work rasters), their row
// tables, and the picture shown and saved below the display copy.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/systeme_fichiers.h"
#include <optional>

#include "raster/formats.h"
#include "raster/jpeg.h"
#include "raster/memoire.h"
#include "raster/metadonnees.h"
#include "raster/raster.h"
#include "raster/tampon_octets.h"
#include "raster/progression.h"

namespace tavrin {

// Source kinds: the rasters a sampler or a straightening pass can read.
enum source : int {
    source_affichage = 0,  // display copy, lignes_aff
    source_vide = 1,       // a row table that nothing fills
    source_image = 2,      // full-size picture as prepared, lignes_img
    source_travail1 = 3,   // work raster travail1, lignes_t1
    source_travail2 = 4,   // work raster travail2, lignes_t2
};

// The picture object: compressed data of the last file loaded (or the
// stream of the last save), their format, their header facts and the
// progressive-encoding setting that every load sets from the file (off for
// a file that is not JPEG).
struct objet_jpeg {
    std::vector<std::uint8_t> donnees;
    // The format of donnees (a file of no known format is read as JPEG).
    format_image format = format_image::jpeg;
    std::int32_t largeur = 0;
    std::int32_t hauteur = 0;
    bool gris = false;         // one component
    bool progressif = false;   // encoding setting: write progressive files
    // Metadata of the file loaded, read with its header; largeur and hauteur
    // above are the stored size, before the orientation turns the picture.
    metadonnees_photo metadonnees;
};

// The one decoding of a loaded photo's stream (donnees, taille: o's
// compressed data wherever they are held), for the window's preparation and
// the command-line tool's chain alike. The constructor starts the decoder
// (a progressive stream's scans are all read there), checks the picture it
// announces against the header read at load (message_donnees_incoherentes)
// and gives o's metadata the stream's colour profile: a profile the decoder
// refuses is left out with a note, once, like any unreadable metadata. The
// rows of an upright photo (droite()) may then be taken as they are decoded
// through lignes(); finir decodes the rest and gives the upright picture.
//
// A picture of another format (o.format) is decoded whole by finir, in its
// format's unit (see formats.h): droite() is false, there are no rows to
// take before, and its colour profile was read with its header.
class decodage_photo {
public:
    decodage_photo(objet_jpeg& o, const std::uint8_t* donnees, std::size_t taille,
                   const rappel_progression& progression = {});

    // The stored rows are the upright picture's (orientation 1) and may be
    // taken as they are decoded (a JPEG stream).
    bool droite() const { return droite_; }
    // The decoder itself, for a caller taking an upright photo's rows as
    // they come (it then ends the stream itself). Only when droite().
    decodeur_lignes& lignes() { return *lignes_; }
    // Bytes of the stream the decoder has gone past (see decodeur_lignes).
    std::size_t consommes() const { return lignes_ ? lignes_->consommes() : 0; }
    // A colour profile was refused (its note added to o's metadata).
    bool profil_refuse() const { return lignes_ && lignes_->profil_icc_refuse(); }

    // Decodes the rows left and ends the stream; fin_flux, when given, is
    // called then (the stream's bytes are no longer needed). The upright
    // picture goes into image: an upright photo's rows straight, a turned
    // one's into brouillon (the stored picture, left there) then turned by
    // the EXIF orientation. Returns true when the decoder had to mend the
    // stream (corrupt or missing data).
    // lignes_pretes, when given, is told as the upright picture's rows
    // [0, n) become final in image: every few rows of an upright photo as
    // they are decoded, once at the end for a turned one or another format.
    bool finir(raster& image, raster& brouillon, const std::function<void()>& fin_flux = {},
               const std::function<void(const raster& image, std::int32_t n)>& lignes_pretes = {});

private:
    objet_jpeg& o_;
    const std::uint8_t* donnees_;
    std::size_t taille_;
    rappel_progression progression_;
    std::optional<decodeur_lignes> lignes_;  // a JPEG stream's
    bool droite_;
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

    // The last preparation decoded a file the library had to mend (corrupt
    // or missing data): the picture is there, but part of it is made up.
    bool jpeg_endommage = false;

    raster& image2() { return image2_separee ? image2_copie : image; }
    const raster& image2() const { return image2_separee ? image2_copie : image; }
    const table_lignes& table(int kind) const;
    bool prete() const { return larg_img > 0 && haut_img > 0 && !lignes_img.empty(); }
};

// Outer width of the main window as stored in its layout.
inline constexpr std::int32_t largeur_fenetre_initiale = 1084;

// Memory policy of loading. A picture is refused at load, before anything
// large is allocated, when it has more than plafond_pixels pixels or when
// octets_par_pixel_jeu bytes per pixel (plus the compressed data) exceed the
// memory available (memoire_disponible: the machine's, the control group's
// and the address-space limit's, the least of them). The figure is what a
// run really takes at its peak, measured, with a margin: a noisy progressive
// 3000 x 2000 file with full-resolution colour (10.6 MB, the costliest kind
// to decode) straightened and saved by tavrin-redresser peaks at 21.2 bytes
// a pixel beside its compressed data (a baseline file of the same picture at
// 18.7): the full-size picture, the two work rasters, the display copy, the
// separate copy shown in Image2, libjpeg's coefficient buffers while a
// progressive file is decoded (up to 6 bytes a pixel) and the encoded
// stream while it is saved. 24 leaves about 13 % to spare.
inline constexpr std::uint64_t octets_par_pixel_jeu = 24;
// The command-line tool's streaming path (charger_fichier_flux) holds the
// full-size picture (4 bytes a pixel) beside a few bands of rows; the file's
// bytes are given back as the decoder goes past them. Measured the same way
// (peak resident memory less the program's own, less the file), a noisy
// 3000 x 2000 file with full-resolution colour straightened by the default
// method peaks at 4.2 bytes a pixel when baseline and at 9.9 when
// progressive (libjpeg's coefficients of the whole picture, 6 bytes a
// pixel, until its last row is decoded; a progressive output adds its own
// 3 while it is encoded). A turned photo holds its stored picture too
// while it is turned, and a frame whose loop may fail part-way a full
// travail1 (8 bytes with the picture). 12 leaves about 20 % to spare.
inline constexpr std::uint64_t octets_par_pixel_flux = 12;
inline constexpr std::uint64_t plafond_pixels = std::uint64_t{1} << 28;  // 268 megapixels

// memoire_disponible(), the bytes this process may still take: see memoire.h.

// Raises message_image_trop_grande when a picture of that size, read from a
// file of that many bytes, does not fit the policy above.
void verifier_taille_image(std::int32_t largeur, std::int32_t hauteur, std::uint64_t taille_fichier,
                           std::uint64_t disponible, std::uint64_t octets_par_pixel = octets_par_pixel_jeu);

// (message_image_trop_grande, message_fichier_trop_gros and
// message_composantes are in common/messages.h.)
inline constexpr const char* message_donnees_incoherentes = messages::donnees_incoherentes;

// Loads a file into image_jpeg: reads the whole file and its header (no pixel
// is decoded). The format is told by the file's first bytes: PNG, TIFF,
// WebP and HEIF files are read by their units (formats.h), with the same
// size and memory policy, a picture of more than pixels_francs pixels
// needing a byte of file for every pixels_par_octet_sans_jpeg pixels
// (message_donnees_trop_courtes); their library's refusal raises
// message_image_illisible. Anything else is read as JPEG. Errors: "Impossible d'ouvrir le fichier %s", "Erreur JPEG #52"
// when the file does not start with FF D8, "Erreur JPEG #N" for other header
// errors, message_composantes for a CMYK (or other) file, and
// message_image_trop_grande / message_fichier_trop_gros for a picture too
// large for memory, message_donnees_trop_courtes for a picture far larger
// than its data can hold. An empty file loads as a 0 x 0 picture. When the file
// cannot be opened image_jpeg is unchanged; when its content is refused
// image_jpeg holds it with a 0 x 0 header and its progressive setting
// unchanged, without metadata. The image set itself is never touched.
// The file is read through sys (the file-system seam). Its metadata are
// read with the header; metadata that cannot be read are left out with a
// note (see lire_metadonnees), never an error.
void charger_fichier(jeu_images& j, const std::string& nom, systeme_fichiers& sys = systeme_reel());

// The part of charger_fichier after the file is read: donnees become
// image_jpeg's compressed data and their header is checked, with the same
// errors and the same state afterwards. disponible is the memory the picture
// may use (charger_fichier passes memoire_disponible() plus what the image
// set holds now).
void charger_donnees(jeu_images& j, std::vector<std::uint8_t> donnees, std::uint64_t disponible);

// charger_fichier for the command-line tool's streaming path: the file's
// bytes go into a mapped buffer that is returned (image_jpeg's compressed
// data are left empty; the caller frees the buffer once decoded), the header
// is checked with the same errors, the memory figure being
// octets_par_pixel_flux instead of octets_par_pixel_jeu.
tampon_octets charger_fichier_flux(jeu_images& j, const std::string& nom, systeme_fichiers& sys = systeme_reel(),
                                   std::uint64_t octets_par_pixel = octets_par_pixel_flux);

// The sizes a preparation sets from image_jpeg's header facts and
// orientation, before it decodes: W, H (upright), echelle, larg_aff and
// haut_aff for a window of outer width largeur_fenetre. A 0 x 0 picture
// raises the division's error.
void tailles_preparees(jeu_images& j, std::int32_t largeur_fenetre = largeur_fenetre_initiale);

// Builds the rasters, sizes, scale and row-table lengths from image_jpeg,
// decoding it; largeur_fenetre is the window's current outer width F. The
// picture is turned upright by its EXIF orientation right after decoding:
// W, H and every raster are those of the upright picture. The stream's
// colour profile becomes image_jpeg's metadata profile. Sets
// jpeg_endommage from the decoding.
// On failure the image set is left empty (no picture) until the next
// successful preparation. progression, when given, follows the decoding
// (see decoder_jpeg). The frame store's flags are the caller's: a new
// picture unblocks tracing (see the shell's load commands).
void preparer_images(jeu_images& j, std::int32_t largeur_fenetre = largeur_fenetre_initiale,
                     const rappel_progression& progression = {});

// Fills the four row tables (display copy, full-size, travail1, travail2).
void tables_lignes(jeu_images& j);

// Makes a result the picture shown and saved: with R, the picture of Image2
// becomes an independent copy of R; then the display copy is redrawn from it
// with the nearest-pixel reduction, keeping its size.
void afficher_resultat(jeu_images& j, const raster* resultat = nullptr);

}  // namespace tavrin
