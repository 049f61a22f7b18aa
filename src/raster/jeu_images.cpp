#include "raster/jeu_images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "common/erreur.h"
#include "common/reel.h"
#include "common/systeme_fichiers.h"
#include "raster/jpeg.h"
#include "raster/orientation.h"

namespace tavrin {

namespace {

// ---- reading the file -------------------------------------------------------

// Closes a descriptor of the seam when it goes out of scope.
class descripteur {
public:
    descripteur(systeme_fichiers& sys, int fd) : sys_(sys), fd_(fd) {}
    ~descripteur() {
        if (fd_ >= 0) sys_.fermer(fd_);
    }
    descripteur(const descripteur&) = delete;
    descripteur& operator=(const descripteur&) = delete;
    int fd() const { return fd_; }

private:
    systeme_fichiers& sys_;
    int fd_;
};

// Reads the whole of a regular file. Anything else (a directory, a pipe, a
// socket, a device that never ends) counts as a file that cannot be opened.
// The file is opened without waiting (a pipe nobody writes would otherwise
// block open() for ever) and its type checked on what was opened.
// Opens a regular file and gives its descriptor and size. Anything else (a
// directory, a pipe, a socket, a device that never ends) counts as a file
// that cannot be opened. The file is opened without waiting (a pipe nobody
// writes would otherwise block open() for ever) and its type checked on
// what was opened.
std::uint64_t ouvrir_fichier(const std::string& nom, std::uint64_t disponible, systeme_fichiers& sys, descripteur& f) {
    if (f.fd() < 0) throw erreur(message_ouverture(nom));
    struct stat s {};
    if (sys.etat(f.fd(), &s) != 0 || !S_ISREG(s.st_mode)) throw erreur(message_ouverture(nom));
    const auto taille = static_cast<std::uint64_t>(s.st_size);
    if (taille > disponible) throw erreur(message_fichier_trop_gros(nom));
    return taille;
}

// Reads up to taille bytes into octets; returns how many came (fewer when
// the file shrank while we read it).
std::size_t lire_tout(const std::string& nom, systeme_fichiers& sys, int fd, std::uint8_t* octets, std::size_t taille) {
    std::size_t lus = 0;
    while (lus < taille) {
        const ssize_t n = sys.lire(fd, octets + lus, taille - lus);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw erreur(message_ouverture(nom));
        if (n == 0) break;  // the file shrank while we read it
        lus += static_cast<std::size_t>(n);
    }
    return lus;
}

// Reads a picture file of taille bytes, open on fd, no further than its
// stream goes. place(n) makes room for the first n bytes and gives where
// they go. The first bytes come alone: of a file that does not start like
// a JPEG stream nothing more is read (its header is refused from them).
// Then a megabyte at a time until the stream's end marker: whatever
// follows it (a camera's trailer, gigabytes of anything) is never read, as
// the decoder would never look at it. Returns the bytes kept.
template <class Place>
std::size_t lire_image(const std::string& nom, systeme_fichiers& sys, int fd, std::uint64_t taille, Place place) {
    constexpr std::size_t premier_morceau = std::size_t{64} << 10;
    constexpr std::size_t morceau = std::size_t{1} << 20;
    const auto total = static_cast<std::size_t>(taille);
    fin_flux_jpeg fin;
    std::size_t lus = 0;
    while (lus < total) {
        const std::size_t n = std::min(total - lus, lus == 0 ? premier_morceau : morceau);
        std::uint8_t* octets = place(lus + n);
        const std::size_t venus = lire_tout(nom, sys, fd, octets + lus, n);
        lus += venus;
        if (!debut_jpeg(octets, lus)) {
            // A picture of another known format is read whole; anything
            // else stops here (its header is refused from these bytes).
            if (reconnaitre_format(octets, lus) == format_image::inconnu) break;
            if (venus < n) break;
            continue;
        }
        if (const std::size_t f = fin.chercher(octets, lus)) return f;
        if (venus < n) break;  // the file shrank while we read it
    }
    return lus;
}

// Reads a picture file (see lire_image).
std::vector<std::uint8_t> lire_fichier(const std::string& nom, std::uint64_t disponible, systeme_fichiers& sys) {
    descripteur f(sys, sys.ouvrir(nom.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0));
    const std::uint64_t taille = ouvrir_fichier(nom, disponible, sys, f);
    std::vector<std::uint8_t> donnees;
    // Address space only: pages are taken as the bytes come.
    donnees.reserve(static_cast<std::size_t>(taille));
    const std::size_t gardes = lire_image(nom, sys, f.fd(), taille, [&](std::size_t n) {
        donnees.resize(n);
        return donnees.data();
    });
    donnees.resize(gardes);
    if (gardes < taille) donnees.shrink_to_fit();
    return donnees;
}

// Bytes the raster, tables and compressed data of the image set hold now;
// the next preparation releases them before it allocates.
std::uint64_t octets_tenus(const jeu_images& j) {
    std::uint64_t n = j.image_jpeg.donnees.size();
    for (const raster* r : {&j.affichage, &j.image, &j.travail1, &j.travail2, &j.image2_copie})
        n += r->taille_octets();
    return n;
}

// ---- the image set ----------------------------------------------------------

// Back to the state before the first preparation: no picture, no rasters,
// empty tables, Image2 hidden. fond keeps its value.
void vider_jeu(jeu_images& j) {
    j.larg_img = j.haut_img = 0;
    j.larg_aff = j.haut_aff = 0;
    j.echelle = 0;
    j.affichage.vider();
    j.image.vider();
    j.travail1.vider();
    j.travail2.vider();
    j.image2_copie.vider();
    j.image2_separee = false;
    j.image2_visible = false;
    j.jpeg_endommage = false;
    for (table_lignes* t : {&j.lignes_aff, &j.lignes_img, &j.lignes_t1, &j.lignes_t2, &j.lignes_vide}) {
        t->clear();
        t->shrink_to_fit();
    }
}

// Start of a preparation: the old picture is no longer shown. Full-size
// rasters of as many pixels as the new picture keep their storage (a reload
// then touches no fresh memory, also where a turned picture is decoded in
// its stored shape); the others are released first, so that their memory
// serves the new picture.
void liberer_autres_tailles(jeu_images& j, std::int32_t largeur, std::int32_t hauteur) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(largeur, 0)) * static_cast<std::uint64_t>(std::max(hauteur, 0));
    for (raster* r : {&j.image, &j.travail1, &j.travail2, &j.image2_copie})
        if (r->taille_octets() != pixels * 4) r->vider();
    j.affichage.vider();
    j.image2_separee = false;
    j.image2_visible = false;
    for (table_lignes* t : {&j.lignes_aff, &j.lignes_img, &j.lignes_t1, &j.lignes_t2}) t->clear();
}

// Draws src into the rectangle (0, 0, larg, haut) of dst with the
// nearest-pixel reduction, clipped to dst. The display copy has that size
// except after a crop, which gives it another one.
void dessiner_dans(const raster& src, raster& dst, std::int32_t larg, std::int32_t haut) {
    if (dst.largeur() == larg && dst.hauteur() == haut) {
        reduire_au_plus_proche(src, dst);
        return;
    }
    raster tampon;
    tampon.redimensionner(larg, haut);
    if (tampon.vide() || dst.vide()) return;
    reduire_au_plus_proche(src, tampon);
    const std::int32_t l = std::min(larg, dst.largeur()), h = std::min(haut, dst.hauteur());
    for (std::int32_t r = 0; r < h; ++r) std::memcpy(dst.ligne(r), tampon.ligne(r), static_cast<std::size_t>(l) * 4);
}

}  // namespace

void verifier_taille_image(std::int32_t largeur, std::int32_t hauteur, std::uint64_t taille_fichier,
                           std::uint64_t disponible, std::uint64_t octets_par_pixel) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(largeur) * static_cast<std::uint64_t>(hauteur);
    if (pixels > plafond_pixels || pixels * octets_par_pixel + taille_fichier > disponible)
        throw erreur(message_image_trop_grande(largeur, hauteur));
}

const table_lignes& jeu_images::table(int kind) const {
    switch (kind) {
        case source_affichage: return lignes_aff;
        case source_image: return lignes_img;
        case source_travail1: return lignes_t1;
        case source_travail2: return lignes_t2;
        default: return lignes_vide;
    }
}

void charger_fichier(jeu_images& j, const std::string& nom, systeme_fichiers& sys) {
    const std::uint64_t disponible = memoire_disponible() + octets_tenus(j);
    charger_donnees(j, lire_fichier(nom, disponible, sys), disponible);
}

namespace {

// The header checks of a load, on the file's bytes wherever they are held.
void lire_entete_fichier(objet_jpeg& o, const std::uint8_t* octets, std::size_t taille, std::uint64_t disponible,
                         std::uint64_t octets_par_pixel) {
    // The header facts stay 0 x 0 until the header is accepted, so nothing
    // can prepare a picture from a refused file.
    o.largeur = o.hauteur = 0;
    o.gris = false;
    o.metadonnees = metadonnees_photo{};
    if (taille == 0) return;  // an empty file is a 0 x 0 picture

    const format_image format = reconnaitre_format(octets, taille);
    if (format != format_image::jpeg && format != format_image::inconnu) {
        entete_image e = lire_entete_format(format, octets, taille);
        verifier_taille_image(e.largeur, e.hauteur, taille, disponible, octets_par_pixel);
        const std::uint64_t pixels = static_cast<std::uint64_t>(e.largeur) * static_cast<std::uint64_t>(e.hauteur);
        if (pixels > pixels_francs && pixels / pixels_par_octet_sans_jpeg > taille)
            throw erreur(message_donnees_trop_courtes(nom_format(format), e.largeur, e.hauteur, taille));
        o.metadonnees = format == format_image::tiff ? lire_metadonnees_tiff(octets, taille)
                                                     : lire_metadonnees_blocs(e.exif, e.xmp);
        o.metadonnees.icc = std::move(e.icc);
        // The library turned the picture itself.
        if (e.deja_droite) o.metadonnees.orientation = 1;
        o.largeur = e.largeur;
        o.hauteur = e.hauteur;
        o.progressif = false;
        o.format = format;
        return;
    }
    const entete_jpeg e = lire_entete_jpeg(octets, taille);
    if (e.composantes != 1 && e.composantes != 3) throw erreur(message_composantes(e.composantes));
    verifier_taille_image(e.largeur, e.hauteur, taille, disponible, octets_par_pixel);
    verifier_densite_jpeg(e.largeur, e.hauteur, taille);
    o.largeur = e.largeur;
    o.hauteur = e.hauteur;
    o.gris = e.gris;
    o.progressif = e.progressif;
    o.format = format_image::jpeg;
    o.metadonnees = lire_metadonnees(octets, taille);
}

}  // namespace

void charger_donnees(jeu_images& j, std::vector<std::uint8_t> donnees, std::uint64_t disponible) {
    // From here on the compressed data is the new file's, even if its header
    // is refused.
    objet_jpeg& o = j.image_jpeg;
    o.donnees = std::move(donnees);
    lire_entete_fichier(o, o.donnees.data(), o.donnees.size(), disponible, octets_par_pixel_jeu);
}

tampon_octets charger_fichier_flux(jeu_images& j, const std::string& nom, systeme_fichiers& sys,
                                   std::uint64_t octets_par_pixel) {
    const std::uint64_t disponible = memoire_disponible() + octets_tenus(j);
    tampon_octets octets;
    {
        descripteur f(sys, sys.ouvrir(nom.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0));
        const std::uint64_t taille = ouvrir_fichier(nom, disponible, sys, f);
        if (taille > 0) {
            octets.reserver(static_cast<std::size_t>(taille));
            octets.fixer_taille(lire_image(nom, sys, f.fd(), taille, [&](std::size_t) { return octets.donnees(); }));
        }
    }
    objet_jpeg& o = j.image_jpeg;
    o.donnees.clear();
    o.donnees.shrink_to_fit();
    lire_entete_fichier(o, octets.donnees(), octets.taille(), disponible, octets_par_pixel);
    return octets;
}

decodage_photo::decodage_photo(objet_jpeg& o, const std::uint8_t* donnees, std::size_t taille,
                               const rappel_progression& progression)
    : o_(o), donnees_(donnees), taille_(taille), progression_(progression), droite_(false) {
    if (o.format != format_image::jpeg) return;  // decoded whole by finir
    lignes_.emplace(donnees, taille, progression, true);
    droite_ = o.metadonnees.orientation < 2 || o.metadonnees.orientation > 8;
    if (lignes_->largeur() != o.largeur || lignes_->hauteur() != o.hauteur) throw erreur(message_donnees_incoherentes);
    o.metadonnees.icc = lignes_->profil_icc();
    // Said once, however often the same file is decoded again.
    std::vector<std::string>& notes = o.metadonnees.notes;
    const std::string note = traduire(messages::note_profil_icc_refuse);
    if (lignes_->profil_icc_refuse() && std::find(notes.begin(), notes.end(), note) == notes.end())
        notes.push_back(note);
}

bool decodage_photo::finir(raster& image, raster& brouillon, const std::function<void()>& fin_flux,
                           const std::function<void(const raster&, std::int32_t)>& lignes_pretes) {
    if (!lignes_) {
        // Another format than JPEG: decoded whole, then turned.
        const int orientation = o_.metadonnees.orientation;
        const bool tournee = orientation >= 2 && orientation <= 8;
        raster& stockee = tournee ? brouillon : image;
        stockee.redimensionner(o_.largeur, o_.hauteur);
        decoder_format(o_.format, donnees_, taille_, stockee);
        if (fin_flux) fin_flux();
        if (tournee) orienter(brouillon, image, orientation);
        if (progression_) progression_(1, 1);
        if (lignes_pretes) lignes_pretes(image, image.hauteur());
        return false;
    }
    raster& stockee = droite_ ? image : brouillon;
    stockee.redimensionner(o_.largeur, o_.hauteur);
    // Told every 128 rows: a few per cent of a photo's decoding each.
    const std::int32_t pas = droite_ && lignes_pretes ? 128 : o_.hauteur;
    for (std::int32_t n = lignes_->lues(); n < o_.hauteur;) {
        const std::int32_t voulues = std::min(o_.hauteur, n + pas);
        n = lignes_->lire(stockee, voulues);
        if (n < voulues) throw erreur(message_donnees_incoherentes);
        if (droite_ && lignes_pretes) lignes_pretes(image, n);
    }
    const bool endommage = lignes_->terminer().endommage;
    if (fin_flux) fin_flux();
    if (!droite_) {
        orienter(brouillon, image, o_.metadonnees.orientation);
        if (lignes_pretes) lignes_pretes(image, image.hauteur());
    }
    return endommage;
}

void tailles_preparees(jeu_images& j, std::int32_t largeur_fenetre) {
    const objet_jpeg& o = j.image_jpeg;
    const bool couchee = orientation_couchee(o.metadonnees.orientation);
    j.larg_img = couchee ? o.hauteur : o.largeur;
    j.haut_img = couchee ? o.largeur : o.hauteur;
    j.larg_aff = j.larg_img;
    j.haut_aff = j.haut_img;

    // echelle = min((F - 24) / W, 720 / H), each quotient stored as a
    // double before the comparison. A 0 x 0 picture divides by zero.
    const double q1 = stocker(diviser(static_cast<reel>(largeur_fenetre - 24), static_cast<reel>(j.larg_img)));
    const double q2 = stocker(diviser(720.0L, static_cast<reel>(j.haut_img)));
    j.echelle = q2;
    if (q1 < q2) j.echelle = q1;
    if (j.echelle >= 1) {
        j.echelle = 1.0;
    } else {
        j.larg_aff = static_cast<std::int32_t>(arrondir(static_cast<reel>(j.larg_img) * j.echelle));
        j.haut_aff = static_cast<std::int32_t>(arrondir(static_cast<reel>(j.haut_img) * j.echelle));
    }
}

void preparer_images(jeu_images& j, std::int32_t largeur_fenetre,
                     const rappel_progression& progression) {
    try {
        objet_jpeg& o = j.image_jpeg;
        // W and H are the upright picture's: a quarter turn swaps them.
        const bool couchee = orientation_couchee(o.metadonnees.orientation);
        liberer_autres_tailles(j, couchee ? o.hauteur : o.largeur, couchee ? o.largeur : o.hauteur);
        tailles_preparees(j, largeur_fenetre);

        // Decoding: the full-size picture, then the display copy drawn from
        // it. A turned picture is decoded as stored into a work raster
        // (filled again below from the upright picture), then turned into
        // the full-size picture: no raster beyond those a preparation holds
        // anyway.
        decodage_photo decodage(o, o.donnees.data(), o.donnees.size(), progression);
        j.jpeg_endommage = decodage.finir(j.image, j.travail1);
        j.affichage.redimensionner(j.larg_aff, j.haut_aff);
        reduire_au_plus_proche(j.image, j.affichage);
        j.lignes_aff.assign(static_cast<std::size_t>(std::max(j.haut_aff, 0)), nullptr);

        j.image2_visible = j.echelle != 1;
        j.lignes_img.assign(static_cast<std::size_t>(j.haut_img), nullptr);
        j.travail1 = j.image;
        j.lignes_t1.assign(static_cast<std::size_t>(j.haut_img), nullptr);
        j.travail2 = j.image;
        j.lignes_t2.assign(static_cast<std::size_t>(j.haut_img), nullptr);

        j.fond[0] = j.fond[1] = j.fond[2] = 255;
    } catch (...) {
        vider_jeu(j);
        throw;
    }
}

void tables_lignes(jeu_images& j) {
    try {
        remplir_table(j.affichage, j.haut_aff, j.lignes_aff);
        remplir_table(j.image, j.haut_img, j.lignes_img);
        remplir_table(j.travail1, j.travail1.hauteur(), j.lignes_t1);
        remplir_table(j.travail2, j.travail2.hauteur(), j.lignes_t2);
    } catch (...) {
        vider_jeu(j);
        throw;
    }
}

void afficher_resultat(jeu_images& j, const raster* resultat) {
    if (resultat) {
        j.image2_copie = *resultat;  // an independent copy: later writes into R stay there
        j.image2_separee = true;
    }
    dessiner_dans(j.image2(), j.affichage, j.larg_aff, j.haut_aff);
}

}  // namespace tavrin
