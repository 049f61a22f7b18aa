// PNG with libpng, both ways: the header and metadata chunks, the whole
// picture into the program's raster, and 8-bit RGB rows into a stream.
//
// libpng reports a fatal error by calling its error function, which must
// not return: ours jumps back to the setjmp of appel_png, and the C++
// caller then throws. The frames between hold only trivially destructible
// objects.

#include "raster/format_png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "common/messages.h"
#include "common/traduction.h"

namespace tavrin {

namespace {

struct contexte_png {
    std::jmp_buf saut;
    char raison[160] = {};
    // Reading: the stream and where the next byte is.
    const std::uint8_t* donnees = nullptr;
    std::size_t taille = 0;
    std::size_t pos = 0;
    // Writing.
    tampon_octets* sortie = nullptr;
};

[[noreturn]] void sortie_erreur(png_structp p, png_const_charp message) {
    auto* c = static_cast<contexte_png*>(png_get_error_ptr(p));
    std::strncpy(c->raison, message ? message : "?", sizeof c->raison - 1);
    std::longjmp(c->saut, 1);
}

void avertissement(png_structp, png_const_charp) {}

void lire_octets(png_structp p, png_bytep vers, png_size_t n) {
    auto* c = static_cast<contexte_png*>(png_get_io_ptr(p));
    if (n > c->taille - c->pos) png_error(p, "file truncated");
    std::memcpy(vers, c->donnees + c->pos, n);
    c->pos += n;
}

void ecrire_octets(png_structp p, png_bytep depuis, png_size_t n) {
    auto* c = static_cast<contexte_png*>(png_get_io_ptr(p));
    tampon_octets& s = *c->sortie;
    const std::size_t t = s.taille();
    if (s.capacite() - t < n) {
        // Growing may fail: the error goes through libpng's path.
        try {
            s.reserver(std::max(t + n, s.capacite() + s.capacite() / 2 + 65536));
        } catch (...) {
            png_error(p, "out of memory");
        }
    }
    std::memcpy(s.donnees() + t, depuis, n);
    s.fixer_taille(t + n);
}

void vider(png_structp) {}

template <class F>
bool appel_png(contexte_png& c, F&& f) {
    if (setjmp(c.saut) != 0) return false;
    f();
    return true;
}

[[noreturn]] void refuser(const contexte_png& c) { throw erreur(message_image_illisible("PNG", c.raison)); }

// A reading structure and its info, destroyed with the object.
class lecteur_png {
public:
    lecteur_png(const std::uint8_t* donnees, std::size_t taille) {
        c.donnees = donnees;
        c.taille = taille;
        p = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, sortie_erreur, avertissement);
        if (p) i = png_create_info_struct(p);
        if (!p || !i) {
            png_destroy_read_struct(&p, &i, nullptr);
            throw std::bad_alloc();
        }
        png_set_read_fn(p, &c, lire_octets);
        // The picture's size is checked by the program's own policy.
        png_set_user_limits(p, 0x7fffffff, 0x7fffffff);
        // Ancillary chunks with a bad CRC are skipped, not fatal.
        png_set_crc_action(p, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
        png_set_benign_errors(p, 1);
    }
    ~lecteur_png() { png_destroy_read_struct(&p, &i, nullptr); }
    lecteur_png(const lecteur_png&) = delete;
    lecteur_png& operator=(const lecteur_png&) = delete;

    contexte_png c;
    png_structp p = nullptr;
    png_infop i = nullptr;
};

std::uint32_t lire32(const std::uint8_t* d) {
    return (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) | (std::uint32_t{d[2]} << 8) | d[3];
}

// The eXIf and uncompressed XMP iTXt chunks a file may place after its
// picture data, which reading the header does not reach: found by walking
// the chunks' lengths alone (nothing is decompressed), for the blocks e
// does not have yet.
void blocs_apres_image(const std::uint8_t* d, std::size_t n, entete_image& e) {
    static constexpr char cle_xmp[] = "XML:com.adobe.xmp";
    std::size_t pos = 8;
    while (pos + 12 <= n) {
        const std::size_t longueur = lire32(d + pos);
        if (longueur > n - pos - 12) return;
        const std::uint8_t* type = d + pos + 4;
        const std::uint8_t* contenu = d + pos + 8;
        if (std::memcmp(type, "eXIf", 4) == 0 && e.exif.empty()) {
            e.exif.assign(contenu, contenu + longueur);
        } else if (std::memcmp(type, "iTXt", 4) == 0 && e.xmp.empty() && longueur > sizeof cle_xmp + 1 &&
                   std::memcmp(contenu, cle_xmp, sizeof cle_xmp) == 0 && contenu[sizeof cle_xmp] == 0) {
            // Keyword, compression flag 0 and method, then the language
            // tag and the translated keyword, each ended by a zero.
            std::size_t i = sizeof cle_xmp + 2;
            for (int champ = 0; champ < 2 && i < longueur; ++champ) {
                while (i < longueur && contenu[i] != 0) ++i;
                ++i;
            }
            if (i <= longueur) e.xmp.assign(reinterpret_cast<const char*>(contenu) + i, longueur - i);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return;
        }
        pos += 12 + longueur;
    }
}

}  // namespace

entete_image lire_entete_png(const std::uint8_t* donnees, std::size_t taille) {
    lecteur_png l(donnees, taille);
    png_uint_32 largeur = 0, hauteur = 0;
    png_charp nom_profil = nullptr;
    int compression = 0;
    png_bytep profil = nullptr;
    png_uint_32 taille_profil = 0;
    png_uint_32 taille_exif = 0;
    png_bytep exif = nullptr;
    png_textp textes = nullptr;
    int nb_textes = 0;
    if (!appel_png(l.c, [&] {
            png_read_info(l.p, l.i);
            largeur = png_get_image_width(l.p, l.i);
            hauteur = png_get_image_height(l.p, l.i);
            png_get_iCCP(l.p, l.i, &nom_profil, &compression, &profil, &taille_profil);
            png_get_eXIf_1(l.p, l.i, &taille_exif, &exif);
            png_get_text(l.p, l.i, &textes, &nb_textes);
        }))
        refuser(l.c);
    entete_image e;
    e.largeur = static_cast<std::int32_t>(largeur);
    e.hauteur = static_cast<std::int32_t>(hauteur);
    if (profil && taille_profil > 0) e.icc.assign(profil, profil + taille_profil);
    if (exif && taille_exif > 0) e.exif.assign(exif, exif + taille_exif);
    if (e.exif.empty() || e.xmp.empty()) blocs_apres_image(donnees, taille, e);
    for (int k = 0; k < nb_textes; ++k) {
        if (textes[k].key && std::strcmp(textes[k].key, "XML:com.adobe.xmp") == 0 && textes[k].text) {
            const std::size_t n = textes[k].itxt_length ? textes[k].itxt_length : textes[k].text_length;
            e.xmp.assign(textes[k].text, n);
        }
    }
    return e;
}

void decoder_png(const std::uint8_t* donnees, std::size_t taille, raster& sortie) {
    lecteur_png l(donnees, taille);
    png_uint_32 largeur = 0, hauteur = 0;
    if (!appel_png(l.c, [&] {
            png_read_info(l.p, l.i);
            largeur = png_get_image_width(l.p, l.i);
            hauteur = png_get_image_height(l.p, l.i);
        }))
        refuser(l.c);
    if (largeur != static_cast<png_uint_32>(sortie.largeur()) || hauteur != static_cast<png_uint_32>(sortie.hauteur()))
        throw erreur(message_image_illisible("PNG", "image size differs from the header"));
    std::vector<png_bytep> lignes(static_cast<std::size_t>(sortie.hauteur()));
    for (std::int32_t y = 0; y < sortie.hauteur(); ++y) lignes[static_cast<std::size_t>(y)] = sortie.ligne(y);
    png_bytepp table = lignes.data();
    if (!appel_png(l.c, [&] {
            // Every kind to 8-bit blue, green, red, alpha: palettes and
            // small grey depths expanded, transparency chunks made alpha,
            // 16-bit samples scaled to 8 (rounded), grey spread over the
            // three colours, opaque pictures given an alpha of 255.
            png_set_expand(l.p);
            png_set_scale_16(l.p);
            png_set_gray_to_rgb(l.p);
            png_set_add_alpha(l.p, 0xFF, PNG_FILLER_AFTER);
            png_set_bgr(l.p);
            png_set_interlace_handling(l.p);
            png_read_update_info(l.p, l.i);
            png_read_image(l.p, table);
        }))
        refuser(l.c);
    composer_sur_blanc(sortie);
}

void composer_sur_blanc(raster& r) {
    for (std::int32_t y = 0; y < r.hauteur(); ++y) {
        std::uint8_t* p = r.ligne(y);
        for (std::int32_t x = 0; x < r.largeur(); ++x, p += 4) {
            const unsigned a = p[3];
            if (a != 0xFF) {
                for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((p[k] * a + 255u * (255u - a) + 127u) / 255u);
                p[3] = 0xFF;
            }
        }
    }
}

namespace {

// libpng's own checks of a profile for an RGB picture, on a scratch
// structure.
bool profil_accepte(const std::vector<std::uint8_t>& icc) {
    contexte_png c;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c, sortie_erreur, avertissement);
    png_infop i = p ? png_create_info_struct(p) : nullptr;
    bool accepte = false;
    if (p && i) {
        png_set_benign_errors(p, 1);
        appel_png(c, [&] {
            png_set_IHDR(p, i, 1, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_set_iCCP(p, i, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, icc.data(),
                         static_cast<png_uint_32>(icc.size()));
            accepte = png_get_valid(p, i, PNG_INFO_iCCP) != 0;
        });
    }
    png_destroy_write_struct(&p, &i);
    return accepte;
}

}  // namespace

blocs_metadonnees blocs_png(const metadonnees_photo& m, std::int32_t largeur, std::int32_t hauteur,
                            std::vector<std::string>& notes) {
    std::vector<std::string> nouvelles;
    blocs_metadonnees b = blocs_pour_sortie(m, largeur, hauteur, nouvelles);
    if (!b.icc.empty() && !profil_accepte(b.icc)) {
        b.icc.clear();
        nouvelles.push_back(traduire("Métadonnées : profil de couleur ICC non écrit (refusé par le format PNG)"));
    }
    // Said once, however often the blocks are made for the same save.
    for (std::string& n : nouvelles)
        if (std::find(notes.begin(), notes.end(), n) == notes.end()) notes.push_back(std::move(n));
    return b;
}

struct encodeur_png::etat {
    contexte_png c;
    png_structp p = nullptr;
    png_infop i = nullptr;
    std::int32_t largeur = 0;
};

encodeur_png::encodeur_png(std::int32_t largeur, std::int32_t hauteur, tampon_octets& sortie,
                           const blocs_metadonnees& blocs)
    : e_(std::make_unique<etat>()) {
    if (largeur <= 0 || hauteur <= 0) throw erreur(messages::indice_ligne);
    etat& e = *e_;
    e.largeur = largeur;
    e.c.sortie = &sortie;
    sortie.fixer_taille(0);
    e.p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e.c, sortie_erreur, avertissement);
    if (e.p) e.i = png_create_info_struct(e.p);
    if (!e.p || !e.i) {
        png_destroy_write_struct(&e.p, &e.i);
        throw std::bad_alloc();
    }
    png_set_write_fn(e.p, &e.c, ecrire_octets, vider);
    // A colour profile libpng finds inconsistent is left out, not fatal.
    png_set_benign_errors(e.p, 1);
    const std::string xmp_cle = "XML:com.adobe.xmp";
    png_text texte{};
    texte.compression = PNG_ITXT_COMPRESSION_NONE;
    texte.key = const_cast<png_charp>(xmp_cle.c_str());
    texte.text = const_cast<png_charp>(blocs.xmp.c_str());
    texte.itxt_length = blocs.xmp.size();
    const bool ok = appel_png(e.c, [&] {
        png_set_IHDR(e.p, e.i, static_cast<png_uint_32>(largeur), static_cast<png_uint_32>(hauteur), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!blocs.icc.empty())
            png_set_iCCP(e.p, e.i, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, blocs.icc.data(),
                         static_cast<png_uint_32>(blocs.icc.size()));
        if (!blocs.exif.empty())
            png_set_eXIf_1(e.p, e.i, static_cast<png_uint_32>(blocs.exif.size()),
                           const_cast<png_bytep>(blocs.exif.data()));
        if (!blocs.xmp.empty()) png_set_text(e.p, e.i, &texte, 1);
        png_write_info(e.p, e.i);
        // The raster's blue, green, red, x straight in: x dropped.
        png_set_bgr(e.p);
        png_set_filler(e.p, 0, PNG_FILLER_AFTER);
    });
    if (!ok) {
        const std::string raison = e.c.raison;
        png_destroy_write_struct(&e.p, &e.i);
        throw erreur(message_image_illisible("PNG", raison));
    }
}

encodeur_png::~encodeur_png() { png_destroy_write_struct(&e_->p, &e_->i); }

void encodeur_png::ecrire(const std::uint8_t* const* lignes, std::int32_t n) {
    etat& e = *e_;
    if (!appel_png(e.c, [&] { png_write_rows(e.p, const_cast<png_bytepp>(lignes), static_cast<png_uint_32>(n)); }))
        throw erreur(message_image_illisible("PNG", e.c.raison));
}

void encodeur_png::finir() {
    etat& e = *e_;
    if (!appel_png(e.c, [&] { png_write_end(e.p, nullptr); }))
        throw erreur(message_image_illisible("PNG", e.c.raison));
}

}  // namespace tavrin
