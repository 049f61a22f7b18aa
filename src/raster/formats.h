#pragma once
// The picture formats the program reads and writes, told apart by their
// content (the file's first bytes) on the way in and by the file's name on
// the way out, and what every format other than JPEG hands to the one
// decoding of a photo: its header facts, its metadata blocks and its pixels
// in the program's 32-bit raster. JPEG itself keeps its own unit (jpeg.h),
// which streams rows; the others decode whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "raster/metadonnees.h"
#include "raster/raster.h"
#include "raster/tampon_octets.h"

namespace tavrin {

enum class format_image { jpeg, png, tiff, webp, heif, inconnu };

// The format of a stream from its first bytes. A stream too short to tell
// and anything not recognised is inconnu (left to the JPEG decoder, whose
// error it gets, as a file of no known format always did).
format_image reconnaitre_format(const std::uint8_t* donnees, std::size_t taille);

// Bytes that reconnaitre_format needs at most.
inline constexpr std::size_t octets_signature = 32;

// The name of a format as messages show it ("PNG", "TIFF", ...).
const char* nom_format(format_image f);

// The format of a file written under that name: .png PNG, .tif or .tiff
// TIFF (any case), JPEG for every other name.
format_image format_de_nom(const std::string& nom);

// The extension a file of a written format gets: "jpg", "png" or "tif".
const char* extension_format(format_image f);

// What reading a header gives, besides the size: the metadata blocks as
// the file holds them (EXIF as a TIFF structure, without any prefix).
struct entete_image {
    std::int32_t largeur = 0;
    std::int32_t hauteur = 0;
    std::vector<std::uint8_t> exif;
    std::string xmp;
    std::vector<std::uint8_t> icc;
    // The decoder turns the picture upright itself (HEIF's own transforms):
    // the EXIF orientation must not be applied again.
    bool deja_droite = false;
};

// Bounds on the decoding work a file of a format other than JPEG may ask
// for: beyond pixels_francs (jpeg.h) pixels, a file needs at least one
// byte for every pixels_par_octet_sans_jpeg pixels (far more than deflate's
// own limit, about a thousand bytes out per byte in, gives a plain colour).
// A bomb (a few bytes announcing a huge picture) is refused from its header.
inline constexpr std::uint64_t pixels_par_octet_sans_jpeg = 16384;

// Reads the header (size, metadata blocks) of a stream of format f (not
// JPEG, not inconnu), decoding no pixel. A stream the format's library
// refuses raises message_image_illisible.
entete_image lire_entete_format(format_image f, const std::uint8_t* donnees, std::size_t taille);

// Decodes the whole picture of a stream of format f into sortie, which has
// the size lire_entete_format gave: 8-bit blue, green, red and 255 per
// pixel, whatever the file holds (16-bit samples reduced to 8, grey spread
// over the three colours, a palette looked up, transparency composited on
// white). A stream that ends early or is damaged raises
// message_image_illisible; a stream whose picture is not the size of its
// header raises message_donnees_incoherentes.
void decoder_format(format_image f, const std::uint8_t* donnees, std::size_t taille, raster& sortie);

// Encodes rows handed over in order, whatever the format written.
class encodeur_image {
public:
    virtual ~encodeur_image() = default;
    // Hands over n rows of the picture's width (blue, green, red, x).
    virtual void ecrire(const std::uint8_t* const* lignes, std::int32_t n) = 0;
    // Once every row is handed over: completes the stream.
    virtual void finir() = 0;
};

// An encoder of format f (JPEG, PNG or TIFF) writing into sortie. JPEG is
// encodeur_lignes (jpeg.h) with progressif and the colour profile of
// blocs (its EXIF and XMP are written afterwards, see ecrire_metadonnees);
// PNG is 8-bit RGB with every block of blocs (eXIf, iTXt XMP, iCCP); TIFF
// is 8-bit RGB, deflate, with the colour profile of blocs (EXIF and XMP
// written afterwards with ecrire_metadonnees). PNG and TIFF are lossless.
std::unique_ptr<encodeur_image> creer_encodeur(format_image f, std::int32_t largeur, std::int32_t hauteur,
                                               bool progressif, tampon_octets& sortie, const blocs_metadonnees& blocs);

// A whole raster encoded in format f (as creer_encodeur).
std::vector<std::uint8_t> encoder_image(format_image f, const raster& image, bool progressif,
                                        const blocs_metadonnees& blocs);

// The metadata of m kept in a larg x haut result saved in format f (none
// without garder): the blocks its encoder writes itself (a PNG every block,
// in its chunks; the others the colour profile alone; what a block cannot
// carry is noted in m.notes)...
blocs_metadonnees blocs_encodeur(format_image f, metadonnees_photo& m, std::int32_t larg, std::int32_t haut,
                                 bool garder);

// ... and whether the others (EXIF, XMP, IPTC, comment) are still to be
// written into the encoded stream with ecrire_metadonnees: a JPEG's and a
// TIFF's, when m has any.
bool metadonnees_apres_encodage(format_image f, const metadonnees_photo& m, bool garder);

}  // namespace tavrin
