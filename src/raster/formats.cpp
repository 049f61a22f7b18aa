/*
 * Tells picture formats apart by leading bytes or by file name, then sends header reading,
 * decoding and encoding to the unit of the format found. On the way in, the value from
 * reconnaitre_format selects the reader in lire_entete_format and decoder_format, which both throw
 * for JPEG and inconnu. On the way out, format_de_nom selects the encoder that creer_encodeur
 * builds, and encoder_image feeds it a raster in bands of rows. Metadata go round this in two
 * steps: blocs_encodeur before the encoding, metadonnees_apres_encodage to learn whether more must
 * be written after it.
 */
#include "raster/formats.h"

#include <algorithm>
#include <cstring>

#include "common/erreur.h"
#include "raster/format_heif.h"
#include "raster/format_png.h"
#include "raster/format_tiff.h"
#include "raster/format_webp.h"
#include "raster/jpeg.h"

namespace tavrin {

namespace {

// The length test comes first, so a stream too short for the signature gives false and memcmp
// never reads past n. k is passed rather than measured because some signatures contain a zero
// byte.
bool commence_par(const std::uint8_t* d, std::size_t n, const char* s, std::size_t k, std::size_t a = 0) {
    return n >= a + k && std::memcmp(d + a, s, k) == 0;
}

// The brands of an ISO media file that libheif reads as a still picture.
bool marque_heif(const std::uint8_t* m) {
    // m needs four readable bytes and no terminator: brands are compared by length alone.
    for (const char* b : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis", "mif2"})
        if (std::memcmp(m, b, 4) == 0) return true;
    return false;
}

// The JPEG encoder behind the common interface: the same stream, the same
// bytes.
class encodeur_jpeg_image final : public encodeur_image {
public:
    encodeur_jpeg_image(std::int32_t largeur, std::int32_t hauteur, bool progressif, tampon_octets& sortie,
                        std::span<const std::uint8_t> icc)
        : e_(largeur, hauteur, progressif, sortie, rappel_progression{}, icc) {}
    void ecrire(const std::uint8_t* const* lignes, std::int32_t n) override { e_.ecrire(lignes, n); }
    void finir() override { e_.finir(); }

private:
    encodeur_lignes e_;
};

}  // namespace

format_image reconnaitre_format(const std::uint8_t* d, std::size_t n) {
    if (!d) return format_image::inconnu;
    if (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) return format_image::jpeg;
    // A PNG starts with its signature and its IHDR chunk: the signature
    // alone is no PNG.
    if (commence_par(d, n, "\x89PNG\r\n\x1a\n", 8) && commence_par(d, n, "IHDR", 4, 12)) return format_image::png;
    // Byte order II or MM, then 42 (classic TIFF) or 43 (BigTIFF) written in that order. The zero
    // byte is part of the signature.
    if (commence_par(d, n, "II*\0", 4) || commence_par(d, n, "MM\0*", 4) || commence_par(d, n, "II+\0", 4) ||
        commence_par(d, n, "MM\0+", 4))
        return format_image::tiff;
    // The four bytes between the two marks are the RIFF size, which is not checked here.
    if (commence_par(d, n, "RIFF", 4) && commence_par(d, n, "WEBP", 4, 8)) return format_image::webp;
    // The box size comes before "ftyp" and the major brand after it, at 8 to 11, hence the 12
    // bytes required.
    if (commence_par(d, n, "ftyp", 4, 4) && n >= 12) {
        if (marque_heif(d + 8)) return format_image::heif;
        // Else a compatible brand among the first ones the box lists.
        const std::size_t boite = (std::size_t{d[0]} << 24) | (std::size_t{d[1]} << 16) | (std::size_t{d[2]} << 8) | d[3];
        // Bytes 12 to 15 are the minor version, so the list starts at 16. With a 24-byte box, the
        // brands at 16 and 20 are tried; octets_signature stops a longer list after the one at 28.
        for (std::size_t a = 16; a + 4 <= std::min({boite, n, octets_signature}); a += 4)
            if (marque_heif(d + a)) return format_image::heif;
    }
    return format_image::inconnu;
}

const char* nom_format(format_image f) {
    switch (f) {
        case format_image::jpeg: return "JPEG";
        case format_image::png: return "PNG";
        case format_image::tiff: return "TIFF";
        case format_image::webp: return "WebP";
        case format_image::heif: return "HEIF";
        default: return "?";
    }
}

format_image format_de_nom(const std::string& nom) {
    // Whichever comes last decides: in "dir.png/photo" it is the slash, so the folder's dot is not
    // taken for an extension and the result is JPEG.
    const std::size_t point = nom.find_last_of("./");
    if (point == std::string::npos || nom[point] != '.') return format_image::jpeg;
    std::string ext = nom.substr(point + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == "png") return format_image::png;
    if (ext == "tif" || ext == "tiff") return format_image::tiff;
    return format_image::jpeg;
}

// Formats without an encoder get "jpg", in step with the default of creer_encodeur.
const char* extension_format(format_image f) {
    switch (f) {
        case format_image::png: return "png";
        case format_image::tiff: return "tif";
        default: return "jpg";
    }
}

entete_image lire_entete_format(format_image f, const std::uint8_t* donnees, std::size_t taille) {
    switch (f) {
        case format_image::png: return lire_entete_png(donnees, taille);
        case format_image::tiff: return lire_entete_tiff(donnees, taille);
        case format_image::webp: return lire_entete_webp(donnees, taille);
        case format_image::heif: return lire_entete_heif(donnees, taille);
        default: throw erreur(message_jpeg(code_jpeg_sans_soi));
    }
}

void decoder_format(format_image f, const std::uint8_t* donnees, std::size_t taille, raster& sortie) {
    switch (f) {
        case format_image::png: decoder_png(donnees, taille, sortie); break;
        case format_image::tiff: decoder_tiff(donnees, taille, sortie); break;
        case format_image::webp: decoder_webp(donnees, taille, sortie); break;
        case format_image::heif: decoder_heif(donnees, taille, sortie); break;
        default: throw erreur(message_jpeg(code_jpeg_sans_soi));
    }
}

std::unique_ptr<encodeur_image> creer_encodeur(format_image f, std::int32_t largeur, std::int32_t hauteur,
                                               bool progressif, tampon_octets& sortie, const blocs_metadonnees& blocs) {
    switch (f) {
        case format_image::png: return std::make_unique<encodeur_png>(largeur, hauteur, sortie, blocs);
        case format_image::tiff: return std::make_unique<encodeur_tiff>(largeur, hauteur, sortie, blocs);
        default: return std::make_unique<encodeur_jpeg_image>(largeur, hauteur, progressif, sortie, blocs.icc);
    }
}

std::vector<std::uint8_t> encoder_image(format_image f, const raster& image, bool progressif,
                                        const blocs_metadonnees& blocs) {
    if (image.vide()) return {};
    tampon_octets sortie;
    {
        // The inner block destroys the encoder, which was given sortie by reference, before the
        // bytes are copied out below.
        auto enc = creer_encodeur(f, image.largeur(), image.hauteur(), progressif, sortie, blocs);
        constexpr std::int32_t pas = 16;
        const std::uint8_t* lignes[pas];
        for (std::int32_t y = 0; y < image.hauteur(); y += pas) {
            // The last band may be shorter: 40 rows go out as 16, 16 and 8.
            const std::int32_t m = std::min(pas, image.hauteur() - y);
            for (std::int32_t q = 0; q < m; ++q) lignes[q] = image.ligne(y + q);
            enc->ecrire(lignes, m);
        }
        enc->finir();
    }
    return std::vector<std::uint8_t>(sortie.donnees(), sortie.donnees() + sortie.taille());
}

blocs_metadonnees blocs_encodeur(format_image f, metadonnees_photo& m, std::int32_t larg, std::int32_t haut,
                                 bool garder) {
    if (!garder) return {};
    if (f == format_image::png) return blocs_png(m, larg, haut, m.notes);
    blocs_metadonnees b;
    b.icc = m.icc;
    return b;
}

// A colour profile alone gives false, since blocs_encodeur has already handed it to the encoder.
bool metadonnees_apres_encodage(format_image f, const metadonnees_photo& m, bool garder) {
    return garder && f != format_image::png &&
           !(m.exif.empty() && m.xmp.empty() && m.iptc.empty() && m.commentaire.empty());
}

}  // namespace tavrin
