#pragma once
// Synthetic pictures and JPEG files for tests, encoded with libjpeg directly
// (never through the program's own code).

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>

#include "raster/raster.h"
#include "support/dossier_temp.h"

namespace tavrin::test {

enum class espace_jpeg {
    couleur,  // YCbCr, three components
    gris,     // one component (the luminance of the picture)
    cmjn,     // four components: the raster's four bytes as C, M, Y, K
    ycck,     // four components, stored as YCCK
};

struct options_jpeg {
    espace_jpeg espace = espace_jpeg::couleur;
    bool progressif = false;
    unsigned intervalle_reprise = 0;  // restart interval in MCUs; 0: none
    bool sous_echantillonne = true;   // 4:2:0 (the library's default); false: 4:4:4
    int qualite = 90;
    bool arithmetique = false;  // arithmetic coding instead of Huffman
    bool optimise = false;      // Huffman tables optimised for the picture
    bool lisse = false;         // the encoder's smoothing filter
};

// A picture filled with one pixel value (little-endian: blue in the low byte).
inline raster uni(std::int32_t largeur, std::int32_t hauteur, std::uint32_t pixel) {
    raster r;
    r.redimensionner(largeur, hauteur);
    for (std::int32_t y = 0; y < hauteur; ++y) {
        auto* l = r.ligne(y);
        for (std::int32_t x = 0; x < largeur; ++x) std::memcpy(l + 4 * x, &pixel, 4);
    }
    return r;
}

// A deterministic picture with smooth gradients, a few sharp edges and some
// fine texture, so that every decoding step has something to do.
inline raster motif(std::int32_t largeur, std::int32_t hauteur, std::uint32_t graine = 1) {
    raster r;
    r.redimensionner(largeur, hauteur);
    std::uint32_t etat = graine * 2654435761u + 12345u;
    for (std::int32_t y = 0; y < hauteur; ++y) {
        auto* l = r.ligne(y);
        for (std::int32_t x = 0; x < largeur; ++x) {
            etat = etat * 1664525u + 1013904223u;
            const int bruit = static_cast<int>(etat >> 28);  // 0..15
            const bool bloc = ((x / 37) + (y / 23)) % 2 == 0;
            l[4 * x + 0] = static_cast<std::uint8_t>((x * 255 / (largeur > 1 ? largeur - 1 : 1) + bruit) & 0xFF);
            l[4 * x + 1] = static_cast<std::uint8_t>((y * 255 / (hauteur > 1 ? hauteur - 1 : 1)) ^ (bloc ? 0x40 : 0));
            l[4 * x + 2] = static_cast<std::uint8_t>(bloc ? 200 - bruit : 40 + bruit);
            l[4 * x + 3] = 0;
        }
    }
    return r;
}

namespace detail {

struct erreurs_encodeur {
    jpeg_error_mgr pub;
    std::jmp_buf saut;
};

inline void sortie_encodeur(j_common_ptr info) {
    std::longjmp(reinterpret_cast<erreurs_encodeur*>(info->err)->saut, 1);
}

// All of libjpeg's work happens here, between setjmp and the return: only
// trivially destructible locals. Returns false if the library failed.
inline bool encoder_brut(const raster& image, const options_jpeg& o, unsigned char** sortie,
                         unsigned long* taille) {
    jpeg_compress_struct info;
    erreurs_encodeur erreurs;
    info.err = jpeg_std_error(&erreurs.pub);
    erreurs.pub.error_exit = sortie_encodeur;
    if (setjmp(erreurs.saut) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, sortie, taille);
    info.image_width = static_cast<JDIMENSION>(image.largeur());
    info.image_height = static_cast<JDIMENSION>(image.hauteur());
    info.input_components = 4;
    const bool quatre = o.espace == espace_jpeg::cmjn || o.espace == espace_jpeg::ycck;
    info.in_color_space = quatre ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    switch (o.espace) {
        case espace_jpeg::couleur: break;
        case espace_jpeg::gris: jpeg_set_colorspace(&info, JCS_GRAYSCALE); break;
        case espace_jpeg::cmjn: jpeg_set_colorspace(&info, JCS_CMYK); break;
        case espace_jpeg::ycck: jpeg_set_colorspace(&info, JCS_YCCK); break;
    }
    if (!o.sous_echantillonne) {
        for (int c = 0; c < info.num_components; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_set_quality(&info, o.qualite, TRUE);
    info.restart_interval = o.intervalle_reprise;
    info.arith_code = o.arithmetique ? TRUE : FALSE;
    info.optimize_coding = o.optimise ? TRUE : FALSE;
    if (o.lisse) info.smoothing_factor = 50;
    if (o.progressif) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW ligne = const_cast<JSAMPROW>(image.ligne(static_cast<std::int32_t>(info.next_scanline)));
        jpeg_write_scanlines(&info, &ligne, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace detail

// The picture encoded as a JPEG stream.
inline std::vector<std::uint8_t> encoder_jpeg(const raster& image, const options_jpeg& o = {}) {
    unsigned char* tampon = nullptr;
    unsigned long taille = 0;
    const bool ok = detail::encoder_brut(image, o, &tampon, &taille);
    std::vector<std::uint8_t> octets;
    if (ok) octets.assign(tampon, tampon + taille);
    std::free(tampon);
    if (!ok) throw std::runtime_error("encodage JPEG impossible");
    return octets;
}

// Encodes the picture into a file of the directory; returns its path.
inline std::string ecrire_jpeg(const dossier_temp& d, std::string_view nom, const raster& image,
                               const options_jpeg& o = {}) {
    return d.ecrire(nom, encoder_jpeg(image, o));
}

// Rewrites the size announced by the first start-of-frame marker, leaving the
// rest of the stream as it is (to make headers that promise a huge picture).
inline std::vector<std::uint8_t> changer_dimensions(std::vector<std::uint8_t> jpeg, std::uint16_t largeur,
                                                    std::uint16_t hauteur) {
    // Walk the marker segments after SOI: FF, marker, 16-bit length.
    std::size_t i = 2;
    while (i + 9 < jpeg.size() && jpeg[i] == 0xFF) {
        const std::uint8_t m = jpeg[i + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            jpeg[i + 5] = static_cast<std::uint8_t>(hauteur >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(hauteur);
            jpeg[i + 7] = static_cast<std::uint8_t>(largeur >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(largeur);
            return jpeg;
        }
        i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    }
    throw std::runtime_error("pas de marqueur SOF");
}

}  // namespace tavrin::test

namespace tavrin::test {

// The scans of a stream: for each, the offset of its SOS marker and the end
// of its entropy-coded data (the next marker other than a restart marker).
struct balayage {
    std::size_t debut, fin;
};

inline std::vector<balayage> balayages(const std::vector<std::uint8_t>& jpeg) {
    std::vector<balayage> b;
    std::size_t i = 2;
    while (i + 3 < jpeg.size() && jpeg[i] == 0xFF) {
        const std::uint8_t m = jpeg[i + 1];
        if (m == 0xD9) break;
        const std::size_t longueur = std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if (m != 0xDA) {
            i += 2 + longueur;
            continue;
        }
        std::size_t j = i + 2 + longueur;
        while (j + 1 < jpeg.size() &&
               !(jpeg[j] == 0xFF && jpeg[j + 1] != 0 && !(jpeg[j + 1] >= 0xD0 && jpeg[j + 1] <= 0xD7)))
            ++j;
        b.push_back({i, j});
        i = j;
    }
    return b;
}

// The stream with its last scan repeated until it has n scans in all, the
// copies placed before the end-of-image marker. The library warns about the
// repeated scans (a bogus progression) and decodes on.
inline std::vector<std::uint8_t> repeter_dernier_balayage(const std::vector<std::uint8_t>& jpeg, std::size_t n) {
    const std::vector<balayage> b = balayages(jpeg);
    if (b.empty()) throw std::runtime_error("pas de balayage");
    const balayage dernier = b.back();
    std::vector<std::uint8_t> sortie(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(dernier.fin));
    for (std::size_t k = b.size(); k < n; ++k)
        sortie.insert(sortie.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(dernier.debut),
                      jpeg.begin() + static_cast<std::ptrdiff_t>(dernier.fin));
    sortie.insert(sortie.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(dernier.fin), jpeg.end());
    return sortie;
}

// The stream with n empty scans added before its end-of-image marker: copies
// of its last scan's header with no coded data after them. Each one sends
// the decoder over the whole picture again for a dozen bytes of input.
inline std::vector<std::uint8_t> ajouter_balayages_vides(std::vector<std::uint8_t> jpeg, std::size_t n) {
    const std::vector<balayage> b = balayages(jpeg);
    if (b.empty()) throw std::runtime_error("pas de balayage");
    const std::size_t d = b.back().debut;
    const std::size_t longueur = 2 + (std::size_t{jpeg[d + 2]} << 8 | jpeg[d + 3]);
    const std::vector<std::uint8_t> sos(jpeg.begin() + static_cast<std::ptrdiff_t>(d),
                                        jpeg.begin() + static_cast<std::ptrdiff_t>(d + longueur));
    std::vector<std::uint8_t> vides;
    vides.reserve(n * sos.size());
    for (std::size_t k = 0; k < n; ++k) vides.insert(vides.end(), sos.begin(), sos.end());
    jpeg.insert(jpeg.end() - 2, vides.begin(), vides.end());
    return jpeg;
}

}  // namespace tavrin::test
