#include "shell/chaine.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/erreur.h"
#include "common/messages.h"
#include "editing/recadrage.h"
#include "raster/memoire.h"
#include "raster/formats.h"
#include "raster/jpeg.h"
#include "raster/metadonnees.h"
#include "shell/commandes.h"
#include "shell/enregistrement.h"
#include "straighten/fils_boucles.h"
#include "straighten/lignes_passe.h"
#include "straighten/plan.h"
#include "straighten/ordonnanceur_bandes.h"
#include "straighten/passes_rapides.h"

namespace tavrin {

namespace {

// A pass's rows around the pixels a later pass leaves (zones_laissees): the
// pass writing into the raster that held them keeps each row's before
// writing it (garder); the pass that leaves them starts each row from them
// (poser), so that it writes every pixel of its rows.
class lignes_laissees final : public boucle_en_lignes {
public:
    enum class role { garder, poser };
    lignes_laissees(const boucle_en_lignes& b, pixels_laisses& l, role q) : b_(b), l_(l), q_(q) {}
    tampon_ptr nouveau_tampon() const override { return b_.nouveau_tampon(); }
    std::int32_t preparer(tampon& t, std::int32_t i, bool lignes_lues, std::uint8_t* ligne) const override {
        return b_.preparer(t, i, lignes_lues, ligne);
    }
    void ecrire(tampon& t, std::int32_t i, std::uint8_t* ligne, statistiques_boucle& s) const override {
        if (q_ == role::garder)
            l_.garder(i, ligne);
        else
            l_.poser(i, ligne);
        b_.ecrire(t, i, ligne, s);
    }
    bool ecrit_tout() const override { return q_ == role::poser; }

private:
    const boucle_en_lignes& b_;
    pixels_laisses& l_;
    role q_;
};

}  // namespace

chaine_flux::chaine_flux(etat_tavrin& e, systeme_fichiers& sys) : e_(e), sys_(sys) {}
chaine_flux::~chaine_flux() = default;

bool chaine_flux::charger(const std::string& nom, std::uint64_t octets_par_pixel) {
    e_.nom_fichier = nom;
    fichier_ = charger_fichier_flux(e_.images, nom, sys_, octets_par_pixel);
    const objet_jpeg& o = e_.images.image_jpeg;
    if (o.largeur <= 0 || o.hauteur <= 0) return false;
    tailles_preparees(e_.images);
    // The display copy's row table needs two rows: the usual path refuses
    // the picture there.
    return e_.images.larg_aff >= 1 && e_.images.haut_aff >= 2;
}

void chaine_flux::commencer_decodage() {
    // Decoded whole already (decoder_tout, for a frame found in the picture).
    if (decodee_) return;
    jeu_images& j = e_.images;
    objet_jpeg& o = j.image_jpeg;
    j.jpeg_endommage = false;
    j.fond[0] = j.fond[1] = j.fond[2] = 255;
    dec_ = std::make_unique<decodage_photo>(o, fichier_.donnees(), fichier_.taille());
    notes_decodage_ = dec_->profil_refuse() ? 1 : 0;
    // Metadata were read at load: what the decoder has gone past (all of a
    // progressive stream) is not needed any more.
    fichier_.rendre_debut(dec_->consommes());
    // A turned picture is decoded as stored, then turned: two full rasters
    // for a moment.
    if (!dec_->droite()) {
        raster stockee;
        std::unique_ptr<decodage_photo> dec = std::move(dec_);
        j.jpeg_endommage = dec->finir(j.image, stockee, [&] { fichier_.liberer(); });
        decodee_ = true;
    } else {
        j.image.redimensionner(j.larg_img, j.haut_img);
    }
    remplir_table(j.image, j.haut_img, j.lignes_img);
}

void chaine_flux::finir_decodage() {
    jeu_images& j = e_.images;
    if (dec_) {
        // A decoder that failed is not asked again.
        std::unique_ptr<decodage_photo> dec = std::move(dec_);
        raster inutilise;  // an upright photo's rows go straight into the picture
        j.jpeg_endommage = dec->finir(j.image, inutilise, [&] { fichier_.liberer(); });
    }
    decodee_ = true;
}

blocs_metadonnees chaine_flux::blocs_encodeur(std::int32_t larg, std::int32_t haut) {
    return tavrin::blocs_encodeur(format_sortie_, e_.images.image_jpeg.metadonnees, larg, haut,
                                  e_.garder_metadonnees);
}

void chaine_flux::encoder_tout(const raster& r, tampon_octets& flux) {
    const objet_jpeg& o = e_.images.image_jpeg;
    const auto enc = creer_encodeur(format_sortie_, r.largeur(), r.hauteur(), o.progressif, flux,
                                    blocs_encodeur(r.largeur(), r.hauteur()));
    encoder_lignes(*enc, r, 0, r.hauteur());
    enc->finir();
}

bool chaine_flux::bandes(const boucle_en_lignes& boucle, const raster& base, raster* cible, encodeur_image* enc,
                         const reglages_boucle& reglages, int passe, int nb_passes, const coupe_flux* coupe,
                         std::int32_t larg_sortie, std::int32_t haut_sortie) {
    jeu_images& j = e_.images;
    const std::int32_t larg = larg_sortie > 0 ? larg_sortie : j.larg_img;
    const std::int32_t haut = haut_sortie > 0 ? haut_sortie : j.haut_img;
    const std::int32_t nb_bandes = (haut + lignes_bande - 1) / lignes_bande;
    const int fils = fils_a_lancer(reglages, static_cast<std::int64_t>(larg) * haut, nb_bandes);
    // A picture already decoded (turned, or a later pass) has no decoder
    // left.
    const bool decode_ici = dec_ != nullptr;
    ordonnanceur_bandes c(j, base, cible, reglages, boucle, dec_ ? &dec_->lignes() : nullptr, enc, fils, passe,
                          nb_passes, larg, haut, coupe);
    c.rendre_source = [&](std::size_t n) { fichier_.rendre_debut(n); };
    c.liberer_source = [&] {
        dec_.reset();
        fichier_.liberer();
    };
    statistiques_boucle bilan;
    bilan.fils = en_parallele(fils, [&](int f) { c.travailler(f); });
    for (const statistiques_boucle& s : c.stats) {
        bilan.rapides += s.rapides;
        bilan.hors += s.hors;
        bilan.positions_litterales += s.positions_litterales;
        bilan.arrondis_litteraux += s.arrondis_litteraux;
        bilan.reprises_doubles += s.reprises_doubles;
    }
    bilan.lignes_independantes = true;
    if (reglages.statistiques) *reglages.statistiques = bilan;
    if (c.echec && c.echec_decodage) dec_.reset();  // a decoder that failed is not asked again
    if (!dec_ && !(c.echec && c.echec_decodage)) {
        decodee_ = true;
        if (decode_ici) j.jpeg_endommage = c.bilan.endommage;
    }
    if (c.echec) {
        if (c.echec_bande) return false;
        std::rethrow_exception(c.echec);
    }
    annoncer_progression(reglages, (passe + 1) * haut, nb_passes * haut);
    return true;
}

bool chaine_flux::diffuser(const boucle_en_lignes& boucle, const raster& base, const reglages_boucle& reglages,
                           tampon_octets& flux, int passe, int nb_passes, const coupe_flux* coupe,
                           std::int32_t larg_sortie, std::int32_t haut_sortie) {
    const jeu_images& j = e_.images;
    const objet_jpeg& o = j.image_jpeg;
    tampon_octets sortie;
    const std::int32_t larg = larg_sortie > 0 ? larg_sortie : j.larg_img;
    const std::int32_t haut = haut_sortie > 0 ? haut_sortie : j.haut_img;
    const std::int32_t larg_enc = coupe ? coupe->larg : larg, haut_enc = coupe ? coupe->haut : haut;
    auto enc = creer_encodeur(format_sortie_, larg_enc, haut_enc, o.progressif, sortie,
                              blocs_encodeur(larg_enc, haut_enc));
    if (!bandes(boucle, base, nullptr, enc.get(), reglages, passe, nb_passes, coupe, larg_sortie, haut_sortie))
        return false;
    enc->finir();
    enc.reset();
    flux = std::move(sortie);
    return true;
}

bool chaine_flux::planifier_coupe(const rectangle_reel& r, coupe_flux& c, mesure_coupe& m) const {
    const jeu_images& j = e_.images;
    m = mesurer_coupe(r, j.echelle);
    // A cut the usual crop refuses, an empty one, one of a single row (the
    // encoder refuses it) or one larger than the picture (the memory figure
    // counts the picture's pixels) is left to the whole-raster path, which
    // gives its error or makes it.
    const std::int64_t pixels = static_cast<std::int64_t>(j.larg_img) * j.haut_img;
    if (m.larg < 1 || m.haut < 2 || !m.dans_limites() || m.larg > pixels || m.haut > pixels ||
        m.larg * m.haut > pixels)
        return false;
    if ((m.pixels() + m.pixels_aff() + static_cast<std::uint64_t>(pixels)) * 4 > memoire_disponible()) return false;
    c.larg = static_cast<std::int32_t>(m.larg);
    c.haut = static_cast<std::int32_t>(m.haut);
    c.ligne = [m](std::int32_t y) { return static_cast<std::int64_t>(m.ligne(y)); };
    c.colonnes.resize(static_cast<std::size_t>(c.larg));
    for (std::int32_t x = 0; x < c.larg; ++x) {
        const __int128 sx = m.colonne(x);
        c.colonnes[static_cast<std::size_t>(x)] = sx >= 0 && sx < j.larg_img ? static_cast<std::int32_t>(sx) : -1;
    }
    return true;
}

void chaine_flux::recadrer_tampons(raster& resultat, table_lignes& table, const rectangle_reel& r,
                                   tampon_octets& flux, std::int32_t& larg, std::int32_t& haut) {
    jeu_images& j = e_.images;
    // The picture is not read again: its memory goes before the crop asks
    // for the cut's.
    j.image.vider();
    j.lignes_img.clear();
    // As after afficher_resultat: Image2 shows a copy of the result, which
    // the crop cuts.
    j.image2_copie = std::move(resultat);
    resultat.vider();
    table.clear();
    j.image2_separee = true;
    recadrer_rectangle(j, e_.journal, r);
    j.travail1.vider();
    j.lignes_t1.clear();
    j.affichage.vider();
    verifier_taille_resultat(j.image2_copie.largeur(), j.image2_copie.hauteur());
    encoder_tout(j.image2_copie, flux);
    larg = j.image2_copie.largeur();
    haut = j.image2_copie.hauteur();
    j.image2_copie.vider();
}

bool chaine_flux::etapes_cadre(const std::function<void()>& etapes) {
    std::exception_ptr erreur_etapes;
    const bool ferme = e_.cadre.nb_points >= 5;
    if (ferme) {
        try {
            etapes();
        } catch (...) {
            erreur_etapes = std::current_exception();
        }
    }
    if (ferme && !erreur_etapes) return true;
    finir_decodage();
    if (erreur_etapes) std::rethrow_exception(erreur_etapes);
    return false;
}

bool chaine_flux::diffuser_recadre(const boucle_en_lignes& lignes, const raster& base, int passe, int nb_passes,
                                   const std::function<rectangle_reel()>& rectangle, const reglages_boucle& reglages,
                                   tampon_octets& flux, std::int32_t& larg_sortie, std::int32_t& haut_sortie) {
    const std::int32_t larg_passe = larg_sortie, haut_passe = haut_sortie;
    coupe_flux coupe;
    mesure_coupe mesure;
    if (rectangle) {
        bool prevue = false;
        try {
            prevue = planifier_coupe(rectangle(), coupe, mesure);
        } catch (...) {
            // Raised again where the usual path raises it, after the pass.
        }
        if (!prevue) return false;
    }
    if (!diffuser(lignes, base, reglages, flux, passe, nb_passes, rectangle ? &coupe : nullptr, larg_passe,
                  haut_passe))
        return false;
    if (rectangle) {
        mesure.tracer(e_.journal);
        larg_sortie = coupe.larg;
        haut_sortie = coupe.haut;
    }
    return true;
}

// Runs a plan's passes on this chain. A pass whose target starts as the
// picture reads the picture as it is decoded when it goes by rows; a work
// raster starting as the picture takes the picture's own raster once
// nothing later needs the picture, or needs only the pixels the last pass
// leaves in it, which are then kept alone; a work raster goes once no later
// pass reads or writes it; the last pass streams into the encoder, cut to
// the crop's rectangle as it goes when one is asked. What cannot go so runs
// on whole rasters, which gives its failures in the literal order.
class chaine_flux::conducteur final : public conducteur_passes {
public:
    conducteur(chaine_flux& c, std::span<const trajet_passe> trajets, const reglages_boucle& reglages,
               rectangle_recadrage rectangle, tampon_octets& flux)
        : c_(c), j_(c.e_.images), trajets_(trajets), reglages_(reglages), rectangle_(rectangle), flux_(flux),
          larg_(j_.larg_img), haut_(j_.haut_img) {}

    void preparer_rasters() override {}
    bool rasters_ephemeres() const override { return true; }

    void passe(const passe_plan& p) override {
        if (p.rang + 1 == static_cast<int>(trajets_.size()))
            derniere(p);
        else
            intermediaire(p);
    }

    // Once the steps are done: the result, unless the last pass streamed
    // it, into flux (cut to the crop's rectangle when asked), every raster
    // let go; the output's size.
    void finir(std::int32_t& larg, std::int32_t& haut) {
        larg = larg_;
        haut = haut_;
        if (!diffusee_) {
            for (raster_plan k : tous)
                if (k != resultat_) liberer_raster(r(k), t(k));
            if (rectangle_) {
                c_.recadrer_tampons(r(resultat_), t(resultat_), rectangle_(c_.e_), flux_, larg, haut);
            } else {
                c_.encoder_tout(r(resultat_), flux_);
            }
        }
        for (raster_plan k : tous) liberer_raster(r(k), t(k));
    }

private:
    static constexpr raster_plan tous[] = {raster_plan::image, raster_plan::travail1, raster_plan::travail2,
                                           raster_plan::propre};
    raster& r(raster_plan k) { return k == raster_plan::propre ? propre_ : raster_du_plan(j_, k); }
    table_lignes& t(raster_plan k) { return k == raster_plan::propre ? table_propre_ : table_du_plan(j_, k); }
    int nb() const { return static_cast<int>(trajets_.size()); }

    // A pass before pass m writes raster k.
    bool ecrite_avant(raster_plan k, int m) const {
        for (int n = 0; n < m; ++n)
            if (trajets_[static_cast<std::size_t>(n)].cible == k) return true;
        return false;
    }

    // The passes after pass k need the picture's pixels: one reads it, or
    // its target holds them where it writes nothing (the picture itself,
    // or a work raster no pass has written, which starts as the picture).
    // With sauf_derniere, the last pass's target being the picture does
    // not count.
    bool image_utile_apres(int k, bool sauf_derniere) const {
        for (int m = k + 1; m < nb(); ++m) {
            const trajet_passe& q = trajets_[static_cast<std::size_t>(m)];
            if (q.source == raster_plan::image) return true;
            if (q.cible == raster_plan::image && !(sauf_derniere && m == nb() - 1)) return true;
            if (q.cible != raster_plan::image && !ecrite_avant(q.cible, m)) return true;
        }
        return false;
    }

    // Raster x is read or written after pass k.
    bool raster_utile_apres(raster_plan x, int k) const {
        for (int m = k + 1; m < nb(); ++m) {
            const trajet_passe& q = trajets_[static_cast<std::size_t>(m)];
            if (q.source == x || q.cible == x) return true;
        }
        return false;
    }

    // Work raster k becomes the picture's own raster.
    void prendre_image(raster_plan k) {
        r(k) = std::move(j_.image);
        j_.image.vider();
        j_.lignes_img.clear();
        remplir_table(r(k), haut_, t(k));
    }

    void intermediaire(const passe_plan& p) {
        const auto lignes = p.lignes ? p.lignes() : nullptr;
        raster& cible = r(p.cible);
        table_lignes& table = t(p.cible);
        zones_laissees z;
        if (ecrite_avant(p.cible, p.rang) || p.cible == raster_plan::image) {
            // The target holds an earlier pass's result.
            c_.finir_decodage();
            p.entiere(cible);
        } else if (p.source != raster_plan::image && !image_utile_apres(p.rang, false)) {
            // The picture is not read again: the target, which starts as
            // the picture, takes its raster.
            c_.finir_decodage();
            prendre_image(p.cible);
            if (!(lignes && c_.remplir(*lignes, cible, cible, reglages_, p.rang, p.nb_passes))) {
                // A row failed with some written: the whole pass, run
                // next, gives its failure in its order, and nothing may go
                // on from those rows.
                incomplete_ = lignes != nullptr;
                p.entiere(cible);
            }
        } else if (p.source != raster_plan::image && lignes && p.laissees_derniere &&
                   !image_utile_apres(p.rang, true) && p.laissees_derniere(z)) {
            // The picture is needed only where the last pass leaves its
            // target: those pixels are kept, and the target takes the
            // picture's raster (no further full-size raster).
            c_.finir_decodage();
            laissees_.emplace(z);
            prendre_image(p.cible);
            const lignes_laissees gardant(*lignes, *laissees_, lignes_laissees::role::garder);
            if (!c_.remplir(gardant, cible, cible, reglages_, p.rang, p.nb_passes)) {
                incomplete_ = true;
                p.entiere(cible);
            }
        } else {
            // A band of the target starts as the picture's rows, read as
            // it is decoded.
            cible.redimensionner(larg_, haut_);
            remplir_table(cible, haut_, table);
            if (!(lignes && c_.remplir(*lignes, j_.image, cible, reglages_, p.rang, p.nb_passes))) {
                c_.finir_decodage();
                c_.copie_image(cible, table);
                p.entiere(cible);
            }
        }
        c_.finir_decodage();
        for (raster_plan k : {raster_plan::travail1, raster_plan::travail2})
            if (k != p.cible && !raster_utile_apres(k, p.rang)) liberer_raster(r(k), t(k));
    }

    void derniere(const passe_plan& p) {
        const auto lignes = p.lignes ? p.lignes() : nullptr;
        if (incomplete_) throw erreur(messages::indice_ligne);
        const bool cible_ecrite = ecrite_avant(p.cible, p.rang);
        resultat_ = p.cible;
        if (lignes) {
            if (laissees_) {
                // Each row starts as the kept pixels, the pass writing
                // every other one.
                const lignes_laissees posant(*lignes, *laissees_, lignes_laissees::role::poser);
                diffusee_ = c_.diffuser(posant, r(p.source), reglages_, flux_, p.rang, p.nb_passes);
            } else {
                // A band starts as the target's rows: the picture's where
                // no pass wrote the target.
                const raster& base = (cible_ecrite || p.cible == raster_plan::image) && p.cible != raster_plan::propre
                                         ? r(p.cible)
                                         : j_.image;
                std::function<rectangle_reel()> rectangle;
                if (rectangle_) rectangle = [this] { return rectangle_(c_.e_); };
                if (p.larg > 0 && p.haut > 0) {
                    larg_ = p.larg;
                    haut_ = p.haut;
                }
                diffusee_ = c_.diffuser_recadre(*lignes, base, p.rang, p.nb_passes, rectangle, reglages_, flux_,
                                                larg_, haut_);
            }
        }
        if (diffusee_) return;
        c_.finir_decodage();
        if (laissees_) {
            laissees_->restituer(r(p.cible), t(p.cible));
        } else if (p.cible == raster_plan::propre) {
            verifier_rectangle_seul(c_.e_, p.larg, p.haut);
            propre_.redimensionner(p.larg, p.haut);
        } else if (!cible_ecrite && p.cible != raster_plan::image) {
            c_.copie_image(r(p.cible), t(p.cible));
        }
        p.entiere(r(p.cible));
        larg_ = r(p.cible).largeur();
        haut_ = r(p.cible).hauteur();
    }

    chaine_flux& c_;
    jeu_images& j_;
    std::span<const trajet_passe> trajets_;
    const reglages_boucle& reglages_;
    rectangle_recadrage rectangle_;
    tampon_octets& flux_;
    std::int32_t larg_, haut_;
    raster propre_;
    table_lignes table_propre_;
    std::optional<pixels_laisses> laissees_;
    bool incomplete_ = false;
    bool diffusee_ = false;
    raster_plan resultat_ = raster_plan::image;
};

bool chaine_flux::redresser_enregistrer_plan(const std::string& nom, const plan_methode& plan,
                                             const reglages_boucle& reglages, rectangle_recadrage rectangle,
                                             const demande_proportions& proportions) {
    return methode_en_flux(nom, [&](tampon_octets& flux, std::int32_t& larg, std::int32_t& haut) {
        if (e_.cadre.nb_points < 5) {
            finir_decodage();
            return false;
        }
        conducteur d(*this, plan.trajets, reglages, rectangle, flux);
        try {
            plan.etapes({e_.cadre, e_.images, e_.geo, e_.journal, reglages, proportions}, d);
            d.finir(larg, haut);
        } catch (...) {
            // Decoding's errors come first, as on the usual path.
            if (dec_) finir_decodage();
            throw;
        }
        return true;
    });
}

void chaine_flux::copie_image(raster& r, table_lignes& t) {
    r = e_.images.image;
    remplir_table(r, e_.images.haut_img, t);
}

void chaine_flux::liberer_raster(raster& r, table_lignes& t) {
    r.vider();
    t.clear();
}

// The run of a method on the streamed chain: tracing blocked, decoding
// started, then corps, which fills flux with the encoded result and gives
// its size (the picture's unless it changes them); false when the frame is
// not closed. The stream is then saved, tracing staying blocked as after the
// window's command.
bool chaine_flux::methode_en_flux(
    const std::string& nom, const std::function<bool(tampon_octets&, std::int32_t&, std::int32_t&)>& corps) {
    format_sortie_ = format_de_nom(nom);
    magasin_cadre& cadre = e_.cadre;
    cadre.trace_en_cours = false;
    cadre.redresse = false;
    commencer_decodage();
    tampon_octets flux;
    std::int32_t larg_sortie = e_.images.larg_img, haut_sortie = e_.images.haut_img;
    if (!corps(flux, larg_sortie, haut_sortie)) return false;
    cadre.redresse = true;
    cadre.trace_en_cours = false;
    enregistrer_flux(nom, flux, larg_sortie, haut_sortie);
    return true;
}

void chaine_flux::enregistrer_flux(const std::string& nom, tampon_octets& flux, std::int32_t larg,
                                   std::int32_t haut) {
    objet_jpeg& o = e_.images.image_jpeg;
    decrire_enregistrement(o, larg, haut, format_sortie_);
    const metadonnees_photo& m = o.metadonnees;
    if (metadonnees_apres_encodage(format_sortie_, m, e_.garder_metadonnees)) {
        // exiv2 works on a stream of its own.
        std::vector<std::uint8_t> octets(flux.donnees(), flux.donnees() + flux.taille());
        flux.liberer();
        octets = ecrire_metadonnees(std::move(octets), m, larg, haut, o.metadonnees.notes);
        ecrire_fichier(nom, octets, sys_);
    } else {
        ecrire_fichier(nom, std::span<const std::uint8_t>(flux.donnees(), flux.taille()), sys_);
    }
}

void chaine_flux::decoder_tout(const std::function<void(const raster&, std::int32_t)>& lignes_pretes) {
    jeu_images& j = e_.images;
    objet_jpeg& o = j.image_jpeg;
    j.jpeg_endommage = false;
    j.fond[0] = j.fond[1] = j.fond[2] = 255;
    {
        decodage_photo dec(o, fichier_.donnees(), fichier_.taille());
        notes_decodage_ = dec.profil_refuse() ? 1 : 0;
        raster stockee;
        // Told of the rows, the file's bytes the decoder has gone past are
        // given back as it goes.
        std::function<void(const raster&, std::int32_t)> suivi;
        if (lignes_pretes)
            suivi = [&](const raster& image, std::int32_t n) {
                if (!fichier_.vide()) fichier_.rendre_debut(dec.consommes());
                lignes_pretes(image, n);
            };
        j.jpeg_endommage = dec.finir(j.image, stockee, [&] { fichier_.liberer(); }, suivi);
    }
    remplir_table(j.image, j.haut_img, j.lignes_img);
    decodee_ = true;
}

}  // namespace tavrin
