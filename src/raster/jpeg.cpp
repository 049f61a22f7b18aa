#include "raster/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "common/erreur.h"

namespace tavrin {

namespace {

// ---- errors and warnings --------------------------------------------------------

// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours jumps back to the setjmp of appel_protege; the C++ caller then throws.
// Warnings do not stop the work: the ones that say the picture had to be
// made up in part are remembered.
struct gestion_erreurs {
    jpeg_error_mgr pub;  // first member: libjpeg sees a jpeg_error_mgr*
    std::jmp_buf saut;
    int code;
    bool endommage;
};

// Codes of our own (the library's codes are positive).
constexpr int code_trop_de_balayages = -2;
// A fatal error that came without a code.
constexpr int code_inconnu = -1;

void sortie_erreur(j_common_ptr info) {
    auto* g = reinterpret_cast<gestion_erreurs*>(info->err);
    g->code = info->err->msg_code != 0 ? info->err->msg_code : code_inconnu;
    std::longjmp(g->saut, 1);
}

// Warnings that mean the decoded picture is not all the file's: every one
// but a few about the file's labels (an unknown JFIF revision or Adobe
// transform code, a malformed colour profile) and about the caller's use of
// the library. The rest say the entropy-coded data are corrupt, that a scan
// or the file ends early, or that scans come out of order.
bool avertissement_de_dommage(int code) {
    switch (code) {
        case JWRN_ADOBE_XFORM:
        case JWRN_JFIF_MAJOR:
        case JWRN_BOGUS_ICC:
        case JWRN_TOO_MUCH_DATA:
            return false;
        default:
            return true;
    }
}

// Warnings (level -1) and trace messages (levels 0 and up) are never shown.
void emettre_message(j_common_ptr info, int niveau) {
    if (niveau >= 0) return;
    auto* g = reinterpret_cast<gestion_erreurs*>(info->err);
    if (avertissement_de_dommage(info->err->msg_code)) g->endommage = true;
}
void sortie_ignoree(j_common_ptr) {}

void preparer_erreurs(gestion_erreurs& g) {
    std::memset(&g, 0, sizeof g);
    jpeg_std_error(&g.pub);
    g.pub.error_exit = sortie_erreur;
    g.pub.emit_message = emettre_message;
    g.pub.output_message = sortie_ignoree;
}

// Runs f, which calls libjpeg only. Returns 0, or the error's code when f
// ended in a fatal error. longjmp skips destructors, so this frame and f's
// hold only trivially destructible objects; nothing is thrown from here.
template <class F>
[[gnu::noinline]] int appel_protege(gestion_erreurs& g, F& f) {
    if (setjmp(g.saut) != 0) return g.code;
    f();
    return 0;
}

[[noreturn]] void lever_erreur_jpeg(int code) {
    if (code == code_trop_de_balayages) throw erreur(message_trop_de_balayages());
    if (code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
    // libjpeg-turbo numbers "not a JPEG file" one above libjpeg 6's 52.
    if (code == JERR_NO_SOI) code = code_jpeg_sans_soi;
    throw erreur(message_jpeg(code));
}

// ---- progress and limits ----------------------------------------------------------

inline constexpr std::int64_t pas_progression_jpeg = 1 << 16;

// The library calls its progress monitor before each step of its work (a
// marker, a row of blocks of a scan while reading; a row of the picture and
// each pass while writing). Ours does two jobs. While decoding it stops the
// work at a scan beyond balayages_max, like a fatal error of the library.
// When the caller follows the work, the passes done and the share of the
// current pass become one count out of pas_progression_jpeg, reported only
// when it grows, and exactly pas_progression_jpeg once the work is over.
struct moniteur_jpeg {
    jpeg_progress_mgr pub;  // first member: libjpeg sees a jpeg_progress_mgr*
    gestion_erreurs* erreurs = nullptr;
    const rappel_progression* rappel = nullptr;
    std::int64_t dernier = -1;

    // Hooks this monitor into info, whose errors go to g.
    void installer(j_common_ptr info, gestion_erreurs& g, const rappel_progression& r) {
        pub = {};
        pub.progress_monitor = &moniteur_jpeg::surveiller;
        erreurs = &g;
        rappel = r ? &r : nullptr;
        info->progress = &pub;
    }

    // The work is over: reports the total.
    void finir() { annoncer(pas_progression_jpeg); }

private:
    void annoncer(std::int64_t faites) {
        if (rappel == nullptr || faites <= dernier) return;
        dernier = faites;
        try {
            (*rappel)(faites, pas_progression_jpeg);
        } catch (...) {
            // A progress display that fails must not change the work; nothing
            // may be thrown through the library's frames either.
        }
    }

    [[noreturn]] void arreter(int code) {
        erreurs->code = code;
        std::longjmp(erreurs->saut, 1);
    }

    static void surveiller(j_common_ptr info) {
        auto* m = reinterpret_cast<moniteur_jpeg*>(info->progress);
        if (info->is_decompressor &&
            reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > balayages_max)
            m->arreter(code_trop_de_balayages);
        if (m->rappel == nullptr) return;

        const jpeg_progress_mgr& p = m->pub;
        // libjpeg may raise its estimate of the passes or of a pass's length
        // as it goes; the share is clamped and the count never goes back.
        const double passes = std::max(p.total_passes, 1);
        const double dans_passe =
            p.pass_limit > 0
                ? std::clamp(static_cast<double>(p.pass_counter) / static_cast<double>(p.pass_limit), 0.0, 1.0)
                : 0.0;
        const double part = std::clamp((p.completed_passes + dans_passe) / passes, 0.0, 1.0);
        // The total is kept for the end of the work.
        const auto faites = std::min<std::int64_t>(static_cast<std::int64_t>(part * pas_progression_jpeg),
                                                   pas_progression_jpeg - 1);
        m->annoncer(faites);
    }
};

// ---- decoding ---------------------------------------------------------------------

// The APP2 segments that carry a colour profile start with this name.
constexpr unsigned marqueur_icc = JPEG_APP0 + 2;

// A decompressor whose storage libjpeg releases when it goes out of scope,
// whether the work succeeded, failed in the library or threw in C++.
class decompresseur {
public:
    explicit decompresseur(const rappel_progression& progression = {}) {
        std::memset(&info, 0, sizeof info);
        preparer_erreurs(erreurs);
        info.err = &erreurs.pub;
        auto creer = [this] { jpeg_create_decompress(&info); };
        if (const int code = appel_protege(erreurs, creer)) {
            jpeg_destroy_decompress(&info);
            lever_erreur_jpeg(code);
        }
        moniteur.installer(reinterpret_cast<j_common_ptr>(&info), erreurs, progression);
    }
    ~decompresseur() { jpeg_destroy_decompress(&info); }
    decompresseur(const decompresseur&) = delete;
    decompresseur& operator=(const decompresseur&) = delete;

    template <class F>
    void proteger(F&& f) {
        if (const int code = appel_protege(erreurs, f)) lever_erreur_jpeg(code);
    }

    bool endommage() const { return erreurs.endommage; }
    void finir() { moniteur.finir(); }

    jpeg_decompress_struct info;

private:
    gestion_erreurs erreurs;
    moniteur_jpeg moniteur;
};

void lire_entete(decompresseur& d, const std::uint8_t* donnees, std::size_t taille, bool garder_icc = false) {
    d.proteger([&] {
        jpeg_mem_src(&d.info, donnees, static_cast<unsigned long>(taille));
        if (garder_icc) jpeg_save_markers(&d.info, marqueur_icc, 0xFFFF);
        jpeg_read_header(&d.info, TRUE);
    });
}

void verifier_soi(const std::uint8_t* donnees, std::size_t taille) {
    if (taille < 2 || donnees[0] != 0xFF || donnees[1] != 0xD8) throw erreur(message_jpeg(code_jpeg_sans_soi));
}

struct liberer_c {
    void operator()(void* p) const noexcept { std::free(p); }
};

// The profile the header's APP2 segments carry; none when they are missing,
// incomplete or inconsistent (the library then only warns).
std::vector<std::uint8_t> profil_lu(decompresseur& d) {
    JOCTET* octets = nullptr;
    unsigned int longueur = 0;
    d.proteger([&] {
        if (!jpeg_read_icc_profile(&d.info, &octets, &longueur)) {
            octets = nullptr;
            longueur = 0;
        }
    });
    std::unique_ptr<JOCTET, liberer_c> garde(octets);
    if (octets == nullptr) return {};
    return std::vector<std::uint8_t>(octets, octets + longueur);
}

// ---- encoding ---------------------------------------------------------------------

// The stream grows in one malloc'd block that the caller owns; running out
// of memory is a library error like any other.
struct destination_memoire {
    jpeg_destination_mgr pub;  // first member: libjpeg sees a jpeg_destination_mgr*
    JOCTET* tampon;
    std::size_t capacite;
    std::size_t taille;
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

// A compressor writing into memory, released with its buffer when it goes
// out of scope, like decompresseur.
class compresseur {
public:
    compresseur(std::size_t capacite, const rappel_progression& progression) {
        std::memset(&info, 0, sizeof info);
        std::memset(&dest, 0, sizeof dest);
        preparer_erreurs(erreurs);
        info.err = &erreurs.pub;
        auto creer = [this] { jpeg_create_compress(&info); };
        if (const int code = appel_protege(erreurs, creer)) {
            jpeg_destroy_compress(&info);
            lever_erreur_jpeg(code);
        }
        moniteur.installer(reinterpret_cast<j_common_ptr>(&info), erreurs, progression);
        dest.tampon = static_cast<JOCTET*>(std::malloc(capacite));
        if (!dest.tampon) {
            jpeg_destroy_compress(&info);
            throw std::bad_alloc();
        }
        dest.capacite = capacite;
        dest.pub.init_destination = dest_debut;
        dest.pub.empty_output_buffer = dest_plein;
        dest.pub.term_destination = dest_fin;
        info.dest = &dest.pub;
    }
    ~compresseur() {
        jpeg_destroy_compress(&info);
        std::free(dest.tampon);
    }
    compresseur(const compresseur&) = delete;
    compresseur& operator=(const compresseur&) = delete;

    template <class F>
    void proteger(F&& f) {
        if (const int code = appel_protege(erreurs, f)) lever_erreur_jpeg(code);
    }

    std::vector<std::uint8_t> flux() const { return std::vector<std::uint8_t>(dest.tampon, dest.tampon + dest.taille); }
    void finir() { moniteur.finir(); }

    jpeg_compress_struct info;

private:
    gestion_erreurs erreurs;
    moniteur_jpeg moniteur;
    destination_memoire dest;
};

// The largest profile APP2 segments can carry: 255 segments (the sequence
// number is one byte) of 65 519 bytes.
constexpr std::size_t profil_icc_max = 255 * std::size_t{65519};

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

bilan_decodage decoder_jpeg(const std::uint8_t* donnees, std::size_t taille, raster& sortie,
                            const rappel_progression& progression, bool lire_profil_icc) {
    verifier_soi(donnees, taille);
    decompresseur d(progression);
    lire_entete(d, donnees, taille, lire_profil_icc);
    bilan_decodage bilan;
    if (lire_profil_icc) bilan.profil_icc = profil_lu(d);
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
        d.finir();
        bilan.endommage = d.endommage();
        return bilan;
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
    d.finir();
    bilan.endommage = d.endommage();
    return bilan;
}

std::vector<std::uint8_t> encoder_jpeg(const raster& image, bool progressif, const rappel_progression& progression,
                                       std::span<const std::uint8_t> profil_icc) {
    if (image.vide()) return {};
    // The row distance is taken from rows 0 and 1, as for every raster the
    // program walks; a single-row picture has no row 1.
    if (image.hauteur() < 2) throw erreur(messages::indice_ligne);

    const std::size_t pixels = static_cast<std::size_t>(image.largeur()) * static_cast<std::size_t>(image.hauteur());
    std::vector<JSAMPLE> ligne_rgb(static_cast<std::size_t>(image.largeur()) * 3);

    // A first guess of the stream's size (about a quarter of a byte per pixel
    // at quality 90 for photographs); the buffer doubles when it fills.
    compresseur c(std::max<std::size_t>(pixels / 4, 16384), progression);
    c.proteger([&] {
        c.info.image_width = static_cast<JDIMENSION>(image.largeur());
        c.info.image_height = static_cast<JDIMENSION>(image.hauteur());
        c.info.input_components = 3;
        c.info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c.info);
        c.info.dct_method = JDCT_FLOAT;
        jpeg_set_quality(&c.info, 90, TRUE);
        if (progressif) jpeg_simple_progression(&c.info);
        jpeg_start_compress(&c.info, TRUE);
        // Larger than APP2 segments can carry: left out rather than cut.
        if (!profil_icc.empty() && profil_icc.size() <= profil_icc_max)
            jpeg_write_icc_profile(&c.info, profil_icc.data(), static_cast<unsigned int>(profil_icc.size()));
    });

    const std::int32_t larg = image.largeur();
    for (std::int32_t r = 0; r < image.hauteur(); ++r) {
        // The raster holds blue, green, red, x; the library wants red,
        // green, blue.
        const std::uint8_t* s = image.donnees() + static_cast<std::ptrdiff_t>(r) * image.pas();
        for (std::int32_t x = 0; x < larg; ++x) {
            ligne_rgb[3 * x + 0] = s[4 * x + 2];
            ligne_rgb[3 * x + 1] = s[4 * x + 1];
            ligne_rgb[3 * x + 2] = s[4 * x + 0];
        }
        JSAMPROW rangee = ligne_rgb.data();
        c.proteger([&] { jpeg_write_scanlines(&c.info, &rangee, 1); });
    }
    c.proteger([&] { jpeg_finish_compress(&c.info); });
    c.finir();
    return c.flux();
}

}  // namespace tavrin
