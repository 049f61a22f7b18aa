#pragma once
// WebP streams with libwebp (lossy and lossless, still pictures): the
// header with the EXIF, XMP and ICCP chunks, and the whole picture decoded
// into a raster, transparency composited on white.

#include <cstddef>
#include <cstdint>

#include "raster/formats.h"

namespace tavrin {

entete_image lire_entete_webp(const std::uint8_t* donnees, std::size_t taille);
void decoder_webp(const std::uint8_t* donnees, std::size_t taille, raster& sortie);

}  // namespace tavrin
