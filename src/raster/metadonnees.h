#pragma once
// Photo metadata: what a camera or a phone writes beside the pixels (EXIF,
// XMP, IPTC, the JPEG comment, the ICC colour profile), read from a file
// held in memory and written again into the streams the program saves.
//
// Nothing in the metadata is ever fatal: a block that cannot be read is
// skipped with a note saying which and why, and the picture goes on.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavrin {

struct metadonnees_photo {
    // EXIF orientation, 1 to 8: how the stored rows must be turned to show
    // the picture upright. 1 (rows as stored) when the tag is absent or
    // holds anything else.
    int orientation = 1;

    // Lens and sensor facts, 0 when absent or unusable (not a positive
    // finite number).
    double focale_mm = 0;            // FocalLength, in millimetres
    double focale_35mm = 0;          // FocalLengthIn35mmFilm, in millimetres
    double resolution_plan_x = 0;    // FocalPlaneXResolution, pixels per unit
    double resolution_plan_y = 0;    // FocalPlaneYResolution, pixels per unit
    double unite_plan_mm = 0;        // FocalPlaneResolutionUnit in millimetres (inch 25.4, cm 10, mm 1, µm 0.001)

    // The blocks carried over to the saved file, empty when absent.
    std::vector<std::uint8_t> exif;  // EXIF as a TIFF structure (without the "Exif\0\0" prefix)
    std::string xmp;                 // XMP packet
    std::vector<std::uint8_t> iptc;  // IPTC records (IIM)
    std::string commentaire;         // JPEG comment
    std::vector<std::uint8_t> icc;   // ICC profile, whole: read and written by the JPEG codec

    // One line per block or field skipped, with the reason (French, for the
    // trace output of the command-line tool).
    std::vector<std::string> notes;

    // True when there is nothing to write into a saved file.
    bool rien_a_ecrire() const {
        return exif.empty() && xmp.empty() && iptc.empty() && commentaire.empty() && icc.empty();
    }
};

// Reads the metadata of a JPEG file held in memory, all but the colour
// profile, which the decoder reads with the pixels (see decoder_jpeg).
// Never throws for what the bytes contain: unreadable blocks are left out
// with a note. A file without metadata gives a default struct without notes.
metadonnees_photo lire_metadonnees(const std::uint8_t* donnees, std::size_t taille);

// The metadata of a picture file of another format than JPEG, from the
// blocks its decoder found: EXIF as a TIFF structure (without prefix) and
// the XMP packet. The same fields, notes and blocks kept as
// lire_metadonnees; the colour profile is the decoder's too.
metadonnees_photo lire_metadonnees_blocs(std::span<const std::uint8_t> exif, const std::string& xmp);

// The metadata of a TIFF file held in memory: its first directory's EXIF
// fields (the tags about its own pixels left out of the block kept), XMP
// and IPTC, as lire_metadonnees.
metadonnees_photo lire_metadonnees_tiff(const std::uint8_t* donnees, std::size_t taille);

// The blocks of m as a saved picture of largeur x hauteur pixels shown
// upright carries them when its encoder writes them itself (PNG): EXIF
// with Orientation 1, its pixel dimensions updated and no thumbnail; XMP
// likewise (see ecrire_metadonnees); the colour profile as it is. A block
// that cannot be made is left out with a note.
struct blocs_metadonnees {
    std::vector<std::uint8_t> exif;
    std::string xmp;
    std::vector<std::uint8_t> icc;
};
blocs_metadonnees blocs_pour_sortie(const metadonnees_photo& m, std::int32_t largeur, std::int32_t hauteur,
                                    std::vector<std::string>& notes);

// Focal length in pixels of a picture of that size as stored, for a camera
// model: from FocalLength and the focal-plane resolution when both are
// there, else from FocalLengthIn35mmFilm (a 36 x 24 mm frame's diagonal
// spread over the picture's diagonal). 0 when neither is known.
double focale_en_pixels(const metadonnees_photo& m, std::int32_t largeur, std::int32_t hauteur);

// Writes the metadata of m into the JPEG (or TIFF) stream flux (as the encoder made
// it, with m's colour profile when wanted: see encoder_jpeg) of a picture
// largeur x hauteur shown upright: EXIF with Orientation 1, its pixel
// dimensions updated and its thumbnail dropped; XMP with tiff:Orientation 1
// and its dimensions updated when it has them; IPTC and the comment as they
// were. The stream's colour profile stays as it is. A block that cannot be
// written is left out, with a note added to notes. When m has none of those
// blocks, flux comes back unchanged.
std::vector<std::uint8_t> ecrire_metadonnees(std::vector<std::uint8_t> flux, const metadonnees_photo& m,
                                             std::int32_t largeur, std::int32_t hauteur,
                                             std::vector<std::string>& notes);

}  // namespace tavrin
