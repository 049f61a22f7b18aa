#include "shell/chaine.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "common/erreur.h"
#include "common/messages.h"
#include "editing/recadrage.h"
#include "frame/cadre.h"
#include "raster/memoire.h"
#include "raster/format_png.h"
#include "raster/formats.h"
#include "raster/jpeg.h"
#include "raster/metadonnees.h"
#include "shell/commandes.h"
#include "shell/enregistrement.h"
#include "straighten/lignes_defaut.h"
#include "straighten/fils_boucles.h"
#include "straighten/geometrie.h"
#include "straighten/methode1.h"
#include "straighten/methode2.h"
#include "straighten/methode3.h"
#include "straighten/passe_lignes.h"
#include "straighten/ordonnanceur_bandes.h"
#include "straighten/passes_rapides.h"

namespace tavrin {


// The crop of the result to a rectangle, made while the result's rows
// stream (see recadrer_rectangle, whose cut it is): output row y is the
// result's row ligne(y), or the background outside the result; output
// column x is its column colonnes[x], or the background where negative.
// ligne(y) never decreases with y.

namespace {

// The pixels of the picture that method 1's last pass may leave (its
// output keeps the picture's pixel wherever its source position falls
// outside), kept so that the picture's own raster can receive the second
// pass's result instead of a third full-size raster. The pass writes
// column j at every row whose source row lies inside, a run of rows
// (its source row is affine in the row), so what it may leave is a band
// of whole rows at the top and at the bottom and, between them, the
// columns it leaves whole at either side: rows [0, haut_garde) and
// [bas_garde, H), and columns [0, gauche) and [droite, W) of the rows
// between. Each column's run is narrowed by a row and a thousandth of a
// pixel at each end, so that a pixel not kept is one the pass certainly
// writes (its position is proven inside by a margin far above any
// rounding).
struct reste_methode1 {
    std::int32_t larg = 0, haut = 0;
    std::int32_t haut_garde = 0, bas_garde = 0, gauche = 0, droite = 0;
    raster dessus, dessous, cote_gauche, cote_droit;

    // Where the pass leaves pixels, for constants k on a larg x haut
    // picture; false when it is not worth it (more than half the picture
    // kept, a column left whole between written ones) or a column's mapping
    // fails.
    bool prevoir(const constantes_horizontales& k, std::int32_t l, std::int32_t h) {
        larg = l;
        haut = h;
        constexpr double marge = 1e-3;
        const double y_min = marge, y_max = static_cast<double>(h) - 1 - marge;
        std::int32_t debut_max = 0, fin_min = h - 1, premiere = -1, derniere = -1;
        bool trou = false;
        for (std::int32_t j = 0; j < l; ++j) {
            double sy, xs;
            try {
                const colonne_horizontale c = colonne_perspective_horizontale(k, j);
                sy = c.sy;
                xs = source_perspective_horizontale(k, c, 0).xs;
            } catch (...) {
                return false;
            }
            // The run of rows i whose source row (i - yc) sy + yc lies
            // within [y_min, y_max], a row narrower at each end.
            double bas_i = -1, haut_i = -2;
            if (xs >= 0 && xs < static_cast<double>(l) - 1 && std::isfinite(sy) && std::isfinite(k.yc)) {
                if (sy > 1e-9 || sy < -1e-9) {
                    const double a = k.yc + (y_min - k.yc) / sy, b = k.yc + (y_max - k.yc) / sy;
                    bas_i = std::ceil(std::min(a, b)) + 1;
                    haut_i = std::floor(std::max(a, b)) - 1;
                } else if (k.yc >= y_min + 1 && k.yc <= y_max - 1) {
                    bas_i = 0;
                    haut_i = h - 1;
                }
            }
            const bool ecrite = bas_i <= haut_i && bas_i <= h - 1 && haut_i >= 0;
            if (!ecrite) {
                if (premiere >= 0) trou = true;  // a column left whole after written ones
                continue;
            }
            if (trou) return false;
            if (premiere < 0) premiere = j;
            derniere = j;
            debut_max = std::max(debut_max, static_cast<std::int32_t>(std::max(bas_i, 0.0)));
            fin_min = std::min(fin_min, static_cast<std::int32_t>(std::min(haut_i, static_cast<double>(h - 1))));
        }
        if (premiere < 0 || debut_max > fin_min) return false;
        haut_garde = debut_max;
        bas_garde = fin_min + 1;
        gauche = premiere;
        droite = derniere + 1;
        const std::uint64_t gardes =
            static_cast<std::uint64_t>(haut_garde + (h - bas_garde)) * static_cast<std::uint64_t>(l) +
            static_cast<std::uint64_t>(gauche + (l - droite)) * static_cast<std::uint64_t>(bas_garde - haut_garde);
        return 2 * gardes <= static_cast<std::uint64_t>(l) * static_cast<std::uint64_t>(h);
    }

    // Room for those pixels.
    void preparer() {
        const std::int32_t milieu = bas_garde - haut_garde;
        dessus.redimensionner(larg, haut_garde);
        dessous.redimensionner(larg, haut - bas_garde);
        cote_gauche.redimensionner(gauche, milieu);
        cote_droit.redimensionner(larg - droite, milieu);
    }

    // Keeps those of the picture's row i (ligne), before anything else is
    // written there.
    void garder(std::int32_t i, const std::uint8_t* ligne) {
        const auto rang = static_cast<std::size_t>(larg) * 4;
        if (i < haut_garde) {
            std::memcpy(dessus.ligne(i), ligne, rang);
        } else if (i >= bas_garde) {
            std::memcpy(dessous.ligne(i - bas_garde), ligne, rang);
        } else {
            if (gauche > 0) std::memcpy(cote_gauche.ligne(i - haut_garde), ligne, static_cast<std::size_t>(gauche) * 4);
            if (droite < larg)
                std::memcpy(cote_droit.ligne(i - haut_garde), ligne + 4 * static_cast<std::size_t>(droite),
                            static_cast<std::size_t>(larg - droite) * 4);
        }
    }

    // Row i as the pass's output starts it: the kept pixels in place (the
    // others are the pass's to write).
    void poser(std::int32_t i, std::uint8_t* ligne) const {
        const auto rang = static_cast<std::size_t>(larg) * 4;
        if (i < haut_garde) {
            std::memcpy(ligne, dessus.ligne(i), rang);
        } else if (i >= bas_garde) {
            std::memcpy(ligne, dessous.ligne(i - bas_garde), rang);
        } else {
            if (gauche > 0) std::memcpy(ligne, cote_gauche.ligne(i - haut_garde), static_cast<std::size_t>(gauche) * 4);
            if (droite < larg)
                std::memcpy(ligne + 4 * static_cast<std::size_t>(droite), cote_droit.ligne(i - haut_garde),
                            static_cast<std::size_t>(larg - droite) * 4);
        }
    }

    // A whole raster holding them, the rest left to the pass.
    void restituer(raster& image, table_lignes& table) const {
        image.redimensionner(larg, haut);
        remplir_table(image, haut, table);
        for (std::int32_t i = 0; i < haut; ++i) poser(i, image.ligne(i));
    }
};

// Method 1's passes around the kept pixels: the second pass, writing into
// the picture's own raster, keeps each row's pixels that the last pass may
// leave before writing the row (garder); the last pass starts each row from
// them (poser), so that it writes every pixel of its rows.
class lignes_reste final : public boucle_en_lignes {
public:
    enum class role { garder, poser };
    lignes_reste(const boucle_en_lignes& b, reste_methode1& r, role q) : b_(b), r_(r), q_(q) {}
    tampon_ptr nouveau_tampon() const override { return b_.nouveau_tampon(); }
    std::int32_t preparer(tampon& t, std::int32_t i, bool lignes_lues, std::uint8_t* ligne) const override {
        return b_.preparer(t, i, lignes_lues, ligne);
    }
    void ecrire(tampon& t, std::int32_t i, std::uint8_t* ligne, statistiques_boucle& s) const override {
        if (q_ == role::garder)
            r_.garder(i, ligne);
        else
            r_.poser(i, ligne);
        b_.ecrire(t, i, ligne, s);
    }
    bool ecrit_tout() const override { return q_ == role::poser; }

private:
    const boucle_en_lignes& b_;
    reste_methode1& r_;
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
    objet_jpeg& o = e_.images.image_jpeg;
    if (!e_.garder_metadonnees) return {};
    // A PNG carries every block in its chunks, written by its encoder; the
    // others carry the profile alone there, the rest written afterwards
    // (enregistrer_flux).
    if (format_sortie_ == format_image::png) return blocs_png(o.metadonnees, larg, haut, o.metadonnees.notes);
    blocs_metadonnees b;
    b.icc = o.metadonnees.icc;
    return b;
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

bool chaine_flux::planifier_coupe(const rectangle_reel& r, coupe_flux& c) const {
    const jeu_images& j = e_.images;
    // The values recadrer_rectangle computes, the same way.
    const reel largeur_reelle = static_cast<reel>(r.x1) - r.x0;
    const reel hauteur_reelle = static_cast<reel>(r.y1) - r.y0;
    c.w = arrondir(largeur_reelle);
    c.h = arrondir(hauteur_reelle);
    c.gx0 = arrondir(r.x0);
    c.gy0 = arrondir(r.y0);
    c.gx1 = arrondir(r.x1);
    c.gy1 = arrondir(r.y1);
    const std::int64_t wa = arrondir(largeur_reelle * j.echelle);
    const std::int64_t ha = arrondir(hauteur_reelle * j.echelle);
    const std::int64_t lc = c.w < 0 ? -c.w : c.w, hc = c.h < 0 ? -c.h : c.h;
    const std::int64_t la = wa < 0 ? -wa : wa, haa = ha < 0 ? -ha : ha;
    const std::int64_t limite = std::numeric_limits<std::int32_t>::max();
    // A cut the usual crop refuses, an empty one, one of a single row (the
    // encoder refuses it) or one larger than the picture (the memory figure
    // counts the picture's pixels) is left to the whole-raster path, which
    // gives its error or makes it.
    const std::int64_t pixels = static_cast<std::int64_t>(j.larg_img) * j.haut_img;
    if (lc < 1 || hc < 2 || lc > limite || hc > limite || la > limite || haa > limite || lc > pixels ||
        hc > pixels || lc * hc > pixels)
        return false;
    const std::uint64_t pixels_aff =
        la > 0 && haa > 0 ? static_cast<std::uint64_t>(la) * static_cast<std::uint64_t>(haa) : 0;
    if (pixels_aff > plafond_pixels ||
        (static_cast<std::uint64_t>(lc * hc) + pixels_aff + static_cast<std::uint64_t>(pixels)) * 4 >
            memoire_disponible())
        return false;
    c.larg = static_cast<std::int32_t>(lc);
    c.haut = static_cast<std::int32_t>(hc);
    const std::int64_t gauche = std::min(c.gx0, c.gx1);
    c.haut_src = std::min(c.gy0, c.gy1);
    const __int128 ls = static_cast<__int128>(std::max(c.gx0, c.gx1)) - gauche;
    c.hs = static_cast<__int128>(std::max(c.gy0, c.gy1)) - c.haut_src;
    c.colonnes.resize(static_cast<std::size_t>(c.larg));
    for (std::int32_t x = 0; x < c.larg; ++x) {
        const __int128 sx = gauche + (2 * static_cast<__int128>(x) + 1) * ls / (2 * static_cast<__int128>(lc));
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

bool chaine_flux::diffuser_recadre(const boucle_en_lignes* lignes, bool recadrer,
                                   const std::function<rectangle_reel()>& rectangle,
                                   const reglages_boucle& reglages, tampon_octets& flux,
                                   std::int32_t& larg_sortie, std::int32_t& haut_sortie) {
    if (!lignes) return false;
    coupe_flux coupe;
    if (recadrer) {
        bool prevue = false;
        try {
            prevue = planifier_coupe(rectangle(), coupe);
        } catch (...) {
            // Raised again where the usual path raises it, after the pass.
        }
        if (!prevue) return false;
    }
    if (!diffuser(*lignes, e_.images.image, reglages, flux, 0, 1, recadrer ? &coupe : nullptr)) return false;
    if (recadrer) {
        tracer_coupe(coupe);
        larg_sortie = coupe.larg;
        haut_sortie = coupe.haut;
    }
    return true;
}

void chaine_flux::tracer_coupe(const coupe_flux& c) {
    e_.journal.ajouter(format_entier(c.w) + " " + format_entier(c.h));
    e_.journal.ajouter(format_entier(c.gx0) + " " + format_entier(c.gy0) + " " + format_entier(c.gx1) + " " +
                       format_entier(c.gy1));
}

bool chaine_flux::redresser_enregistrer(const std::string& nom, const reglages_boucle& reglages,
                                        rectangle_recadrage rectangle) {
    format_sortie_ = format_de_nom(nom);
    jeu_images& j = e_.images;
    const std::int32_t larg = j.larg_img, haut = j.haut_img;
    e_.cadre.trace_en_cours = false;
    e_.cadre.redresse = false;
    commencer_decodage();

    // The geometry needs the sizes alone.
    if (!etapes_cadre([&] { etapes_geometrie_defaut(e_); })) return false;

    const lignes_defaut lignes(j, e_.geo, reglages);
    tampon_octets flux;
    std::int32_t larg_sortie = larg, haut_sortie = haut;
    const bool diffusee = diffuser_recadre(lignes.independante() ? &lignes : nullptr, rectangle != nullptr,
                                           [&] { return rectangle(e_); }, reglages, flux, larg_sortie, haut_sortie);
    if (!diffusee) {
        // The whole-raster loop, failures in the literal order.
        finir_decodage();
        j.travail1 = j.image;
        remplir_table(j.travail1, haut, j.lignes_t1);
        boucle_defaut_rapide(j, e_.geo, reglages);
        if (rectangle) {
            recadrer_tampons(j.travail1, j.lignes_t1, rectangle(e_), flux, larg_sortie, haut_sortie);
        } else {
            encoder_tout(j.travail1, flux);
            j.travail1.vider();
        }
    }

    // Tracing stays blocked, as after "Redresser".
    e_.cadre.redresse = true;
    enregistrer_flux(nom, flux, larg_sortie, haut_sortie);
    return true;
}

void chaine_flux::copie_image(raster& r, table_lignes& t) {
    r = e_.images.image;
    remplir_table(r, e_.images.haut_img, t);
}

void chaine_flux::liberer_raster(raster& r, table_lignes& t) {
    r.vider();
    t.clear();
}

// The first pass of methods 1 and 3 reads the picture as it is decoded and
// writes travail1 a band at a time, each band starting as the picture's own
// rows (travail1 as preparing leaves it). Should it not go so, or fail,
// travail1 becomes the picture's copy and the pass runs whole (false).
bool chaine_flux::premiere_passe(const boucle_en_lignes* lignes, int nb_passes, const reglages_boucle& reglages) {
    jeu_images& j = e_.images;
    if (lignes && remplir(*lignes, j.image, j.travail1, reglages, 0, nb_passes)) return true;
    finir_decodage();
    copie_image(j.travail1, j.lignes_t1);
    return false;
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

// Methods 1 and 3 run their steps and passes only on a closed frame (the
// picture decoded whole otherwise); whatever fails, decoding's errors come
// first.
bool chaine_flux::cadre_ferme_avant_passes(const std::function<void()>& passes) {
    if (e_.cadre.nb_points < 5) {
        finir_decodage();
        return false;
    }
    try {
        passes();
    } catch (...) {
        if (dec_) finir_decodage();
        throw;
    }
    return true;
}

bool chaine_flux::redresser_enregistrer_methode2(const std::string& nom, const reglages_boucle& reglages,
                                                 rectangle_recadrage rectangle) {
    jeu_images& j = e_.images;
    etat_geometrie& g = e_.geo;
    return methode_en_flux(nom, [&](tampon_octets& flux, std::int32_t& larg_sortie, std::int32_t& haut_sortie) {
        bool diffusee = false;
        // The frame alone goes through the three steps (sizes and corners).
        const bool fait = etapes_cadre([&] { etapes_cadre_methode2(e_); });
        if (!fait) return false;
        // travail1 starts as the picture: a band starts as the source's rows.
        // With the crop, to the corners the steps left.
        const auto lignes = lignes_methode2(j, g, reglages);
        diffusee = diffuser_recadre(lignes.get(), rectangle != nullptr, [&] { return rectangle(e_); }, reglages,
                                    flux, larg_sortie, haut_sortie);
        if (!diffusee) {
            finir_decodage();
            copie_image(j.travail1, j.lignes_t1);
            boucle_methode2_rapide(j, g, reglages);
            if (rectangle) {
                recadrer_tampons(j.travail1, j.lignes_t1, rectangle(e_), flux, larg_sortie, haut_sortie);
            } else {
                encoder_tout(j.travail1, flux);
                liberer_raster(j.travail1, j.lignes_t1);
            }
        }
        return true;
    });
}

bool chaine_flux::redresser_enregistrer_methode1(const std::string& nom, const reglages_boucle& reglages) {
    jeu_images& j = e_.images;
    magasin_cadre& cadre = e_.cadre;
    etat_geometrie& g = e_.geo;
    journal_trace& journal = e_.journal;
    const std::int32_t larg = j.larg_img, haut = j.haut_img;
    return methode_en_flux(nom, [&](tampon_octets& flux, std::int32_t&, std::int32_t&) {
        return cadre_ferme_avant_passes([&] {
            bool diffusee = false;
            lister_points(cadre, journal);
            trouver_axes(cadre, g, journal);
            j.travail1.redimensionner(larg, haut);
            remplir_table(j.travail1, haut, j.lignes_t1);
            rotation_inclinaison(cadre, j, g, journal, reglages, [&](const boucle_en_lignes* lignes) {
                return premiere_passe(lignes, nb_passes_methode1, reglages);
            });
            finir_decodage();
            // The second pass writes travail2 a band at a time the same
            // way (it starts as the picture's copy). Where the last
            // pass's constants allow it, the picture is read no more but
            // for the pixels the last pass may leave: those are kept and
            // travail2 is the picture's own raster, each row starting as
            // itself (no third full-size raster).
            reste_methode1 reste;
            bool avec_reste = false, reste_incomplet = false;
            auto verticale = [&](const boucle_en_lignes* lignes) {
                constantes_horizontales k3;
                if (lignes && constantes_derniere_passe(cadre, g, k3) && reste.prevoir(k3, larg, haut)) {
                    reste.preparer();
                    j.travail2 = std::move(j.image);
                    j.image.vider();
                    j.lignes_img.clear();
                    remplir_table(j.travail2, haut, j.lignes_t2);
                    avec_reste = true;
                    const lignes_reste gardant(*lignes, reste, lignes_reste::role::garder);
                    if (remplir(gardant, j.travail2, j.travail2, reglages, 1, nb_passes_methode1)) return true;
                    // A row failed: the whole pass, run next, raises its
                    // error in its order and the method stops there (the
                    // rows not reached were not kept, so nothing may go
                    // on from them).
                    reste_incomplet = true;
                    return false;
                }
                j.travail2.redimensionner(larg, haut);
                remplir_table(j.travail2, haut, j.lignes_t2);
                if (lignes && remplir(*lignes, j.image, j.travail2, reglages, 1, nb_passes_methode1)) return true;
                copie_image(j.travail2, j.lignes_t2);
                return false;
            };
            // The last pass writes the picture itself (kind 2): a band
            // starts as the picture's row (or as the kept pixels).
            // travail1 was last read by the pass before.
            auto derniere = [&](const boucle_en_lignes* lignes) {
                liberer_raster(j.travail1, j.lignes_t1);
                if (reste_incomplet) throw erreur(messages::indice_ligne);
                if (avec_reste) {
                    if (lignes) {
                        const lignes_reste avec(*lignes, reste, lignes_reste::role::poser);
                        diffusee = diffuser(avec, j.travail2, reglages, flux, 2, nb_passes_methode1);
                    }
                    // Else the whole pass writes a raster of the kept
                    // pixels, every other pixel being the pass's.
                    if (!diffusee) reste.restituer(j.image, j.lignes_img);
                    return diffusee;
                }
                diffusee = lignes && diffuser(*lignes, j.image, reglages, flux, 2, nb_passes_methode1);
                return diffusee;
            };
            correction_perspective(cadre, j, g, journal, reglages, verticale, derniere);
            liberer_raster(j.travail2, j.lignes_t2);
            if (!diffusee) encoder_tout(j.image, flux);
        });
    });
}

bool chaine_flux::redresser_enregistrer_methode3(const std::string& nom, const reglages_boucle& reglages) {
    jeu_images& j = e_.images;
    magasin_cadre& cadre = e_.cadre;
    etat_geometrie& g = e_.geo;
    journal_trace& journal = e_.journal;
    const std::int32_t larg = j.larg_img, haut = j.haut_img;
    return methode_en_flux(nom, [&](tampon_octets& flux, std::int32_t&, std::int32_t&) {
        return cadre_ferme_avant_passes([&] {
            bool diffusee = false;
            lister_points(cadre, journal);
            trouver_axes(cadre, g, journal);
            rotation_horizon_points(cadre, larg, haut, g, journal);
            // No display copy here: the figure has nowhere to go, as the
            // window redraws its display copy over it once the method
            // succeeds.
            trapeze_reference(j, g, journal);
            // travail1 and travail2 go once pass 4 has read them: passes
            // 1 and 2 leave the pixels the later passes will not use,
            // known from the corners alone.
            colonnes_ignorees inutiles1_, inutiles2_;
            const bool avec_inutiles = colonnes_inutiles_methode3(cadre, g, larg, haut, inutiles1_, inutiles2_);
            const colonnes_ignorees* inutiles1 = avec_inutiles ? &inutiles1_ : nullptr;
            const colonnes_ignorees* inutiles2 = avec_inutiles ? &inutiles2_ : nullptr;
            j.travail1.redimensionner(larg, haut);
            remplir_table(j.travail1, haut, j.lignes_t1);
            if (!premiere_passe(lignes_rotation_horizon(j, g, reglages, inutiles1).get(), nb_passes_methode3, reglages))
                passe_rotation_horizon_rapide(j, g, reglages, inutiles1);
            finir_decodage();
            // The picture is not read again: it becomes travail2, which
            // starts as its copy.
            j.travail2 = std::move(j.image);
            j.image.vider();
            j.lignes_img.clear();
            remplir_table(j.travail2, haut, j.lignes_t2);
            passe_perspective_rapide(j, g, reglages, inutiles2);
            perspective_coins(cadre, g, journal);
            const aspect_points a = facteur_aspect_points(cadre, journal);
            passe_aspect_rapide(j, a, reglages);
            aspect_coins(cadre, a, journal);
            angle_cadre_points(cadre, g);
            // The last pass writes travail2, which holds the second
            // pass's result where it writes nothing.
            if (const auto lignes = lignes_rotation_cadre(j, g, reglages))
                diffusee = diffuser(*lignes, j.travail2, reglages, flux, 3, nb_passes_methode3);
            if (!diffusee) {
                passe_rotation_cadre_rapide(j, g, reglages);
                encoder_tout(j.travail2, flux);
            }
            liberer_raster(j.travail1, j.lignes_t1);
            liberer_raster(j.travail2, j.lignes_t2);
        });
    });
}

void chaine_flux::enregistrer_flux(const std::string& nom, tampon_octets& flux, std::int32_t larg,
                                   std::int32_t haut) {
    objet_jpeg& o = e_.images.image_jpeg;
    // The stream is written upright: it must never be turned again.
    o.metadonnees.orientation = 1;
    o.largeur = larg;
    o.hauteur = haut;
    o.gris = false;
    const metadonnees_photo& m = o.metadonnees;
    // A PNG's blocks went in with its encoder (blocs_encodeur).
    if (e_.garder_metadonnees && format_sortie_ != format_image::png &&
        !(m.exif.empty() && m.xmp.empty() && m.iptc.empty() && m.commentaire.empty())) {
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

bool chaine_flux::redresser_enregistrer_proportions(const std::string& nom, const demande_proportions& demande,
                                                     const reglages_boucle& reglages) {
    format_sortie_ = format_de_nom(nom);
    jeu_images& j = e_.images;
    e_.cadre.trace_en_cours = false;
    e_.cadre.redresse = false;
    commencer_decodage();
    // The plan needs the sizes and the file's metadata alone.
    plan_proportions plan;
    if (!etapes_cadre([&] { plan = plan_methode4(e_, demande); })) return false;
    tampon_octets flux;
    std::int32_t larg = plan.larg, haut = plan.haut;
    // The result's rows, every pixel of them, straight into the encoder as
    // the picture is decoded; a result the encoder would refuse (fewer than
    // two rows) or an empty one goes the whole-raster way, which gives its
    // error.
    bool diffusee = false;
    if (!passes_litterales(reglages) && plan.larg >= 1 && plan.haut >= 2) {
        const lignes_proportions lignes(j, plan);
        diffusee = diffuser(lignes, j.image, reglages, flux, 0, 1, nullptr, plan.larg, plan.haut);
    }
    if (!diffusee) {
        finir_decodage();
        // The result: the rectangle alone in a picture of its own, or the
        // whole picture with the source's pixels where the pass writes
        // nothing.
        raster resultat;
        if (demande.recadrer) {
            verifier_rectangle_seul(e_, plan);
            resultat.redimensionner(plan.larg, plan.haut);
        } else {
            resultat = j.image;
        }
        // The rectangle alone was checked (verifier_rectangle_seul); the
        // whole picture is never empty.
        passe_proportions_rapide(j, plan, resultat, reglages);
        j.image.vider();
        j.lignes_img.clear();
        encoder_tout(resultat, flux);
        larg = resultat.largeur();
        haut = resultat.hauteur();
    }
    e_.geo.rectangle_seul = demande.recadrer;
    e_.cadre.redresse = true;
    enregistrer_flux(nom, flux, larg, haut);
    return true;
}

}  // namespace tavrin
