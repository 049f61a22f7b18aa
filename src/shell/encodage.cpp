#include "shell/encodage.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "common/erreur.h"
#include "raster/suivi_jpeg.h"

namespace tavrin {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return.
// It jumps back to the setjmp in compresser(), which only returns the code;
// the exception is thrown in C++ code, outside the library's frames.
struct gestionnaire_erreurs {
    jpeg_error_mgr pub;
    std::jmp_buf saut;
};

[[noreturn]] void sortie_erreur(j_common_ptr c) {
    auto* g = reinterpret_cast<gestionnaire_erreurs*>(c->err);
    std::longjmp(g->saut, 1);
}

// Warnings and trace messages are not printed.
void message_ignore(j_common_ptr) {}

// The stream grows in one malloc'd block that the caller owns; running out
// of memory is a library error like any other.
struct destination_memoire {
    jpeg_destination_mgr pub;
    JOCTET* tampon = nullptr;
    std::size_t capacite = 0;
    std::size_t taille = 0;
};

void dest_debut(j_compress_ptr c) {
    auto* d = reinterpret_cast<destination_memoire*>(c->dest);
    d->pub.next_output_byte = d->tampon;
    d->pub.free_in_buffer = d->capacite;
}

boolean dest_plein(j_compress_ptr c) {
    auto* d = reinterpret_cast<destination_memoire*>(c->dest);
    const std::size_t nouvelle = d->capacite * 2;
    auto* p = static_cast<JOCTET*>(std::realloc(d->tampon, nouvelle));
    if (!p) ERREXIT1(c, JERR_OUT_OF_MEMORY, 10);
    d->tampon = p;
    // The library hands over a full buffer: carry on after its end.
    d->pub.next_output_byte = p + d->capacite;
    d->pub.free_in_buffer = nouvelle - d->capacite;
    d->capacite = nouvelle;
    return TRUE;
}

void dest_fin(j_compress_ptr c) {
    auto* d = reinterpret_cast<destination_memoire*>(c->dest);
    d->taille = d->capacite - d->pub.free_in_buffer;
}

// Runs the whole compression. Only trivially destructible objects live in
// this frame, so the longjmp of an error skips no destructor. Returns 0, or
// the library's message code after a fatal error.
int compresser(jpeg_compress_struct* ci, gestionnaire_erreurs* err, destination_memoire* dest,
               const raster* image, bool progressif, JSAMPLE* ligne_rgb, suivi_jpeg* suivi,
               const rappel_progression* progression) {
    ci->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = sortie_erreur;
    err->pub.output_message = message_ignore;
    if (setjmp(err->saut)) {
        jpeg_destroy_compress(ci);
        return err->pub.msg_code != 0 ? err->pub.msg_code : -1;
    }
    jpeg_create_compress(ci);
    suivi->installer(reinterpret_cast<j_common_ptr>(ci), *progression);
    dest->pub.init_destination = dest_debut;
    dest->pub.empty_output_buffer = dest_plein;
    dest->pub.term_destination = dest_fin;
    ci->dest = &dest->pub;

    ci->image_width = static_cast<JDIMENSION>(image->largeur());
    ci->image_height = static_cast<JDIMENSION>(image->hauteur());
    ci->input_components = 3;
    ci->in_color_space = JCS_RGB;
    jpeg_set_defaults(ci);
    ci->dct_method = JDCT_FLOAT;
    jpeg_set_quality(ci, 90, TRUE);
    if (progressif) jpeg_simple_progression(ci);

    jpeg_start_compress(ci, TRUE);
    const std::int32_t larg = image->largeur();
    for (std::int32_t r = 0; r < image->hauteur(); ++r) {
        // The raster holds blue, green, red, x; the library wants red,
        // green, blue.
        const std::uint8_t* s = image->donnees() + static_cast<std::ptrdiff_t>(r) * image->pas();
        for (std::int32_t x = 0; x < larg; ++x) {
            ligne_rgb[3 * x + 0] = s[4 * x + 2];
            ligne_rgb[3 * x + 1] = s[4 * x + 1];
            ligne_rgb[3 * x + 2] = s[4 * x + 0];
        }
        JSAMPROW rangee = ligne_rgb;
        jpeg_write_scanlines(ci, &rangee, 1);
    }
    jpeg_finish_compress(ci);
    jpeg_destroy_compress(ci);
    return 0;
}

struct liberer_c {
    void operator()(void* p) const noexcept { std::free(p); }
};

}  // namespace

std::vector<std::uint8_t> encoder_jpeg(const raster& image, bool progressif,
                                       const rappel_progression& progression) {
    if (image.vide()) return {};
    // The row distance is taken from rows 0 and 1, as for every raster the
    // program walks; a single-row picture has no row 1.
    if (image.hauteur() < 2) throw erreur(messages::indice_ligne);

    const std::size_t pixels = static_cast<std::size_t>(image.largeur()) * static_cast<std::size_t>(image.hauteur());
    std::vector<JSAMPLE> ligne_rgb(static_cast<std::size_t>(image.largeur()) * 3);

    destination_memoire dest;
    // A first guess of the stream's size (about a quarter of a byte per pixel
    // at quality 90 for photographs); the buffer doubles when it fills.
    dest.capacite = std::max<std::size_t>(pixels / 4, 16384);
    dest.tampon = static_cast<JOCTET*>(std::malloc(dest.capacite));
    if (!dest.tampon) throw std::bad_alloc();
    std::unique_ptr<JOCTET, liberer_c> garde;  // takes the buffer as it moves

    jpeg_compress_struct ci;
    std::memset(&ci, 0, sizeof ci);
    gestionnaire_erreurs err;
    std::memset(&err, 0, sizeof err);
    suivi_jpeg suivi;
    const int code = compresser(&ci, &err, &dest, &image, progressif, ligne_rgb.data(), &suivi, &progression);
    garde.reset(dest.tampon);
    if (code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
    if (code != 0) throw erreur(message_jpeg(code));
    suivi.finir();
    return std::vector<std::uint8_t>(dest.tampon, dest.tampon + dest.taille);
}

}  // namespace tavrin
