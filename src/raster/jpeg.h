#pragma once
// JPEG streams with libjpeg, both ways: the header facts, the full decoding
// into a 32-bit raster with the program's decoding settings, and the
// encoding of a 32-bit raster with the program's encoding settings.
//
// One error manager and one progress monitor serve both directions. Library
// errors become the error "Erreur JPEG #N"; library warnings (corrupt data,
// a stream that ends early) do not stop decoding, they are only remembered.
// The progress monitor reports progress to the caller and, while decoding,
// enforces the limits on the work a stream may ask for.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "raster/progression.h"
#include "raster/raster.h"

namespace tavrin {

struct entete_jpeg {
    std::int32_t largeur = 0;
    std::int32_t hauteur = 0;
    int composantes = 0;
    bool gris = false;        // one component
    bool progressif = false;  // several scans
};

// Number given to a stream that does not start with the bytes FF D8, whatever
// number the library in use gives it.
inline constexpr int code_jpeg_sans_soi = 52;

// Most scans a stream may have. The usual progressive scripts write ten at
// most. Every scan goes over the whole picture again, so a stream made of
// thousands of small scans would keep the decoder busy for minutes: decoding
// stops at the first scan beyond this number with message_trop_de_balayages.
inline constexpr int balayages_max = 100;
std::string message_trop_de_balayages();

// Said once after a load whose stream the library had to mend (corrupt data,
// missing data at the end): the picture is shown, but part of it is made up.
inline constexpr const char* message_fichier_endommage = "Attention : fichier JPEG incomplet ou endommagé";

// Reads the header of a stream that must contain an image.
entete_jpeg lire_entete_jpeg(const std::uint8_t* donnees, std::size_t taille);

// What decoding learnt besides the pixels.
struct bilan_decodage {
    // The library warned about corrupt or missing data and made up the rest.
    bool endommage = false;
    // The stream's colour profile (its APP2 "ICC_PROFILE" segments joined),
    // when asked for and present; empty otherwise.
    std::vector<std::uint8_t> profil_icc;
};

// Decodes the whole stream into sortie (resized to the picture's size):
// full scale, floating-point inverse DCT, block smoothing on, other settings
// the library's defaults. Colour pictures give their blue, green and red
// bytes; greyscale pictures go through the one-pass quantiser with 236
// colours (Floyd-Steinberg dithering) and each pixel gets the grey level of
// its palette entry in all three bytes. The fourth byte is undefined.
// progression, when given, is called on the calling thread as decoding goes
// (every scan of a progressive stream counts), last with the total once the
// picture is decoded. The scan limit holds with or without it.
// Running out of memory raises std::bad_alloc, like any allocation of the
// program.
bilan_decodage decoder_jpeg(const std::uint8_t* donnees, std::size_t taille, raster& sortie,
                            const rappel_progression& progression = {}, bool lire_profil_icc = false);

// Encodes the picture as a JFIF stream: 8-bit red, green and blue handed to
// the library, its defaults (YCbCr, 2x2 luminance sampling, standard Huffman
// tables), the floating-point DCT, quality 90 with baseline tables, and the
// standard progressive scan script when progressif is set. A colour profile,
// when given, is written in APP2 segments after the JFIF header; without
// one the stream carries none.
// An empty picture gives an empty stream. A picture of a single row raises
// "Indice ligne hors limites" (the row distance is taken from rows 0 and 1).
// Library failures raise "Erreur JPEG #N"; running out of memory raises
// std::bad_alloc, like any allocation of the program.
// progression, when given, is called on the calling thread as encoding goes
// (the rows handed over, then the passes of a progressive stream), last
// with the total once the stream is complete.
std::vector<std::uint8_t> encoder_jpeg(const raster& image, bool progressif,
                                       const rappel_progression& progression = {},
                                       std::span<const std::uint8_t> profil_icc = {});

}  // namespace tavrin
