#pragma once
// HEIF streams (HEIC, and AVIF where the library decodes it) with libheif:
// the primary picture's header, its EXIF and XMP blocks and colour
// profile, and the picture decoded with the library's own transforms
// (rotation, mirror, crop) applied: it comes upright, and the EXIF
// orientation is not applied again.

#include <cstddef>
#include <cstdint>

#include "raster/formats.h"

namespace tavrin {

entete_image lire_entete_heif(const std::uint8_t* donnees, std::size_t taille);
void decoder_heif(const std::uint8_t* donnees, std::size_t taille, raster& sortie);

}  // namespace tavrin
