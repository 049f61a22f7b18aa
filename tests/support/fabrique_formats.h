/*
 * Turns a raster, whose pixels are four bytes with blue first, into the bytes of a complete image
 * file held in a vector. PNG, WebP and HEIC are collected in memory, while TIFF passes through a
 * temporary file that is read back and removed. The metadata travel in one shared struct, where an
 * empty member means that the block is left out. On top of these writers, the last functions
 * encode a small grey picture, then overwrite the size fields in the finished bytes, so they
 * depend on the exact layout the writers produce.
 */
#pragma once
// Test files in the formats other than JPEG, written with their libraries
// directly (never through the program's own code): PNG of every colour
// type and depth, TIFF stripped or tiled, lossless WebP, HEIC; with the
// metadata blocks given.

#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <libheif/heif.h>
#include <exiv2/exiv2.hpp>

#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/raster.h"

namespace tavrin::test {

// Blocks a test file carries.
struct blocs_test {
    std::vector<std::uint8_t> exif;  // TIFF structure
    // The packet as text; ecrire_heic does not write it, the PNG and WebP writers do.
    std::string xmp;
    std::vector<std::uint8_t> icc;
};

enum class type_png { rvb, rvba, gris, gris_alpha, palette };

struct options_png {
    type_png type = type_png::rvb;
    int bits = 8;  // 8 or 16 (palette: 8)
    bool entrelace = false;
    // Alpha of every pixel (rvba, gris_alpha), 8-bit scale.
    std::uint8_t alpha = 255;
    // The EXIF and XMP chunks after the picture data (ICC stays before).
    bool blocs_apres = false;
};

// The blue, green, red of pixel x of row y.
inline const std::uint8_t* bvr(const raster& r, std::int32_t y, std::int32_t x) { return r.ligne(y) + 4 * x; }

// Grey of a pixel as the test files store it: its green.
inline std::uint8_t gris_de(const std::uint8_t* p) { return p[1]; }

// Colours and metadata are first declared on info structures, then the rows are built in memory
// and written in one call. The order matters: what the first info structure holds goes out before
// the pixels, what the second holds goes out after them.
inline std::vector<std::uint8_t> ecrire_png(const raster& r, const options_png& o = {}, const blocs_test& b = {}) {
    struct sortie_t {
        std::vector<std::uint8_t> octets;
    } s;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop i = png_create_info_struct(p);
    // libpng reports an error by jumping back here, which turns it into an exception for the
    // caller.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &i);
        throw std::runtime_error("png");
    }
    // Output goes to the vector through the pointer given here, which the callback gets back with
    // png_get_io_ptr. Nothing is buffered on this side, so the flush callback is empty.
    png_set_write_fn(
        p, &s,
        [](png_structp q, png_bytep d, png_size_t n) {
            auto* t = static_cast<sortie_t*>(png_get_io_ptr(q));
            t->octets.insert(t->octets.end(), d, d + n);
        },
        [](png_structp) {});
    int type = PNG_COLOR_TYPE_RGB, canaux = 3;
    switch (o.type) {
        case type_png::rvb: break;
        case type_png::rvba: type = PNG_COLOR_TYPE_RGB_ALPHA; canaux = 4; break;
        case type_png::gris: type = PNG_COLOR_TYPE_GRAY; canaux = 1; break;
        case type_png::gris_alpha: type = PNG_COLOR_TYPE_GRAY_ALPHA; canaux = 2; break;
        case type_png::palette: type = PNG_COLOR_TYPE_PALETTE; canaux = 1; break;
    }
    // Bytes per sample: 1 for 8 bits, 2 for 16.
    const int octets = o.bits / 8;
    png_set_IHDR(p, i, static_cast<png_uint_32>(r.largeur()), static_cast<png_uint_32>(r.hauteur()), o.bits, type,
                 o.entrelace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // A palette of the picture's colours (at most 256).
    std::vector<png_color> couleurs;
    std::vector<std::uint8_t> indices;
    if (o.type == type_png::palette) {
        // Colours are numbered in order of first appearance, by linear search, and the index of
        // each pixel is kept row by row for the row loop below. A picture whose pixels run A, B, A
        // gives the palette {A, B} and the indices 0, 1, 0.
        for (std::int32_t y = 0; y < r.hauteur(); ++y)
            for (std::int32_t x = 0; x < r.largeur(); ++x) {
                const std::uint8_t* q = bvr(r, y, x);
                // png_color is red first, the raster blue first, hence the reversed order.
                const png_color c{q[2], q[1], q[0]};
                std::size_t k = 0;
                while (k < couleurs.size() && std::memcmp(&couleurs[k], &c, 3) != 0) ++k;
                if (k == couleurs.size()) {
                    // Reached on the 257th distinct colour: an index has to fit in one byte.
                    if (k == 256) throw std::runtime_error("plus de 256 couleurs");
                    couleurs.push_back(c);
                }
                indices.push_back(static_cast<std::uint8_t>(k));
            }
        png_set_PLTE(p, i, couleurs.data(), static_cast<int>(couleurs.size()));
    }
    // The profile goes on i whatever blocs_apres says, because PNG requires iCCP before the
    // palette and the picture data.
    if (!b.icc.empty())
        png_set_iCCP(p, i, "icc", 0, b.icc.data(), static_cast<png_uint_32>(b.icc.size()));
    // A second info structure, handed to png_write_end: the chunks set on it are written after the
    // picture data. When blocs_apres is false it stays empty.
    png_infop fin = png_create_info_struct(p);
    png_infop ou = o.blocs_apres ? fin : i;
    if (!b.exif.empty())
        png_set_eXIf_1(p, ou, static_cast<png_uint_32>(b.exif.size()), const_cast<png_bytep>(b.exif.data()));
    png_text t{};
    std::string cle = "XML:com.adobe.xmp";
    if (!b.xmp.empty()) {
        // An uncompressed iTXt chunk; its keyword is the one the XMP specification reserves for
        // PNG, by which readers recognise the packet.
        t.compression = PNG_ITXT_COMPRESSION_NONE;
        t.key = cle.data();
        t.text = const_cast<char*>(b.xmp.c_str());
        t.itxt_length = b.xmp.size();
        png_set_text(p, ou, &t, 1);
    }
    // Writes the header, the palette and the chunks set on i, so everything meant to precede the
    // pixels must be set by now.
    png_write_info(p, i);
    // All rows stay in memory because png_write_image takes a table of row pointers and, when
    // interlacing, goes over them several times. The outer vector has its final size from the
    // start, so the pointers stored in table stay valid.
    std::vector<std::vector<std::uint8_t>> lignes(static_cast<std::size_t>(r.hauteur()));
    std::vector<png_bytep> table;
    for (std::int32_t y = 0; y < r.hauteur(); ++y) {
        auto& l = lignes[static_cast<std::size_t>(y)];
        l.resize(static_cast<std::size_t>(r.largeur()) * canaux * octets);
        for (std::int32_t x = 0; x < r.largeur(); ++x) {
            const std::uint8_t* q = bvr(r, y, x);
            // Red, green, blue, alpha, the sample order PNG expects. Grey types overwrite the
            // first two entries with grey and alpha, and palette the first with the index; only
            // the first canaux entries are stored.
            std::uint8_t v[4] = {q[2], q[1], q[0], o.alpha};
            if (o.type == type_png::gris || o.type == type_png::gris_alpha) {
                v[0] = gris_de(q);
                v[1] = o.alpha;
            }
            if (o.type == type_png::palette) v[0] = indices[static_cast<std::size_t>(y) * r.largeur() + x];
            // Both bytes of a 16-bit sample are equal, so byte order plays no part: 0x80 becomes
            // 0x8080, that is 128 * 257 = 32896.
            for (int c = 0; c < canaux; ++c) {
                // 16-bit: v * 257, which reduces to v exactly.
                for (int k = 0; k < octets; ++k) l[(static_cast<std::size_t>(x) * canaux + c) * octets + k] = v[c];
            }
        }
        table.push_back(l.data());
    }
    png_write_image(p, table.data());
    png_write_end(p, fin);
    png_destroy_info_struct(p, &fin);
    png_destroy_write_struct(&p, &i);
    return s.octets;
}

struct options_tiff {
    int bits = 8;        // 8 or 16
    bool gris = false;
    bool tuiles = false;
    // Only the tag is written; the pixels are stored in the raster's own order and are not turned.
    int orientation = 1;  // the TIFF tag
    bool deflate = true;
};

// libtiff writes to a named file here, so the picture goes to a unique temporary file, which is
// read back whole and then deleted. Tags are set before any pixel is written, since libtiff fixes
// the layout at the first write.
inline std::vector<std::uint8_t> ecrire_tiff(const raster& r, const options_tiff& o = {}, const blocs_test& b = {}) {
    char nom[] = "/tmp/tavrin-tiff-XXXXXX";
    const int fd = ::mkstemp(nom);
    if (fd < 0) throw std::runtime_error("mkstemp");
    ::close(fd);
    TIFF* t = TIFFOpen(nom, "w");
    const int canaux = o.gris ? 1 : 3, octets = o.bits / 8;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(r.largeur()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(r.hauteur()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, o.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, canaux);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, o.gris ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, o.orientation);
    TIFFSetField(t, TIFFTAG_COMPRESSION, o.deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    if (!b.icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(b.icc.size()), b.icc.data());
    // Writes one pixel at d, in file order. With 16 bits the sample's two bytes are equal, so the
    // result does not depend on the machine's byte order.
    const auto echantillons = [&](std::int32_t y, std::int32_t x, std::uint8_t* d) {
        const std::uint8_t* q = bvr(r, y, x);
        const std::uint8_t v[3] = {o.gris ? gris_de(q) : q[2], q[1], q[0]};
        for (int c = 0; c < canaux; ++c)
            for (int k = 0; k < octets; ++k) d[c * octets + k] = v[c];
    };
    const std::size_t px = static_cast<std::size_t>(canaux) * octets;
    if (o.tuiles) {
        // TIFF requires tile sides to be multiples of 16; this is the smallest size allowed.
        const std::uint32_t tl = 16, th = 16;
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tl);
        TIFFSetField(t, TIFFTAG_TILELENGTH, th);
        std::vector<std::uint8_t> tuile(tl * th * px);
        for (std::uint32_t ty = 0; ty < static_cast<std::uint32_t>(r.hauteur()); ty += th)
            for (std::uint32_t tx = 0; tx < static_cast<std::uint32_t>(r.largeur()); tx += tl) {
                // The buffer serves for all tiles, and tiles are stored whole even when they cross
                // the picture's edge. For a width of 20, the second tile fills columns 0 to 3 and
                // leaves 4 to 15 at zero; without this reset they would keep the previous tile's
                // pixels.
                std::fill(tuile.begin(), tuile.end(), 0);
                for (std::uint32_t y = 0; y < th && ty + y < static_cast<std::uint32_t>(r.hauteur()); ++y)
                    for (std::uint32_t x = 0; x < tl && tx + x < static_cast<std::uint32_t>(r.largeur()); ++x)
                        echantillons(static_cast<std::int32_t>(ty + y), static_cast<std::int32_t>(tx + x),
                                     tuile.data() + (y * tl + x) * px);
                // The position is given in pixels, not as a tile number.
                TIFFWriteTile(t, tuile.data(), tx, ty, 0, 0);
            }
    } else {
        // Eight rows per strip, so a picture of 20 rows has strips of 8, 8 and 4 rows.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
        std::vector<std::uint8_t> ligne(static_cast<std::size_t>(r.largeur()) * px);
        for (std::int32_t y = 0; y < r.hauteur(); ++y) {
            for (std::int32_t x = 0; x < r.largeur(); ++x) echantillons(y, x, ligne.data() + x * px);
            TIFFWriteScanline(t, ligne.data(), static_cast<std::uint32_t>(y), 0);
        }
    }
    // Closing writes out the pending data and the directory, so it must come before the file is
    // read back.
    TIFFClose(t);
    std::FILE* f = std::fopen(nom, "rb");
    std::vector<std::uint8_t> v;
    // c is an int so that a 0xFF byte stays distinct from EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) v.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    std::remove(nom);
    return v;
}

// A lossless WebP of the picture, with the chunks of b.
inline std::vector<std::uint8_t> ecrire_webp(const raster& r, const blocs_test& b = {}) {
    // Opaque, as the program's pictures are.
    raster opaque = r;
    // The encoder reads the fourth byte as alpha, and the raster may hold something else there:
    // plein, for instance, puts 0x80. The change is made on a copy because r is const.
    for (std::int32_t y = 0; y < opaque.hauteur(); ++y)
        for (std::int32_t x = 0; x < opaque.largeur(); ++x) opaque.ligne(y)[4 * x + 3] = 0xFF;
    std::uint8_t* sortie = nullptr;
    const std::size_t n =
        WebPEncodeLosslessBGRA(opaque.donnees(), r.largeur(), r.hauteur(), static_cast<int>(r.pas()), &sortie);
    if (n == 0) throw std::runtime_error("webp");
    std::vector<std::uint8_t> v(sortie, sortie + n);
    WebPFree(sortie);
    // Without metadata the file keeps the simple form, with the VP8L chunk right after the 12-byte
    // RIFF header; webp_annonce relies on this.
    if (b.exif.empty() && b.icc.empty() && b.xmp.empty()) return v;
    WebPMux* mux = WebPMuxNew();
    const WebPData image{v.data(), v.size()};
    // The last argument, 1, makes the mux copy the data, here and for the chunks below.
    WebPMuxSetImage(mux, &image, 1);
    const WebPData exif{b.exif.data(), b.exif.size()};
    const WebPData icc{b.icc.data(), b.icc.size()};
    const WebPData xmp{reinterpret_cast<const std::uint8_t*>(b.xmp.data()), b.xmp.size()};
    if (!b.exif.empty()) WebPMuxSetChunk(mux, "EXIF", &exif, 1);
    if (!b.icc.empty()) WebPMuxSetChunk(mux, "ICCP", &icc, 1);
    // Chunk names are four characters long, so the trailing space is part of the name.
    if (!b.xmp.empty()) WebPMuxSetChunk(mux, "XMP ", &xmp, 1);
    WebPData assemble;
    WebPMuxAssemble(mux, &assemble);
    std::vector<std::uint8_t> w(assemble.bytes, assemble.bytes + assemble.size);
    WebPDataClear(&assemble);
    WebPMuxDelete(mux);
    return w;
}

// A HEIC of the picture (stored as given, lossy), shown turned by
// orientation (irot/imir boxes), with b's EXIF and colour profile.
inline std::vector<std::uint8_t> ecrire_heic(const raster& r, int orientation = 1, const blocs_test& b = {}) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    // Whether an HEVC encoder is found depends on how libheif was built or which plugins it has,
    // so this can fail on a machine where the rest works.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code != heif_error_Ok)
        throw std::runtime_error("pas d'encodeur HEVC");
    heif_encoder_set_lossy_quality(enc, 95);
    heif_image* image = nullptr;
    heif_image_create(r.largeur(), r.hauteur(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, r.largeur(), r.hauteur(), 8);
    int pas = 0;
    std::uint8_t* plan = heif_image_get_plane(image, heif_channel_interleaved, &pas);
    for (std::int32_t y = 0; y < r.hauteur(); ++y)
        for (std::int32_t x = 0; x < r.largeur(); ++x) {
            const std::uint8_t* q = bvr(r, y, x);
            // Rows are pas bytes apart, which can be more than 3 * width, since libheif may pad
            // them.
            std::uint8_t* d = plan + y * pas + 3 * x;
            d[0] = q[2];
            d[1] = q[1];
            d[2] = q[0];
        }
    if (!b.icc.empty()) heif_image_set_raw_color_profile(image, "prof", b.icc.data(), b.icc.size());
    heif_encoding_options* options = heif_encoding_options_alloc();
    // heif_orientation uses the same numbers, 1 to 8, as the EXIF orientation tag, so a plain cast
    // is enough.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_image_handle* h = nullptr;
    if (heif_context_encode_image(ctx, image, enc, options, &h).code != heif_error_Ok)
        throw std::runtime_error("encodage HEIC");
    // The EXIF block is attached to an encoded image through its handle, so this has to follow the
    // encoding and precede the release of h.
    if (!b.exif.empty()) heif_context_add_exif_metadata(ctx, h, b.exif.data(), static_cast<int>(b.exif.size()));
    heif_encoding_options_free(options);
    heif_image_handle_release(h);
    heif_image_release(image);
    heif_encoder_release(enc);
    struct sortie_t {
        std::vector<std::uint8_t> octets;
    } s;
    // libheif hands the finished file to this callback, with &s passed through as u.
    heif_writer w{};
    w.writer_api_version = 1;
    w.write = [](heif_context*, const void* d, size_t n, void* u) {
        auto* t = static_cast<sortie_t*>(u);
        t->octets.insert(t->octets.end(), static_cast<const std::uint8_t*>(d), static_cast<const std::uint8_t*>(d) + n);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    heif_context_write(ctx, &w, &s);
    heif_context_free(ctx);
    return s.octets;
}

// A grey picture.
inline raster plein(std::int32_t largeur, std::int32_t hauteur) {
    raster r;
    r.redimensionner(largeur, hauteur);
    // Sets all four bytes of each pixel to 0x80, the fourth included.
    std::memset(r.donnees(), 0x80, r.taille_octets());
    return r;
}

// A colour profile libpng accepts (an RGB display profile without tags),
// of n bytes (n >= 132, a multiple of 4).
inline std::vector<std::uint8_t> profil_icc_valide(std::size_t n = 200) {
    std::vector<std::uint8_t> p(n, 0);
    // Writes v at offset a with the most significant byte first, as ICC profiles require.
    const auto mettre = [&](std::size_t a, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) p[a + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    };
    mettre(0, static_cast<std::uint32_t>(n));
    mettre(8, 0x02100000u);
    std::memcpy(&p[12], "mntrRGB XYZ ", 12);
    std::memcpy(&p[36], "acsp", 4);
    mettre(68, 0x0000F6D6u);  // D50
    mettre(72, 0x00010000u);
    mettre(76, 0x0000D32Du);
    // Bytes 128 to 131, the tag count, stay zero, so what follows is filler that no tag refers to.
    // It varies from byte to byte (132 * 7 = 924 gives 156, the next gives 163), so a shifted copy
    // does not compare equal.
    for (std::size_t i = 132; i < n; ++i) p[i] = static_cast<std::uint8_t>(i * 7);
    return p;
}

// An EXIF block (TIFF structure) with the date, focal lengths and, when
// given, an orientation, written by the metadata library.
inline std::vector<std::uint8_t> bloc_exif_test(int orientation = -1) {
    Exiv2::ExifData ed;
    // A negative value leaves the tag out, while 0 is written as it is. The cast selects Exiv2's
    // 16-bit unsigned type, the one this tag has.
    if (orientation >= 0) ed["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
    ed["Exif.Image.Make"] = "Optique Tavrin";
    ed["Exif.Photo.DateTimeOriginal"] = "2024:05:17 14:03:27";
    ed["Exif.Photo.FocalLength"] = Exiv2::Rational(47, 10);
    ed["Exif.Photo.FocalLengthIn35mmFilm"] = static_cast<std::uint16_t>(26);
    Exiv2::Blob b;
    Exiv2::ExifParser::encode(b, Exiv2::bigEndian, ed);
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// A TIFF file with EXIF fields (a TIFF structure) and an XMP packet added to
// its own first directory by the metadata library.
inline std::vector<std::uint8_t> tiff_avec_metadonnees(const std::vector<std::uint8_t>& tiff,
                                                       const std::vector<std::uint8_t>& exif, const std::string& xmp) {
    Exiv2::XmpParser::initialize();
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(tiff.data(), static_cast<long>(tiff.size()));
    image->readMetadata();
    // Starts from the file's own fields, which include the tags describing its picture, because
    // setExifData replaces the whole set. A key present in both takes the added value.
    Exiv2::ExifData ed = image->exifData();
    Exiv2::ExifData ajout;
    Exiv2::ExifParser::decode(ajout, exif.data(), static_cast<std::uint32_t>(exif.size()));
    for (const auto& d : ajout) ed[d.key()] = d.value();
    image->setExifData(ed);
    if (!xmp.empty()) {
        image->setXmpPacket(xmp);
        // Makes writeMetadata store the packet as given instead of rebuilding it from the parsed
        // XMP properties.
        image->writeXmpFromPacket(true);
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // The changed file lives in the image's in-memory io object; it is reopened to read from the
    // start, and its size is taken after the write.
    io.open();
    std::vector<std::uint8_t> v(static_cast<std::size_t>(io.size()));
    if (!v.empty()) io.read(v.data(), static_cast<long>(v.size()));
    io.close();
    return v;
}

// ---- files announcing a picture their data cannot hold ----------------------

inline std::uint32_t crc(const std::uint8_t* d, std::size_t n) {
    // The CRC-32 that PNG puts after each chunk, computed bit by bit: the register starts at all
    // ones and is inverted at the end.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= d[i];
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied only in the first case.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Most significant byte first, as PNG and HEIC store integers: 256 becomes 00 00 01 00.
inline void mettre32(std::uint8_t* d, std::uint32_t v) {
    d[0] = static_cast<std::uint8_t>(v >> 24);
    d[1] = static_cast<std::uint8_t>(v >> 16);
    d[2] = static_cast<std::uint8_t>(v >> 8);
    d[3] = static_cast<std::uint8_t>(v);
}

// A small PNG whose header announces largeur x hauteur.
inline std::vector<std::uint8_t> png_annonce(std::uint32_t largeur, std::uint32_t hauteur) {
    // After the 8-byte signature and the 4-byte length, the IHDR type is at 12, the width at 16,
    // the height at 20 and the CRC at 29. The CRC covers the type and the 13 data bytes, 17 in
    // all, and must be computed after both sizes are in place, otherwise a reader would reject the
    // header for its checksum.
    std::vector<std::uint8_t> v = ecrire_png(plein(8, 8));
    mettre32(&v[16], largeur);
    mettre32(&v[20], hauteur);
    mettre32(&v[29], crc(&v[12], 17));
    return v;
}

// A lossless WebP whose header announces largeur x hauteur (14 bits each).
inline std::vector<std::uint8_t> webp_annonce(std::uint32_t largeur, std::uint32_t hauteur) {
    std::vector<std::uint8_t> v = ecrire_webp(plein(8, 8));
    // RIFF, size, WEBP, VP8L, size, signature 0x2F, then the sizes less
    // one on 14 bits each.
    if (std::memcmp(&v[12], "VP8L", 4) != 0) throw std::runtime_error("pas VP8L");
    // Both sizes must be from 1 to 16384. For 1000 x 500, 999 | (499 << 14) is 0x7CC3E7, stored
    // low byte first as E7 C3 7C. The top four bits of byte 24 are not part of the sizes and are
    // kept.
    const std::uint32_t bits = (largeur - 1) | ((hauteur - 1) << 14) | (std::uint32_t{v[24]} >> 4 << 28);
    v[21] = static_cast<std::uint8_t>(bits);
    v[22] = static_cast<std::uint8_t>(bits >> 8);
    v[23] = static_cast<std::uint8_t>(bits >> 16);
    v[24] = static_cast<std::uint8_t>((v[24] & 0xF0) | ((bits >> 24) & 0x0F));
    return v;
}

// A HEIC whose image spatial extents box announces largeur x hauteur.
inline std::vector<std::uint8_t> heic_annonce(std::uint32_t largeur, std::uint32_t hauteur) {
    std::vector<std::uint8_t> v = ecrire_heic(plein(64, 64));
    // Searches the bytes for the box type instead of walking the box tree, and changes each match.
    // The type is followed by four bytes of version and flags, then the width at +8 and the height
    // at +12; the bound keeps all 16 bytes inside the vector.
    for (std::size_t i = 0; i + 16 <= v.size(); ++i)
        if (std::memcmp(&v[i], "ispe", 4) == 0) {
            mettre32(&v[i + 8], largeur);
            mettre32(&v[i + 12], hauteur);
        }
    return v;
}

}  // namespace tavrin::test
