#pragma once
// Reads back a JPEG stream written by the program, with libjpeg directly
// (never through the program's own decoder): header facts and the decoded
// red, green, blue samples.

#include <csetjmp>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <cstdio>
#include <jpeglib.h>

namespace tavrin::test {

struct jpeg_relu {
    int largeur = 0;
    int hauteur = 0;
    int composantes = 0;           // in the file
    J_COLOR_SPACE espace = JCS_UNKNOWN;  // colour space of the file
    bool jfif = false;
    bool progressif = false;
    int echantillonnage[3][2] = {};  // h, v sampling factors of the first three components
    int quantif_lum0 = 0;            // first entry of the luminance quantisation table
    int quantif_chrom0 = 0;          // first entry of the chrominance table
    std::vector<std::uint8_t> rgb;   // decoded, 3 bytes per pixel, red first

    const std::uint8_t* pixel(int x, int y) const { return rgb.data() + 3 * (static_cast<std::size_t>(y) * largeur + x); }
};

namespace detail {

struct erreurs_decodeur {
    jpeg_error_mgr pub;
    std::jmp_buf saut;
};

inline void sortie_decodeur(j_common_ptr info) {
    std::longjmp(reinterpret_cast<erreurs_decodeur*>(info->err)->saut, 1);
}

inline bool decoder_brut(const std::uint8_t* octets, unsigned long taille, jpeg_relu* r) {
    jpeg_decompress_struct info;
    erreurs_decodeur erreurs;
    info.err = jpeg_std_error(&erreurs.pub);
    erreurs.pub.error_exit = sortie_decodeur;
    if (setjmp(erreurs.saut) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, const_cast<unsigned char*>(octets), taille);
    jpeg_read_header(&info, TRUE);
    r->largeur = static_cast<int>(info.image_width);
    r->hauteur = static_cast<int>(info.image_height);
    r->composantes = info.num_components;
    r->espace = info.jpeg_color_space;
    r->jfif = info.saw_JFIF_marker;
    r->progressif = jpeg_has_multiple_scans(&info);
    for (int c = 0; c < info.num_components && c < 3; ++c) {
        r->echantillonnage[c][0] = info.comp_info[c].h_samp_factor;
        r->echantillonnage[c][1] = info.comp_info[c].v_samp_factor;
    }
    if (info.quant_tbl_ptrs[0]) r->quantif_lum0 = info.quant_tbl_ptrs[0]->quantval[0];
    if (info.quant_tbl_ptrs[1]) r->quantif_chrom0 = info.quant_tbl_ptrs[1]->quantval[0];
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    r->rgb.resize(static_cast<std::size_t>(r->largeur) * r->hauteur * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW ligne = r->rgb.data() + static_cast<std::size_t>(info.output_scanline) * r->largeur * 3;
        jpeg_read_scanlines(&info, &ligne, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace detail

inline jpeg_relu relire_jpeg(const std::vector<std::uint8_t>& octets) {
    jpeg_relu r;
    if (octets.empty() || !detail::decoder_brut(octets.data(), octets.size(), &r))
        throw std::runtime_error("flux JPEG illisible");
    return r;
}

}  // namespace tavrin::test
