// TIFF with libtiff, read from and written to memory through the library's
// client procedures; its errors and warnings go to the handle's own
// handlers (never to stderr), the first error becoming the reason given.

#include "raster/format_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "common/messages.h"
#include "raster/format_png.h"

namespace tavrin {

namespace {

// A stream in memory, read or written: written bytes go into sortie, which
// grows; libtiff seeks back to write its directory.
struct flux_tiff {
    const std::uint8_t* donnees = nullptr;
    std::size_t taille = 0;
    std::size_t pos = 0;
    tampon_octets* sortie = nullptr;
    std::string raison;
};

tmsize_t lire(thandle_t h, void* vers, tmsize_t n) {
    auto* f = static_cast<flux_tiff*>(h);
    if (n < 0) return -1;
    const std::size_t t = f->sortie ? f->sortie->taille() : f->taille;
    const std::uint8_t* d = f->sortie ? f->sortie->donnees() : f->donnees;
    const std::size_t k = f->pos >= t ? 0 : std::min(static_cast<std::size_t>(n), t - f->pos);
    if (k > 0) std::memcpy(vers, d + f->pos, k);
    f->pos += k;
    return static_cast<tmsize_t>(k);
}

tmsize_t ecrire(thandle_t h, void* depuis, tmsize_t n) {
    auto* f = static_cast<flux_tiff*>(h);
    if (!f->sortie || n < 0) return -1;
    tampon_octets& s = *f->sortie;
    const std::size_t fin = f->pos + static_cast<std::size_t>(n);
    try {
        if (fin > s.capacite()) s.reserver(std::max(fin, s.capacite() + s.capacite() / 2 + 65536));
    } catch (...) {
        return -1;
    }
    if (f->pos > s.taille()) std::memset(s.donnees() + s.taille(), 0, f->pos - s.taille());
    std::memcpy(s.donnees() + f->pos, depuis, static_cast<std::size_t>(n));
    f->pos = fin;
    if (fin > s.taille()) s.fixer_taille(fin);
    return n;
}

toff_t chercher(thandle_t h, toff_t decalage, int depuis) {
    auto* f = static_cast<flux_tiff*>(h);
    const std::size_t t = f->sortie ? f->sortie->taille() : f->taille;
    std::uint64_t base = 0;
    if (depuis == SEEK_CUR) base = f->pos;
    else if (depuis == SEEK_END) base = t;
    const std::uint64_t p = base + decalage;
    if (!f->sortie && p > t) return static_cast<toff_t>(-1);
    f->pos = static_cast<std::size_t>(p);
    return p;
}

int fermer(thandle_t) { return 0; }

toff_t taille(thandle_t h) {
    auto* f = static_cast<flux_tiff*>(h);
    return f->sortie ? f->sortie->taille() : f->taille;
}

int projeter(thandle_t, void**, toff_t*) { return 0; }
void deprojeter(thandle_t, void*, toff_t) {}

int erreur_tiff(TIFF*, void* h, const char* module, const char* format, va_list args) {
    auto* f = static_cast<flux_tiff*>(h);
    if (f && f->raison.empty()) {
        char texte[240];
        std::vsnprintf(texte, sizeof texte, format, args);
        f->raison = module && *module ? std::string(module) + ": " + texte : std::string(texte);
    }
    return 1;
}

int avertissement_tiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Opens the stream f with mode ("r" or "w"), its messages to f.
TIFF* ouvrir(flux_tiff& f, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, erreur_tiff, &f);
    TIFFOpenOptionsSetWarningHandlerExtR(options, avertissement_tiff, &f);
    // Any single allocation of the library: far beyond a legitimate
    // strip, tile or tag, far below what would exhaust memory.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t{256} << 20);
    TIFF* t = TIFFClientOpenExt("tiff", mode, &f, lire, ecrire, chercher, fermer, taille, projeter, deprojeter,
                                options);
    TIFFOpenOptionsFree(options);
    return t;
}

class fichier_tiff {
public:
    fichier_tiff(flux_tiff& f, const char* mode) : t(ouvrir(f, mode)) {}
    ~fichier_tiff() {
        if (t) TIFFClose(t);
    }
    fichier_tiff(const fichier_tiff&) = delete;
    fichier_tiff& operator=(const fichier_tiff&) = delete;
    TIFF* t;
};

[[noreturn]] void refuser(const flux_tiff& f) {
    throw erreur(message_image_illisible("TIFF", f.raison.empty() ? "?" : f.raison));
}

// A TIFF file in memory, opened for reading; refused when it cannot be.
struct tiff_en_memoire {
    tiff_en_memoire(const std::uint8_t* donnees, std::size_t taille)
        : f(lecture(donnees, taille)), fichier(f, "rm") {
        if (!fichier.t) refuser(f);
    }
    static flux_tiff lecture(const std::uint8_t* donnees, std::size_t taille) {
        flux_tiff l;
        l.donnees = donnees;
        l.taille = taille;
        return l;
    }
    flux_tiff f;
    fichier_tiff fichier;
};

}  // namespace

entete_image lire_entete_tiff(const std::uint8_t* donnees, std::size_t taille) {
    tiff_en_memoire m(donnees, taille);
    flux_tiff& f = m.f;
    fichier_tiff& t = m.fichier;
    std::uint32_t largeur = 0, hauteur = 0;
    if (!TIFFGetField(t.t, TIFFTAG_IMAGEWIDTH, &largeur) || !TIFFGetField(t.t, TIFFTAG_IMAGELENGTH, &hauteur))
        refuser(f);
    if (largeur > 0x7fffffffu || hauteur > 0x7fffffffu) {
        f.raison = "image size out of range";
        refuser(f);
    }
    entete_image e;
    e.largeur = static_cast<std::int32_t>(largeur);
    e.hauteur = static_cast<std::int32_t>(hauteur);
    std::uint32_t n = 0;
    void* profil = nullptr;
    if (TIFFGetField(t.t, TIFFTAG_ICCPROFILE, &n, &profil) && profil && n > 0)
        e.icc.assign(static_cast<const std::uint8_t*>(profil), static_cast<const std::uint8_t*>(profil) + n);
    return e;
}

void decoder_tiff(const std::uint8_t* donnees, std::size_t taille, raster& sortie) {
    tiff_en_memoire m(donnees, taille);
    flux_tiff& f = m.f;
    fichier_tiff& t = m.fichier;
    std::uint32_t largeur = 0, hauteur = 0;
    TIFFGetField(t.t, TIFFTAG_IMAGEWIDTH, &largeur);
    TIFFGetField(t.t, TIFFTAG_IMAGELENGTH, &hauteur);
    if (largeur != static_cast<std::uint32_t>(sortie.largeur()) || hauteur != static_cast<std::uint32_t>(sortie.hauteur())) {
        f.raison = "image size differs from the header";
        refuser(f);
    }
    char raison[1024] = {};
    if (!TIFFRGBAImageOK(t.t, raison)) {
        f.raison = raison;
        refuser(f);
    }
    // The rows as stored, top row first, whatever the orientation tag says
    // (asking for the file's own orientation flips nothing): the tag is
    // applied afterwards, as a JPEG's EXIF orientation is.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t.t, TIFFTAG_ORIENTATION, &orientation);
    // The library's packed pixels are red, green, blue, alpha in memory
    // order on this little-endian machine: the raster holds exactly as
    // many bytes. 16-bit samples come reduced to 8, grey spread, palettes
    // looked up, alpha premultiplied.
    static_assert(sizeof(std::uint32_t) == 4);
    if (!TIFFReadRGBAImageOriented(t.t, largeur, hauteur, reinterpret_cast<std::uint32_t*>(sortie.donnees()),
                                   orientation, 1)) {
        if (f.raison.empty()) f.raison = "cannot decode the picture";
        refuser(f);
    }
    // To blue, green, red; premultiplied alpha on white is the colour plus
    // what the alpha leaves of white.
    for (std::int32_t y = 0; y < sortie.hauteur(); ++y) {
        std::uint8_t* p = sortie.ligne(y);
        for (std::int32_t x = 0; x < sortie.largeur(); ++x, p += 4) {
            const std::uint8_t r = p[0];
            p[0] = p[2];
            p[2] = r;
            if (p[3] != 0xFF) {
                const unsigned reste = 255u - p[3];
                for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::min(255u, p[k] + reste));
                p[3] = 0xFF;
            }
        }
    }
}

struct encodeur_tiff::etat {
    flux_tiff f;
    TIFF* t = nullptr;
    std::int32_t largeur = 0;
    std::uint32_t ligne = 0;
    std::vector<std::uint8_t> rvb;
};

encodeur_tiff::encodeur_tiff(std::int32_t largeur, std::int32_t hauteur, tampon_octets& sortie,
                             const blocs_metadonnees& blocs)
    : e_(std::make_unique<etat>()) {
    if (largeur <= 0 || hauteur <= 0) throw erreur(messages::indice_ligne);
    etat& e = *e_;
    e.largeur = largeur;
    e.f.sortie = &sortie;
    sortie.fixer_taille(0);
    e.rvb.resize(static_cast<std::size_t>(largeur) * 3);
    e.t = ouvrir(e.f, "w");
    if (!e.t) refuser(e.f);
    TIFF* t = e.t;
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(largeur)) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(hauteur)) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
              TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (ok && !blocs.icc.empty())
        ok = TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(blocs.icc.size()), blocs.icc.data());
    if (!ok) {
        TIFFClose(t);
        e.t = nullptr;
        refuser(e.f);
    }
}

encodeur_tiff::~encodeur_tiff() {
    if (e_->t) TIFFClose(e_->t);
}

void encodeur_tiff::ecrire(const std::uint8_t* const* lignes, std::int32_t n) {
    etat& e = *e_;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::uint8_t* p = lignes[k];
        std::uint8_t* q = e.rvb.data();
        for (std::int32_t x = 0; x < e.largeur; ++x, p += 4, q += 3) {
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
        if (TIFFWriteScanline(e.t, e.rvb.data(), e.ligne, 0) < 0) refuser(e.f);
        ++e.ligne;
    }
}

void encodeur_tiff::finir() {
    etat& e = *e_;
    TIFF* t = e.t;
    e.t = nullptr;
    const bool ok = TIFFFlush(t) == 1;
    TIFFClose(t);
    if (!ok) refuser(e.f);
}

}  // namespace tavrin
