#include "raster/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/erreur.h"
#include "raster/bibliotheque_jpeg.h"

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
    // The colour profile's APP2 segments were refused (missing, repeated or
    // out-of-range sequence numbers): the picture has none.
    bool icc_refuse;
};

// Codes of our own (the library's codes are positive).
constexpr int code_trop_de_balayages = -2;
constexpr int code_travail_excessif = -3;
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
    if (info->err->msg_code == JWRN_BOGUS_ICC) g->icc_refuse = true;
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
    if (code == code_travail_excessif) throw erreur(message_travail_excessif());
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
// work, like a fatal error of the library, at a scan beyond balayages_max
// or at the first step of a scan that takes the blocks of all scans beyond
// the stream's budget.
// When the caller follows the work, the passes done and the share of the
// current pass become one count out of pas_progression_jpeg, reported only
// when it grows, and exactly pas_progression_jpeg once the work is over.
struct moniteur_jpeg {
    jpeg_progress_mgr pub;  // first member: libjpeg sees a jpeg_progress_mgr*
    gestion_erreurs* erreurs = nullptr;
    const rappel_progression* rappel = nullptr;
    std::int64_t dernier = -1;
    // Blocks the scans seen so far go over (weighted), the most allowed, and
    // the scan last counted.
    std::uint64_t blocs = 0;
    std::uint64_t budget_blocs = UINT64_MAX;
    int balayage_compte = 0;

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

    // A new scan's blocks, counted before any of them is decoded.
    void compter_balayage(j_decompress_ptr d) {
        if (d->input_scan_number <= balayage_compte) return;
        balayage_compte = d->input_scan_number;
        std::uint64_t n = 0;
        for (int c = 0; c < d->comps_in_scan && c < MAX_COMPS_IN_SCAN; ++c) {
            const jpeg_component_info* ci = d->cur_comp_info[c];
            if (ci != nullptr) n += std::uint64_t{ci->width_in_blocks} * ci->height_in_blocks;
        }
        blocs += d->arith_code ? n * poids_arithmetique : n;
        if (blocs > budget_blocs) arreter(code_travail_excessif);
    }

    static void surveiller(j_common_ptr info) {
        auto* m = reinterpret_cast<moniteur_jpeg*>(info->progress);
        if (info->is_decompressor) {
            auto* d = reinterpret_cast<j_decompress_ptr>(info);
            if (d->input_scan_number > balayages_max) m->arreter(code_trop_de_balayages);
            m->compter_balayage(d);
        }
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
    bool icc_refuse() const { return erreurs.icc_refuse; }
    void finir() { moniteur.finir(); }
    void limiter_blocs(std::uint64_t budget) { moniteur.budget_blocs = budget; }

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

// The stream grows in the caller's buffer; running out of memory is a
// library error like any other.
struct destination_memoire {
    jpeg_destination_mgr pub;  // first member: libjpeg sees a jpeg_destination_mgr*
    tampon_octets* tampon;
};

void dest_debut(j_compress_ptr c) {
    auto* d = reinterpret_cast<destination_memoire*>(c->dest);
    d->pub.next_output_byte = d->tampon->donnees();
    d->pub.free_in_buffer = d->tampon->capacite();
}

boolean dest_plein(j_compress_ptr c) {
    auto* d = reinterpret_cast<destination_memoire*>(c->dest);
    const std::size_t ancienne = d->tampon->capacite();
    try {
        d->tampon->reserver(ancienne * 2);
    } catch (const std::bad_alloc&) {
        ERREXIT1(c, JERR_OUT_OF_MEMORY, 10);
    }
    // The library hands over a full buffer: carry on after its end.
    d->pub.next_output_byte = d->tampon->donnees() + ancienne;
    d->pub.free_in_buffer = d->tampon->capacite() - ancienne;
    return TRUE;
}

void dest_fin(j_compress_ptr c) {
    auto* d = reinterpret_cast<destination_memoire*>(c->dest);
    d->tampon->fixer_taille(d->tampon->capacite() - d->pub.free_in_buffer);
}

// A compressor writing into a caller's buffer, released when it goes out of
// scope, like decompresseur.
class compresseur {
public:
    compresseur(tampon_octets& sortie, std::size_t capacite, const rappel_progression& progression) {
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
        try {
            sortie.fixer_taille(0);
            sortie.reserver(capacite);
        } catch (...) {
            jpeg_destroy_compress(&info);
            throw;
        }
        dest.tampon = &sortie;
        dest.pub.init_destination = dest_debut;
        dest.pub.empty_output_buffer = dest_plein;
        dest.pub.term_destination = dest_fin;
        info.dest = &dest.pub;
    }
    ~compresseur() { jpeg_destroy_compress(&info); }
    compresseur(const compresseur&) = delete;
    compresseur& operator=(const compresseur&) = delete;

    template <class F>
    void proteger(F&& f) {
        if (const int code = appel_protege(erreurs, f)) lever_erreur_jpeg(code);
    }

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

bool debut_jpeg(const std::uint8_t* donnees, std::size_t n) {
    return n < 2 || (donnees[0] == 0xFF && donnees[1] == 0xD8);
}

std::size_t fin_flux_jpeg::chercher(const std::uint8_t* d, std::size_t n) {
    if (fin_ != 0) return fin_;
    std::size_t i = pos_;
    while (i < n) {
        if (d[i] != 0xFF) {
            ++i;
            continue;
        }
        // A marker: FF, fill bytes FF, then its code.
        const std::size_t marqueur = i;
        std::size_t c = i + 1;
        while (c < n && d[c] == 0xFF) ++c;
        if (c >= n) {
            pos_ = marqueur;  // its code has not come yet
            return 0;
        }
        const std::uint8_t code = d[c];
        if (code == 0xD9) {
            fin_ = c + 1;
            return fin_;
        }
        // A coded FF byte in a scan, a marker without length (RST0-7, TEM),
        // or one the library takes for no marker at all (codes below C0:
        // in a scan it looks for the next marker from there, elsewhere it
        // stops with an error, as on a second SOI): the search goes on
        // after it.
        if (code < 0xC0 || (code >= 0xD0 && code <= 0xD8)) {
            i = c + 1;
            continue;
        }
        // A segment with a length, which counts its own two bytes. The
        // library skips a length below 2 as none.
        if (c + 2 >= n) {
            pos_ = marqueur;
            return 0;
        }
        const std::size_t longueur = static_cast<std::size_t>(d[c + 1]) << 8 | d[c + 2];
        i = c + 1 + std::max<std::size_t>(longueur, 2);
    }
    pos_ = i;
    return 0;
}

void verifier_densite_jpeg(std::int32_t largeur, std::int32_t hauteur, std::uint64_t taille) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(largeur, 0)) * static_cast<std::uint64_t>(std::max(hauteur, 0));
    // taille x pixels_par_octet_max < pixels, without overflow.
    if (pixels > pixels_francs && taille < (pixels + pixels_par_octet_max - 1) / pixels_par_octet_max)
        throw erreur(message_donnees_trop_courtes(largeur, hauteur, taille));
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

struct decodeur_lignes::etat {
    explicit etat(const rappel_progression& p) : d(p) {}
    decompresseur d;
    bilan_decodage bilan;
    bool gris = false;
    std::int32_t largeur = 0, hauteur = 0;
    const std::uint8_t* debut = nullptr;  // the stream's first byte
    // Grey levels of the palette entries (the quantiser's evenly spaced
    // levels), and one row of palette indices.
    std::uint8_t niveaux[256] = {};
    std::vector<std::uint8_t> indices;
};

decodeur_lignes::decodeur_lignes(const std::uint8_t* donnees, std::size_t taille,
                                 const rappel_progression& progression, bool lire_profil_icc) {
    verifier_soi(donnees, taille);
    e_ = std::make_unique<etat>(progression);
    e_->debut = donnees;
    decompresseur& d = e_->d;
    lire_entete(d, donnees, taille, lire_profil_icc);
    verifier_densite_jpeg(static_cast<std::int32_t>(d.info.image_width), static_cast<std::int32_t>(d.info.image_height),
                          taille);
    const std::uint64_t octets = taille;
    d.limiter_blocs(std::max(blocs_francs, octets > UINT64_MAX / blocs_par_octet_max ? UINT64_MAX : octets * blocs_par_octet_max));
    if (lire_profil_icc) {
        e_->bilan.profil_icc = profil_lu(d);
        e_->bilan.profil_icc_refuse = d.icc_refuse();
    }
    const bool gris = d.info.num_components == 1;
    e_->gris = gris;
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
    e_->largeur = static_cast<std::int32_t>(d.info.output_width);
    e_->hauteur = static_cast<std::int32_t>(d.info.output_height);
    if (gris) {
        for (int i = 0; i < d.info.actual_number_of_colors && i < 256; ++i) e_->niveaux[i] = d.info.colormap[0][i];
        e_->indices.resize(static_cast<std::size_t>(std::max(e_->largeur, 0)));
    }
}

decodeur_lignes::~decodeur_lignes() = default;

std::int32_t decodeur_lignes::largeur() const { return e_->largeur; }
std::int32_t decodeur_lignes::hauteur() const { return e_->hauteur; }
const std::vector<std::uint8_t>& decodeur_lignes::profil_icc() const { return e_->bilan.profil_icc; }
bool decodeur_lignes::profil_icc_refuse() const { return e_->bilan.profil_icc_refuse; }
std::size_t decodeur_lignes::consommes() const {
    const jpeg_source_mgr* s = e_->d.info.src;
    if (s == nullptr || s->next_input_byte == nullptr) return 0;
    return static_cast<std::size_t>(s->next_input_byte - e_->debut);
}
std::int32_t decodeur_lignes::lues() const { return static_cast<std::int32_t>(e_->d.info.output_scanline); }

std::int32_t decodeur_lignes::lire(raster& sortie, std::int32_t jusqua) {
    decompresseur& d = e_->d;
    const std::int32_t largeur = e_->largeur;
    const std::int32_t fin = std::min(jusqua, e_->hauteur);
    while (static_cast<std::int32_t>(d.info.output_scanline) < fin) {
        const auto r = static_cast<std::int32_t>(d.info.output_scanline);
        std::uint8_t* ligne = sortie.ligne(r);
        JSAMPROW cible = e_->gris ? e_->indices.data() : ligne;
        JDIMENSION lues = 0;
        d.proteger([&] { lues = jpeg_read_scanlines(&d.info, &cible, 1); });
        if (lues == 0) break;  // cannot happen with a memory source; avoids a loop forever
        if (e_->gris) {
            for (std::int32_t c = 0; c < largeur; ++c) {
                const std::uint8_t v = e_->niveaux[e_->indices[static_cast<std::size_t>(c)]];
                ligne[4 * c] = v;
                ligne[4 * c + 1] = v;
                ligne[4 * c + 2] = v;
                ligne[4 * c + 3] = 0;
            }
        }
    }
    return lues();
}

bilan_decodage decodeur_lignes::terminer() {
    decompresseur& d = e_->d;
    if (e_->largeur > 0 && e_->hauteur > 0) d.proteger([&] { jpeg_finish_decompress(&d.info); });
    d.finir();
    e_->bilan.endommage = d.endommage();
    return std::move(e_->bilan);
}

bilan_decodage decoder_jpeg(const std::uint8_t* donnees, std::size_t taille, raster& sortie,
                            const rappel_progression& progression, bool lire_profil_icc) {
    decodeur_lignes d(donnees, taille, progression, lire_profil_icc);
    sortie.redimensionner(d.largeur(), d.hauteur());
    // libjpeg refuses empty pictures in its header; keep the raster honest anyway.
    if (!sortie.vide()) {
        // Rows stop early only when the library gives none (cannot happen
        // with a memory source); finishing then is what the caller had before.
        d.lire(sortie, d.hauteur());
    }
    return d.terminer();
}

struct encodeur_lignes::etat {
    etat(tampon_octets& sortie, std::size_t capacite, const rappel_progression& p) : c(sortie, capacite, p) {}
    compresseur c;
    std::int32_t largeur = 0, hauteur = 0, ecrites = 0;
};

encodeur_lignes::encodeur_lignes(std::int32_t largeur, std::int32_t hauteur, bool progressif, tampon_octets& sortie,
                                 const rappel_progression& progression, std::span<const std::uint8_t> profil_icc) {
    // The row distance is taken from rows 0 and 1, as for every raster the
    // program walks; a single-row picture has no row 1.
    if (largeur <= 0 || hauteur < 2) throw erreur(messages::indice_ligne);
    const std::size_t pixels = static_cast<std::size_t>(largeur) * static_cast<std::size_t>(hauteur);
    // A first guess of the stream's size (about a quarter of a byte per pixel
    // at quality 90 for photographs); the buffer doubles when it fills.
    e_ = std::make_unique<etat>(sortie, std::max<std::size_t>(pixels / 4, 16384), progression);
    e_->largeur = largeur;
    e_->hauteur = hauteur;
    compresseur& c = e_->c;
    c.proteger([&] {
        c.info.image_width = static_cast<JDIMENSION>(largeur);
        c.info.image_height = static_cast<JDIMENSION>(hauteur);
        // Blue, green, red, x as the raster holds them: the library's colour
        // conversion reads them in place, with the same arithmetic as from
        // red, green, blue.
        c.info.input_components = 4;
        c.info.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&c.info);
        c.info.dct_method = JDCT_FLOAT;
        jpeg_set_quality(&c.info, 90, TRUE);
        if (progressif) jpeg_simple_progression(&c.info);
        jpeg_start_compress(&c.info, TRUE);
        // Larger than APP2 segments can carry: left out rather than cut.
        if (!profil_icc.empty() && profil_icc.size() <= profil_icc_max)
            jpeg_write_icc_profile(&c.info, profil_icc.data(), static_cast<unsigned int>(profil_icc.size()));
    });
}

encodeur_lignes::~encodeur_lignes() = default;

void encodeur_lignes::ecrire(const std::uint8_t* const* lignes, std::int32_t n) {
    if (n <= 0) return;
    if (n > e_->hauteur - e_->ecrites) throw erreur(messages::indice_ligne);
    compresseur& c = e_->c;
    std::int32_t faites = 0;
    while (faites < n) {
        // The library takes a const-less row table; it only reads the rows.
        JSAMPARRAY rangees = const_cast<JSAMPARRAY>(lignes + faites);
        JDIMENSION prises = 0;
        c.proteger([&] { prises = jpeg_write_scanlines(&c.info, rangees, static_cast<JDIMENSION>(n - faites)); });
        if (prises == 0) throw erreur(message_jpeg(code_inconnu));  // cannot happen with a memory destination
        faites += static_cast<std::int32_t>(prises);
    }
    e_->ecrites += n;
}

void encodeur_lignes::finir() {
    compresseur& c = e_->c;
    c.proteger([&] { jpeg_finish_compress(&c.info); });
    c.finir();
}

std::vector<std::uint8_t> encoder_jpeg(const raster& image, bool progressif, const rappel_progression& progression,
                                       std::span<const std::uint8_t> profil_icc) {
    if (image.vide()) return {};
    if (image.hauteur() < 2) throw erreur(messages::indice_ligne);
    tampon_octets flux;
    encodeur_lignes e(image.largeur(), image.hauteur(), progressif, flux, progression, profil_icc);
    // A band of rows at a time: the library takes them as they come.
    constexpr std::int32_t bande = 16;
    const std::uint8_t* lignes[bande];
    for (std::int32_t r = 0; r < image.hauteur(); r += bande) {
        const std::int32_t n = std::min(bande, image.hauteur() - r);
        for (std::int32_t k = 0; k < n; ++k) lignes[k] = image.donnees() + static_cast<std::ptrdiff_t>(r + k) * image.pas();
        e.ecrire(lignes, n);
    }
    e.finir();
    return std::vector<std::uint8_t>(flux.donnees(), flux.donnees() + flux.taille());
}

}  // namespace tavrin
