#include "raster/format_heif.h"

#include <libheif/heif.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "common/messages.h"
#include "raster/format_png.h"

namespace tavrin {

namespace {

[[noreturn]] void refuser(const std::string& raison) { throw erreur(message_image_illisible("HEIF", raison)); }

void verifier(const heif_error& e) {
    if (e.code != heif_error_Ok) refuser(e.message && *e.message ? e.message : "?");
}

// The file's context and its primary picture, released with the object.
class contexte_heif {
public:
    contexte_heif(const std::uint8_t* donnees, std::size_t taille) {
        static std::once_flag fait;
        std::call_once(fait, [] { heif_init(nullptr); });
        ctx = heif_context_alloc();
        if (!ctx) throw std::bad_alloc();
        verifier(heif_context_read_from_memory_without_copy(ctx, donnees, taille, nullptr));
        verifier(heif_context_get_primary_image_handle(ctx, &image));
    }
    ~contexte_heif() {
        if (image) heif_image_handle_release(image);
        heif_context_free(ctx);
    }
    contexte_heif(const contexte_heif&) = delete;
    contexte_heif& operator=(const contexte_heif&) = delete;

    heif_context* ctx = nullptr;
    heif_image_handle* image = nullptr;
};

// The blocks of that type ("Exif", "mime") and content type (for "mime").
std::vector<std::uint8_t> bloc(heif_image_handle* h, const char* type, const char* contenu) {
    heif_item_id ids[16];
    const int n = heif_image_handle_get_list_of_metadata_block_IDs(h, type, ids, 16);
    for (int k = 0; k < n; ++k) {
        if (contenu && std::strcmp(heif_image_handle_get_metadata_content_type(h, ids[k]), contenu) != 0) continue;
        std::vector<std::uint8_t> b(heif_image_handle_get_metadata_size(h, ids[k]));
        if (heif_image_handle_get_metadata(h, ids[k], b.data()).code == heif_error_Ok) return b;
    }
    return {};
}

}  // namespace

entete_image lire_entete_heif(const std::uint8_t* donnees, std::size_t taille) {
    contexte_heif c(donnees, taille);
    entete_image e;
    e.largeur = heif_image_handle_get_width(c.image);
    e.hauteur = heif_image_handle_get_height(c.image);
    e.deja_droite = true;
    // The Exif block starts with the offset of its TIFF structure.
    std::vector<std::uint8_t> exif = bloc(c.image, "Exif", nullptr);
    if (exif.size() >= 4) {
        const std::uint32_t decalage = (std::uint32_t{exif[0]} << 24) | (std::uint32_t{exif[1]} << 16) |
                                       (std::uint32_t{exif[2]} << 8) | exif[3];
        if (decalage <= exif.size() - 4) e.exif.assign(exif.begin() + 4 + decalage, exif.end());
    }
    const std::vector<std::uint8_t> xmp = bloc(c.image, "mime", "application/rdf+xml");
    e.xmp.assign(xmp.begin(), xmp.end());
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(c.image);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        e.icc.resize(heif_image_handle_get_raw_color_profile_size(c.image));
        if (e.icc.empty() || heif_image_handle_get_raw_color_profile(c.image, e.icc.data()).code != heif_error_Ok)
            e.icc.clear();
    }
    return e;
}

void decoder_heif(const std::uint8_t* donnees, std::size_t taille, raster& sortie) {
    contexte_heif c(donnees, taille);
    const bool alpha = heif_image_handle_has_alpha_channel(c.image) != 0;
    heif_image* image = nullptr;
    verifier(heif_decode_image(c.image, &image, heif_colorspace_RGB,
                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr));
    struct liberer {
        heif_image* i;
        ~liberer() { heif_image_release(i); }
    } l{image};
    if (heif_image_get_width(image, heif_channel_interleaved) != sortie.largeur() ||
        heif_image_get_height(image, heif_channel_interleaved) != sortie.hauteur())
        refuser("image size differs from the header");
    int pas = 0;
    const std::uint8_t* plan = heif_image_get_plane_readonly(image, heif_channel_interleaved, &pas);
    if (!plan) refuser("no picture");
    const int n = alpha ? 4 : 3;
    for (std::int32_t y = 0; y < sortie.hauteur(); ++y) {
        const std::uint8_t* p = plan + static_cast<std::ptrdiff_t>(y) * pas;
        std::uint8_t* q = sortie.ligne(y);
        for (std::int32_t x = 0; x < sortie.largeur(); ++x, p += n, q += 4) {
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = alpha ? p[3] : 0xFF;
        }
    }
    if (alpha) composer_sur_blanc(sortie);
}

}  // namespace tavrin
