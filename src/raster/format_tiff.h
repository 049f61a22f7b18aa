#pragma once
// TIFF streams with libtiff: the first page's header (the metadata are read
// with exiv2, see lire_metadonnees_tiff), its whole picture decoded into a
// raster as stored (the orientation tag is applied by the one decoding,
// like a JPEG's EXIF orientation), and 8-bit RGB encoding with deflate.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "raster/formats.h"

namespace tavrin {

entete_image lire_entete_tiff(const std::uint8_t* donnees, std::size_t taille);
void decoder_tiff(const std::uint8_t* donnees, std::size_t taille, raster& sortie);

class encodeur_tiff final : public encodeur_image {
public:
    encodeur_tiff(std::int32_t largeur, std::int32_t hauteur, tampon_octets& sortie, const blocs_metadonnees& blocs);
    ~encodeur_tiff() override;
    void ecrire(const std::uint8_t* const* lignes, std::int32_t n) override;
    void finir() override;

    struct etat;

private:
    std::unique_ptr<etat> e_;
};

}  // namespace tavrin
