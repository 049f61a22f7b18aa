#include "raster/jpeg_lecture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "common/erreur.h"
#include "raster/suivi_jpeg.h"

namespace tavrin {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours jumps back to the setjmp of appel_protege; the C++ caller then throws.
struct gestion_erreurs {
    jpeg_error_mgr pub;  // first member: libjpeg sees a jpeg_error_mgr*
    std::jmp_buf saut;
    int code;
};

// Code of our own for a stream with too many scans (the library's codes are
// positive).
constexpr int code_trop_de_balayages = -1;

void sortie_erreur(j_common_ptr info) {
    auto* g = reinterpret_cast<gestion_erreurs*>(info->err);
    g->code = info->err->msg_code;
    std::longjmp(g->saut, 1);
}

// The library calls its progress monitor before each step of reading the
// input (a marker, a row of blocks of a scan). A scan beyond balayages_max
// stops the work there, like a fatal error of the library.
void suivre_progres(j_common_ptr info) {
    if (!info->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= balayages_max) return;
    auto* g = reinterpret_cast<gestion_erreurs*>(info->err);
    g->code = code_trop_de_balayages;
    std::longjmp(g->saut, 1);
}

// Warnings and trace messages are neither shown nor counted against the file.
void message_ignore(j_common_ptr, int) {}
void sortie_ignoree(j_common_ptr) {}

// Runs f, which calls libjpeg only. Returns 0, or the library's message code
// when f ended in a fatal error. longjmp skips destructors, so this frame and
// f's hold only trivially destructible objects; nothing is thrown from here.
template <class F>
[[gnu::noinline]] int appel_protege(gestion_erreurs& g, F& f) {
    if (setjmp(g.saut) != 0) return g.code;
    f();
    return 0;
}

[[noreturn]] void lever_erreur_jpeg(int code) {
    if (code == code_trop_de_balayages) throw erreur(message_trop_de_balayages());
    // libjpeg-turbo numbers "not a JPEG file" one above libjpeg 6's 52.
    if (code == JERR_NO_SOI) code = code_jpeg_sans_soi;
    throw erreur(message_jpeg(code));
}

// A decompressor whose storage libjpeg releases when it goes out of scope,
// whether the work succeeded, failed in the library or threw in C++.
class decompresseur {
public:
    decompresseur() {
        std::memset(&info, 0, sizeof info);
        info.err = jpeg_std_error(&erreurs.pub);
        erreurs.pub.error_exit = sortie_erreur;
        erreurs.pub.emit_message = message_ignore;
        erreurs.pub.output_message = sortie_ignoree;
        erreurs.code = 0;
        auto creer = [this] { jpeg_create_decompress(&info); };
        if (const int code = appel_protege(erreurs, creer)) {
            jpeg_destroy_decompress(&info);
            lever_erreur_jpeg(code);
        }
        std::memset(&progres, 0, sizeof progres);
        progres.progress_monitor = suivre_progres;
        info.progress = &progres;
    }
    ~decompresseur() { jpeg_destroy_decompress(&info); }
    decompresseur(const decompresseur&) = delete;
    decompresseur& operator=(const decompresseur&) = delete;

    template <class F>
    void proteger(F&& f) {
        if (const int code = appel_protege(erreurs, f)) lever_erreur_jpeg(code);
    }

    jpeg_decompress_struct info;

private:
    gestion_erreurs erreurs;
    jpeg_progress_mgr progres;
};

void lire_entete(decompresseur& d, const std::uint8_t* donnees, std::size_t taille) {
    d.proteger([&] {
        jpeg_mem_src(&d.info, donnees, static_cast<unsigned long>(taille));
        jpeg_read_header(&d.info, TRUE);
    });
}

void verifier_soi(const std::uint8_t* donnees, std::size_t taille) {
    if (taille < 2 || donnees[0] != 0xFF || donnees[1] != 0xD8) throw erreur(message_jpeg(code_jpeg_sans_soi));
}

}  // namespace

std::string message_trop_de_balayages() {
    return "Fichier JPEG refusé : plus de " + std::to_string(balayages_max) + " balayages";
}

entete_jpeg lire_entete_jpeg(const std::uint8_t* donnees, std::size_t taille) {
    verifier_soi(donnees, taille);
    decompresseur d;
    lire_entete(d, donnees, taille);
    entete_jpeg e;
    e.largeur = static_cast<std::int32_t>(d.info.image_width);
    e.hauteur = static_cast<std::int32_t>(d.info.image_height);
    e.composantes = d.info.num_components;
    e.gris = d.info.num_components == 1;
    boolean multiple = FALSE;
    d.proteger([&] { multiple = jpeg_has_multiple_scans(&d.info); });
    e.progressif = multiple != FALSE;
    return e;
}

void decoder_jpeg(const std::uint8_t* donnees, std::size_t taille, raster& sortie,
                  const rappel_progression& progression) {
    verifier_soi(donnees, taille);
    decompresseur d;
    suivi_jpeg suivi;
    suivi.installer(reinterpret_cast<j_common_ptr>(&d.info), progression);
    lire_entete(d, donnees, taille);
    const bool gris = d.info.num_components == 1;
    d.proteger([&] {
        d.info.scale_num = 1;
        d.info.scale_denom = 1;
        d.info.dct_method = JDCT_FLOAT;
        d.info.do_block_smoothing = TRUE;
        if (gris) {
            // Output colour space stays greyscale; the one-pass quantiser is
            // the only one libjpeg offers for a single component.
            d.info.quantize_colors = TRUE;
            d.info.desired_number_of_colors = 236;
        } else {
            d.info.out_color_space = JCS_EXT_BGRX;  // the raster's own byte order
        }
        jpeg_start_decompress(&d.info);
    });

    const auto largeur = static_cast<std::int32_t>(d.info.output_width);
    const auto hauteur = static_cast<std::int32_t>(d.info.output_height);
    sortie.redimensionner(largeur, hauteur);
    if (sortie.vide()) {
        // libjpeg refuses empty pictures in its header; keep the raster honest anyway.
        suivi.finir();
        return;
    }

    // Grey levels of the palette entries (the quantiser's evenly spaced levels).
    std::uint8_t niveaux[256] = {};
    std::vector<std::uint8_t> indices;
    if (gris) {
        for (int i = 0; i < d.info.actual_number_of_colors && i < 256; ++i) niveaux[i] = d.info.colormap[0][i];
        indices.resize(static_cast<std::size_t>(largeur));
    }

    while (d.info.output_scanline < d.info.output_height) {
        const auto r = static_cast<std::int32_t>(d.info.output_scanline);
        std::uint8_t* ligne = sortie.ligne(r);
        JSAMPROW cible = gris ? indices.data() : ligne;
        JDIMENSION lues = 0;
        d.proteger([&] { lues = jpeg_read_scanlines(&d.info, &cible, 1); });
        if (lues == 0) break;  // cannot happen with a memory source; avoids a loop forever
        if (gris) {
            for (std::int32_t c = 0; c < largeur; ++c) {
                const std::uint8_t v = niveaux[indices[static_cast<std::size_t>(c)]];
                ligne[4 * c] = v;
                ligne[4 * c + 1] = v;
                ligne[4 * c + 2] = v;
                ligne[4 * c + 3] = 0;
            }
        }
    }
    d.proteger([&] { jpeg_finish_decompress(&d.info); });
    suivi.finir();
}

}  // namespace tavrin
