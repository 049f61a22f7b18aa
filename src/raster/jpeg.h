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
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/messages.h"
#include "raster/tampon_octets.h"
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
inline std::string message_trop_de_balayages() { return message_trop_de_balayages(balayages_max); }

// Bounds on the decoding work a stream may ask for, per byte of the stream.
// A JPEG file cannot code an 8 x 8 block in much less than a bit; a file
// whose data are far shorter than the picture it announces ends long before
// the picture does, and the decoder would make up the rest at full cost.
// - Pixels: a picture of more than pixels_francs pixels needs at least one
//   byte of stream for every pixels_par_octet_max pixels.
// - Scans: every scan goes over the blocks of its components again; the
//   blocks of all scans together, an arithmetic-coded scan counting
//   poids_arithmetique times (its decoding costs that much more per block),
//   may not exceed blocs_par_octet_max per byte of the stream, or
//   blocs_francs whatever the size.
// Refused with message_donnees_trop_courtes (at load, from the header) and
// message_travail_excessif (while decoding, before the scan that goes beyond).
inline constexpr std::uint64_t pixels_francs = std::uint64_t{1} << 20;
inline constexpr std::uint64_t pixels_par_octet_max = 256;
inline constexpr std::uint64_t blocs_francs = std::uint64_t{1} << 20;
inline constexpr std::uint64_t blocs_par_octet_max = 64;
inline constexpr std::uint64_t poids_arithmetique = 4;

// Raises message_donnees_trop_courtes when taille bytes of stream are too few
// for a picture of largeur x hauteur pixels (see above).
void verifier_densite_jpeg(std::int32_t largeur, std::int32_t hauteur, std::uint64_t taille);

// Said once after a load whose stream the library had to mend (corrupt data,
// missing data at the end): the picture is shown, but part of it is made up.
inline constexpr const char* message_fichier_endommage = messages::fichier_endommage;

// False when the first two of the n bytes at donnees are not FF D8 (the
// decoder refuses such a stream at once, see code_jpeg_sans_soi); true
// while fewer than two bytes are there.
bool debut_jpeg(const std::uint8_t* donnees, std::size_t n);

// Where a JPEG stream ends, found from its bytes as they are read, so that
// a file is read no further than the decoder will go: the first EOI marker
// the library's marker reader reaches. That reader skips the segments that
// carry a length by their length and looks for the next marker byte by byte
// everywhere else (between segments and through each scan's coded data, as
// the entropy decoders do: FF, any FF fill bytes, then a code; FF 00 is a
// coded FF; RST0-7, TEM and the codes below C0 have no length). This follows the same rule, so
// the bytes after the end it finds can change nothing of a decoding. A
// stream the library would stop on earlier (an error) is not stopped on
// here: reading more than the decoder needs changes nothing either.
class fin_flux_jpeg {
public:
    // Looks at the stream's first n bytes (the bytes looked at before must
    // not have changed). Returns the stream's length once its EOI marker is
    // among them, 0 until then.
    std::size_t chercher(const std::uint8_t* donnees, std::size_t n);

private:
    std::size_t pos_ = 2;  // the next byte to look at, after the SOI marker
    std::size_t fin_ = 0;
};

// Reads the header of a stream that must contain an image.
entete_jpeg lire_entete_jpeg(const std::uint8_t* donnees, std::size_t taille);

// What decoding learnt besides the pixels.
struct bilan_decodage {
    // The library warned about corrupt or missing data and made up the rest.
    bool endommage = false;
    // The stream's colour profile (its APP2 "ICC_PROFILE" segments joined),
    // when asked for and present; empty otherwise.
    std::vector<std::uint8_t> profil_icc;
    // The stream has APP2 "ICC_PROFILE" segments, but they do not make one
    // profile (a sequence number missing, repeated or beyond their count):
    // profil_icc is empty.
    bool profil_icc_refuse = false;
};

// Decodes the whole stream into sortie (resized to the picture's size):
// full scale, floating-point inverse DCT, block smoothing on, other settings
// the library's defaults. Colour pictures give their blue, green and red
// bytes; greyscale pictures go through the one-pass quantiser with 236
// colours (Floyd-Steinberg dithering) and each pixel gets the grey level of
// its palette entry in all three bytes. The fourth byte is undefined.
// progression, when given, is called on the calling thread as decoding goes
// (every scan of a progressive stream counts), last with the total once the
// picture is decoded. The scan limit and the bounds on work hold with or
// without it.
// Running out of memory raises std::bad_alloc, like any allocation of the
// program.
bilan_decodage decoder_jpeg(const std::uint8_t* donnees, std::size_t taille, raster& sortie,
                            const rappel_progression& progression = {}, bool lire_profil_icc = false);

// decoder_jpeg a few rows at a time, for a caller that uses the top of the
// picture while the rest is still being decoded. The constructor does all
// decoder_jpeg does before the first row (a progressive stream's scans are
// all read there), with the same errors; lire then decodes rows in order
// into a raster of the picture's size, terminer ends the stream. The
// stream's bytes must stay in place until terminer. The same pixels and the
// same facts as decoder_jpeg.
class decodeur_lignes {
public:
    decodeur_lignes(const std::uint8_t* donnees, std::size_t taille, const rappel_progression& progression = {},
                    bool lire_profil_icc = false);
    ~decodeur_lignes();
    decodeur_lignes(const decodeur_lignes&) = delete;
    decodeur_lignes& operator=(const decodeur_lignes&) = delete;

    std::int32_t largeur() const;
    std::int32_t hauteur() const;
    // Rows decoded so far.
    std::int32_t lues() const;
    // Bytes of the stream the decoder has gone past: it never reads them
    // again.
    std::size_t consommes() const;
    // The stream's colour profile, read by the constructor when asked for.
    const std::vector<std::uint8_t>& profil_icc() const;
    bool profil_icc_refuse() const;
    // Decodes rows until jusqua of them (at most the picture's height) are
    // in sortie (largeur() x hauteur()); returns lues().
    std::int32_t lire(raster& sortie, std::int32_t jusqua);
    // Once every row is decoded: ends the stream and tells what decoding
    // learnt (the profile was read by the constructor).
    bilan_decodage terminer();

    struct etat;

private:
    std::unique_ptr<etat> e_;
};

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

// encoder_jpeg rows by rows, in order, for a caller that hands them over as
// they are made: the same settings and the same bytes, written into the
// caller's buffer (which grows as needed). Rows are the raster's blue,
// green, red, x pixels, which the library reads directly. The constructor
// writes the headers (and the profile); once all rows are handed over,
// finir completes the stream, whose length is then sortie.taille(). Fewer
// than two rows raise "Indice ligne hors limites", as encoder_jpeg.
class encodeur_lignes {
public:
    encodeur_lignes(std::int32_t largeur, std::int32_t hauteur, bool progressif, tampon_octets& sortie,
                    const rappel_progression& progression = {}, std::span<const std::uint8_t> profil_icc = {});
    ~encodeur_lignes();
    encodeur_lignes(const encodeur_lignes&) = delete;
    encodeur_lignes& operator=(const encodeur_lignes&) = delete;

    // Hands over n rows of largeur pixels each.
    void ecrire(const std::uint8_t* const* lignes, std::int32_t n);
    void finir();

    struct etat;

private:
    std::unique_ptr<etat> e_;
};

}  // namespace tavrin
