/*
 * Reads WebP pictures with libwebp, either for size and metadata or for the pixels. Both paths
 * begin with the same check of the bitstream's features, which throws on an unreadable or animated
 * stream. Decoding expects a raster already of the picture's size, has the library write straight
 * into its rows, then flattens transparency onto white.
 */
#include "raster/format_webp.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <string>

#include "common/erreur.h"
#include "common/messages.h"
#include "raster/format_png.h"

namespace tavrin {

namespace {

std::string texte_statut(VP8StatusCode s) {
    switch (s) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "suspended";
        case VP8_STATUS_USER_ABORT: return "user abort";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
        default: return "error " + std::to_string(static_cast<int>(s));
    }
}

[[noreturn]] void refuser(const std::string& raison) { throw erreur(message_image_illisible("WebP", raison)); }

WebPBitstreamFeatures caracteristiques(const std::uint8_t* donnees, std::size_t taille) {
    WebPBitstreamFeatures c{};
    const VP8StatusCode s = WebPGetFeatures(donnees, taille, &c);
    if (s != VP8_STATUS_OK) refuser(texte_statut(s));
    if (c.has_animation) refuser("animated pictures are not supported");
    return c;
}

}  // namespace

entete_image lire_entete_webp(const std::uint8_t* donnees, std::size_t taille) {
    const WebPBitstreamFeatures c = caracteristiques(donnees, taille);
    entete_image e;
    e.largeur = c.width;
    e.hauteur = c.height;
    WebPData d{donnees, taille};
    WebPDemuxer* demux = WebPDemux(&d);
    if (!demux) return e;  // a simple file without chunks of metadata
    // Copies the first chunk of that name, leaving vers as it was if there is none. The copy
    // matters because the iterator points into the caller's stream.
    const auto bloc = [&](const char* nom, auto& vers) {
        WebPChunkIterator it;
        if (WebPDemuxGetChunk(demux, nom, 1, &it)) {
            const auto* p = it.chunk.bytes;
            vers.assign(p, p + it.chunk.size);
            WebPDemuxReleaseChunkIterator(&it);
        }
    };
    bloc("ICCP", e.icc);
    bloc("EXIF", e.exif);
    // Chunk names are four characters, so the trailing space is part of this one.
    bloc("XMP ", e.xmp);
    WebPDemuxDelete(demux);
    // Some writers keep the JPEG segment's "Exif\0\0" before the TIFF
    // structure.
    if (e.exif.size() >= 6 && std::memcmp(e.exif.data(), "Exif\0\0", 6) == 0) e.exif.erase(e.exif.begin(), e.exif.begin() + 6);
    return e;
}

void decoder_webp(const std::uint8_t* donnees, std::size_t taille, raster& sortie) {
    const WebPBitstreamFeatures c = caracteristiques(donnees, taille);
    // Checked before decoding, since the library writes into memory laid out for the raster's own
    // dimensions.
    if (c.width != sortie.largeur() || c.height != sortie.hauteur()) refuser("image size differs from the header");
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) refuser("library version mismatch");
    // Alpha not premultiplied, as composer_sur_blanc expects: black at alpha 128 becomes (0 + 255
    // * 127 + 127) / 255 = 127.
    config.output.colorspace = MODE_BGRA;
    // The raster keeps ownership of its pixels: WebPFreeDecBuffer does not release external
    // memory.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = sortie.donnees();
    config.output.u.RGBA.stride = static_cast<int>(sortie.pas());
    config.output.u.RGBA.size = sortie.taille_octets();
    const VP8StatusCode s = WebPDecode(donnees, taille, &config);
    WebPFreeDecBuffer(&config.output);
    if (s != VP8_STATUS_OK) refuser(texte_statut(s));
    composer_sur_blanc(sortie);
}

}  // namespace tavrin
