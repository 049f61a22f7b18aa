/*
 * Reads HEIF pictures through libheif, which is opened at run time and called through a table of
 * function pointers. One entry point returns the size and metadata, the other decodes the pixels
 * into a raster of four bytes per pixel, blue first. Each call opens its own context on the file's
 * bytes, so the two share nothing but the loaded library. The raster given to the decoder must
 * already have the size the header reading reports. A picture libheif rejects raises an erreur,
 * while metadata that is absent or unreadable just leaves its field empty.
 */
#include "raster/format_heif.h"

#include <dlfcn.h>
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

// libheif is loaded at the first HEIF file, not with the program: with its
// encoders and decoders (x265, aom, dav1d, libde265) it would map some 25 MB
// more into every run, a JPEG's too, and take their loading time.
struct bibliotheque_heif {
#define TAVRIN_FONCTION_HEIF(nom) decltype(&::nom) nom = nullptr;
// The list is expanded twice, once to declare the pointers and once to load them, so a function
// added here gets both. A single missing symbol makes the whole library count as not loaded.
#define TAVRIN_FONCTIONS_HEIF(F)                                                                                   \
    F(heif_init)                                                                                                   \
    F(heif_context_alloc)                                                                                          \
    F(heif_context_free)                                                                                           \
    F(heif_context_read_from_memory_without_copy)                                                                  \
    F(heif_context_get_primary_image_handle)                                                                       \
    F(heif_image_handle_release)                                                                                   \
    F(heif_image_handle_get_width)                                                                                 \
    F(heif_image_handle_get_height)                                                                                \
    F(heif_image_handle_has_alpha_channel)                                                                         \
    F(heif_image_handle_get_list_of_metadata_block_IDs)                                                            \
    F(heif_image_handle_get_metadata_content_type)                                                                 \
    F(heif_image_handle_get_metadata_size)                                                                         \
    F(heif_image_handle_get_metadata)                                                                              \
    F(heif_image_handle_get_color_profile_type)                                                                    \
    F(heif_image_handle_get_raw_color_profile_size)                                                                \
    F(heif_image_handle_get_raw_color_profile)                                                                     \
    F(heif_decode_image)                                                                                           \
    F(heif_image_release)                                                                                          \
    F(heif_image_get_width)                                                                                        \
    F(heif_image_get_height)                                                                                       \
    F(heif_image_get_plane_readonly)
    // Each member bears the name of the libheif function it points to and hides it inside the
    // struct, hence the :: in decltype(&::nom), which takes the type from the header's
    // declaration.
    TAVRIN_FONCTIONS_HEIF(TAVRIN_FONCTION_HEIF)
    bool chargee = false;
};

// The table is filled once, under the lock C++ puts on a local static. A failed load is remembered
// too: the lambda returns normally with chargee false, so later calls refuse again without another
// dlopen. The library is never closed, which keeps the pointers valid until the program ends.
const bibliotheque_heif& heif() {
    static const bibliotheque_heif b = [] {
        bibliotheque_heif h;
        // RTLD_NOW makes an unresolved dependency fail here, where it can be reported, and not at
        // some later call.
        void* lib = ::dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return h;
        bool toutes = true;
#define TAVRIN_CHARGER_HEIF(nom)                                                     \
    h.nom = reinterpret_cast<decltype(&::nom)>(::dlsym(lib, #nom));                  \
    toutes = toutes && h.nom != nullptr;
        TAVRIN_FONCTIONS_HEIF(TAVRIN_CHARGER_HEIF)
        h.chargee = toutes;
        // Called only when every symbol was found, since heif_init itself may be one of the null
        // pointers.
        if (toutes) h.heif_init(nullptr);
        return h;
    }();
    if (!b.chargee) refuser("libheif.so.1 cannot be loaded");
    return b;
}

void verifier(const heif_error& e) {
    if (e.code != heif_error_Ok) refuser(e.message && *e.message ? e.message : "?");
}

// The file's context and its primary picture, released with the object.
class contexte_heif {
public:
    // The context reads donnees in place, without a copy, so those bytes must outlive this object.
    contexte_heif(const std::uint8_t* donnees, std::size_t taille) {
        ctx = heif().heif_context_alloc();
        if (!ctx) throw std::bad_alloc();
        try {
            verifier(heif().heif_context_read_from_memory_without_copy(ctx, donnees, taille, nullptr));
            verifier(heif().heif_context_get_primary_image_handle(ctx, &image));
        } catch (...) {
            // No destructor for an object whose constructor throws.
            liberer();
            throw;
        }
    }
    ~contexte_heif() { liberer(); }
    contexte_heif(const contexte_heif&) = delete;
    contexte_heif& operator=(const contexte_heif&) = delete;

    heif_context* ctx = nullptr;
    heif_image_handle* image = nullptr;

private:
    // The handle goes before the context it came from. It is still null when reading the file
    // failed, so it is tested first.
    void liberer() {
        if (image) heif().heif_image_handle_release(image);
        heif().heif_context_free(ctx);
        image = nullptr;
        ctx = nullptr;
    }
};

// The blocks of that type ("Exif", "mime") and content type (for "mime").
std::vector<std::uint8_t> bloc(heif_image_handle* h, const char* type, const char* contenu) {
    // At most 16 blocks of the type are looked at. The first one that matches and can be read is
    // returned; one that fails to read is passed over for the next.
    heif_item_id ids[16];
    const int n = heif().heif_image_handle_get_list_of_metadata_block_IDs(h, type, ids, 16);
    for (int k = 0; k < n; ++k) {
        if (contenu && std::strcmp(heif().heif_image_handle_get_metadata_content_type(h, ids[k]), contenu) != 0) continue;
        std::vector<std::uint8_t> b(heif().heif_image_handle_get_metadata_size(h, ids[k]));
        if (heif().heif_image_handle_get_metadata(h, ids[k], b.data()).code == heif_error_Ok) return b;
    }
    return {};
}

}  // namespace

entete_image lire_entete_heif(const std::uint8_t* donnees, std::size_t taille) {
    contexte_heif c(donnees, taille);
    entete_image e;
    e.largeur = heif().heif_image_handle_get_width(c.image);
    e.hauteur = heif().heif_image_handle_get_height(c.image);
    // libheif applies the file's own rotation and mirroring when it decodes, and the width and
    // height above already include them. Turning the picture again by its Exif orientation would
    // turn it twice.
    e.deja_droite = true;
    // The Exif block starts with the offset of its TIFF structure.
    std::vector<std::uint8_t> exif = bloc(c.image, "Exif", nullptr);
    if (exif.size() >= 4) {
        // The offset is big-endian and counts from the end of its own four bytes: 00 00 00 06 puts
        // the TIFF structure at byte 10. An offset beyond the block leaves e.exif empty.
        const std::uint32_t decalage = (std::uint32_t{exif[0]} << 24) | (std::uint32_t{exif[1]} << 16) |
                                       (std::uint32_t{exif[2]} << 8) | exif[3];
        if (decalage <= exif.size() - 4) e.exif.assign(exif.begin() + 4 + decalage, exif.end());
    }
    const std::vector<std::uint8_t> xmp = bloc(c.image, "mime", "application/rdf+xml");
    e.xmp.assign(xmp.begin(), xmp.end());
    const heif_color_profile_type type = heif().heif_image_handle_get_color_profile_type(c.image);
    // Only these two types carry ICC bytes. A profile that cannot be read is dropped and the
    // picture is still accepted.
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        e.icc.resize(heif().heif_image_handle_get_raw_color_profile_size(c.image));
        if (e.icc.empty() || heif().heif_image_handle_get_raw_color_profile(c.image, e.icc.data()).code != heif_error_Ok)
            e.icc.clear();
    }
    return e;
}

void decoder_heif(const std::uint8_t* donnees, std::size_t taille, raster& sortie) {
    contexte_heif c(donnees, taille);
    const bool alpha = heif().heif_image_handle_has_alpha_channel(c.image) != 0;
    heif_image* image = nullptr;
    verifier(heif().heif_decode_image(c.image, &image, heif_colorspace_RGB,
                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr));
    // Declared after c, so the decoded image is released before the context, also when a refusal
    // below throws.
    struct liberer {
        heif_image* i;
        ~liberer() { heif().heif_image_release(i); }
    } l{image};
    // The copy loop takes its bounds from sortie, so a smaller decoded image would be read past
    // its end.
    if (heif().heif_image_get_width(image, heif_channel_interleaved) != sortie.largeur() ||
        heif().heif_image_get_height(image, heif_channel_interleaved) != sortie.hauteur())
        refuser("image size differs from the header");
    int pas = 0;
    const std::uint8_t* plan = heif().heif_image_get_plane_readonly(image, heif_channel_interleaved, &pas);
    if (!plan) refuser("no picture");
    const int n = alpha ? 4 : 3;
    for (std::int32_t y = 0; y < sortie.hauteur(); ++y) {
        // Rows are pas bytes apart, which may be more than n times the width because of padding.
        // The product is computed in ptrdiff_t so that a large picture does not overflow int.
        const std::uint8_t* p = plan + static_cast<std::ptrdiff_t>(y) * pas;
        std::uint8_t* q = sortie.ligne(y);
        for (std::int32_t x = 0; x < sortie.largeur(); ++x, p += n, q += 4) {
            // libheif gives red first and the raster wants blue first, so the two are swapped.
            // Without alpha the fourth byte is set to 0xFF.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = alpha ? p[3] : 0xFF;
        }
    }
    if (alpha) composer_sur_blanc(sortie);
}

}  // namespace tavrin
