#pragma once
// Reading JPEG streams held in memory with libjpeg: the header facts, and the
// full decoding into a 32-bit raster with the program's decoding settings.
// Library errors become the error "Erreur JPEG #N"; library warnings (corrupt
// data, a stream that ends early) are ignored and decoding goes on.

#include <cstddef>
#include <cstdint>
#include <string>

#include "raster/raster.h"
#include "raster/progression.h"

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

// Reads the header of a stream that must contain an image.
entete_jpeg lire_entete_jpeg(const std::uint8_t* donnees, std::size_t taille);

// Decodes the whole stream into sortie (resized to the picture's size):
// full scale, floating-point inverse DCT, block smoothing on, other settings
// the library's defaults. Colour pictures give their blue, green and red
// bytes; greyscale pictures go through the one-pass quantiser with 236
// colours (Floyd-Steinberg dithering) and each pixel gets the grey level of
// its palette entry in all three bytes. The fourth byte is undefined.
// progression, when given, is called on the calling thread as decoding goes
// (every scan of a progressive stream counts), last with the total once the
// picture is decoded.
void decoder_jpeg(const std::uint8_t* donnees, std::size_t taille, raster& sortie,
                  const rappel_progression& progression = {});

}  // namespace tavrin
