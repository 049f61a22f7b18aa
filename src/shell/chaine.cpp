#include "shell/chaine.h"

#include <algorithm>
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
#include "frame/cadre.h"
#include "raster/jpeg.h"
#include "raster/metadonnees.h"
#include "raster/orientation.h"
#include "shell/commandes.h"
#include "shell/enregistrement.h"
#include "straighten/boucle_lignes.h"
#include "straighten/executeur.h"

namespace tavrin {

namespace {

// Rows of a band: one row of 4:2:0 blocks, the encoder's natural step.
constexpr std::int32_t lignes_bande = 16;
// Rows the decoder gives at a time before its holder looks for more urgent
// work.
constexpr std::int32_t lignes_decodage = 32;

// Hands the rows [debut, debut + n) of r to the encoder.
void encoder_lignes(encodeur_lignes& enc, const raster& r, std::int32_t debut, std::int32_t n) {
    const std::uint8_t* lignes[lignes_bande];
    for (std::int32_t k = 0; k < n; k += lignes_bande) {
        const std::int32_t m = std::min(lignes_bande, n - k);
        for (std::int32_t q = 0; q < m; ++q) lignes[q] = r.ligne(debut + k + q);
        enc.ecrire(lignes, m);
    }
}

}  // namespace

// The work the threads share: decoding, warping bands, encoding bands.
struct chaine_defaut::chantier {
    chantier(jeu_images& images, const etat_geometrie& g, const reglages_boucle& r, const boucle_lignes& b,
             decodeur_lignes* d, encodeur_lignes& e, int fils)
        : j(images), geo(g), reglages(r), boucle(b), dec(d), enc(e), larg(images.larg_img), haut(images.haut_img),
          nb_bandes((haut + lignes_bande - 1) / lignes_bande), places(std::min(nb_bandes, 2 * fils + 2)),
          finies(static_cast<std::size_t>(nb_bandes), 0) {
        anneau.redimensionner(larg, places * lignes_bande);
        decodees = dec ? dec->lues() : haut;
        tout_decode_ = decodees >= haut;
    }

    jeu_images& j;
    const etat_geometrie& geo;
    const reglages_boucle& reglages;
    const boucle_lignes& boucle;
    decodeur_lignes* dec;  // none when the picture was decoded beforehand
    encodeur_lignes& enc;
    const std::int32_t larg, haut, nb_bandes, places;
    raster anneau;  // places bands of rows; band k in place k % places

    std::mutex m;
    std::condition_variable cv;
    std::int32_t decodees = 0;          // source rows decoded
    bool decodeur_pris = false;
    std::int32_t prochaine = 0;         // next band to warp
    std::vector<std::uint8_t> finies;   // bands warped, not yet encoded
    std::int32_t encodees = 0;          // bands encoded
    bool encodeur_pris = false;
    bool arret = false;
    bool echec_decodage = false;
    std::exception_ptr echec;
    bilan_decodage bilan;
    std::function<void()> liberer_source;  // called once every row is decoded
    std::function<void(std::size_t)> rendre_source;  // the stream's bytes the decoder went past
    std::atomic<std::int32_t> faites{0};
    // Every source row is there: bands need not find which they read.
    std::atomic<bool> tout_decode_{false};

    // Rows ahead of the decoder whose pages were asked for (preparer_pages),
    // a couple of megabytes at a time: a fresh page costs the thread that
    // first writes it, and a thread waiting for decoded rows can pay that
    // instead of the decoder, which no other thread can help.
    const std::int32_t lignes_pages = std::max<std::int32_t>(1, (std::int32_t{2} << 20) / std::max<std::int32_t>(1, 4 * larg));
    std::int32_t preparees = 0;
    bool pages_possibles = true;

    // With the lock held, instead of waiting: asks for the pages of the next
    // rows the decoder will write, the lock released meanwhile. False when
    // there is none left to ask for (then the caller waits).
    bool preparer_suite(std::unique_lock<std::mutex>& l) {
        if (!pages_possibles || arret) return false;
        const std::int32_t debut = std::max(preparees, decodees);
        if (debut >= haut) return false;
        const std::int32_t n = std::min(haut - debut, lignes_pages);
        preparees = debut + n;
        l.unlock();
        const bool fait = preparer_pages(j.image, debut, n);
        l.lock();
        if (!fait) pages_possibles = false;
        return true;
    }

    void echouer(std::unique_lock<std::mutex>&, bool au_decodage) {
        if (!echec) {
            echec = std::current_exception();
            echec_decodage = au_decodage;
        }
        arret = true;
        cv.notify_all();
    }

    // With the lock held and the decoder free: decodes up to cible rows (at
    // least one chunk), the lock released meanwhile. False on failure.
    bool decoder(std::unique_lock<std::mutex>& l, std::int32_t cible) {
        decodeur_pris = true;
        cible = std::min(haut, std::max(cible, decodees + lignes_decodage));
        l.unlock();
        std::int32_t lues = 0;
        try {
            lues = dec->lire(j.image, cible);
            if (rendre_source) rendre_source(dec->consommes());
            if (lues >= haut) {
                bilan = dec->terminer();
                // The decoder's buffers and the file's bytes go at once.
                if (liberer_source) liberer_source();
                dec = nullptr;
            }
        } catch (...) {
            l.lock();
            decodeur_pris = false;
            echouer(l, true);
            return false;
        }
        l.lock();
        decodeur_pris = false;
        decodees = lues;
        if (lues >= haut) tout_decode_.store(true, std::memory_order_release);
        if (lues < cible && lues < haut) {
            // The library gave no more rows (cannot happen with a memory
            // source): the rest of the picture cannot be waited for.
            try {
                throw erreur(messages::donnees_incoherentes);
            } catch (...) {
                echouer(l, true);
            }
            return false;
        }
        cv.notify_all();
        return true;
    }

    void travailler(int f) {
        const boucle_lignes::tampon_ptr t = boucle.nouveau_tampon();
        statistiques_boucle s;
        std::unique_lock<std::mutex> l(m);
        while (!arret && encodees < nb_bandes) {
            // The encoder first: it holds the ring's places.
            if (!encodeur_pris && finies[static_cast<std::size_t>(encodees)]) {
                const std::int32_t k = encodees;
                encodeur_pris = true;
                l.unlock();
                try {
                    const std::int32_t debut = k * lignes_bande;
                    encoder_lignes(enc, anneau, (k % places) * lignes_bande, std::min(lignes_bande, haut - debut));
                } catch (...) {
                    l.lock();
                    encodeur_pris = false;
                    echouer(l, false);
                    break;
                }
                l.lock();
                encodeur_pris = false;
                finies[static_cast<std::size_t>(k)] = 0;
                ++encodees;
                cv.notify_all();
                continue;
            }
            // Then the source: every row must be decoded anyway, and bands
            // wait for it.
            if (!decodeur_pris && decodees < haut) {
                if (!decoder(l, decodees + lignes_decodage)) break;
                continue;
            }
            // Then a band, when its place in the ring is free.
            if (prochaine < nb_bandes && prochaine < encodees + places) {
                const std::int32_t k = prochaine++;
                bool suite = false;
                try {
                    suite = bande(l, *t, s, k, f == 0);
                } catch (...) {
                    // Nothing in a band is known to fail; should anything,
                    // the work stops with it rather than the thread.
                    if (!l.owns_lock()) l.lock();
                    echouer(l, false);
                }
                if (!suite) break;
                finies[static_cast<std::size_t>(k)] = 1;
                cv.notify_all();
                continue;
            }
            if (preparer_suite(l)) continue;
            cv.wait(l);
        }
        stats.push_back(s);
    }

    // Warps band k (progress reported when on the calling thread), the lock
    // held on entry and on return (released while working). False when the
    // work stopped.
    bool bande(std::unique_lock<std::mutex>& l, boucle_lignes::tampon& t, statistiques_boucle& s, std::int32_t k,
               bool appelant) {
        const std::int32_t debut = k * lignes_bande, fin = std::min(haut, debut + lignes_bande);
        const std::int32_t place = (k % places) * lignes_bande;
        l.unlock();
        for (std::int32_t i = debut; i < fin; ++i) {
            // The row's own source row for the copy, and every row its
            // samples may read.
            const bool tout_decode = tout_decode_.load(std::memory_order_acquire);
            const std::int32_t besoin = std::max(boucle.preparer(t, i, !tout_decode), i);
            l.lock();
            while (decodees <= besoin && !arret) {
                if (!decodeur_pris) {
                    if (!decoder(l, besoin + 1)) return false;
                } else if (!preparer_suite(l)) {
                    cv.wait(l);
                }
            }
            if (arret) return false;
            l.unlock();
            std::uint8_t* ligne = anneau.ligne(place + (i - debut));
            std::memcpy(ligne, j.image.ligne(i), static_cast<std::size_t>(larg) * 4);
            boucle.ecrire(t, i, ligne, s);  // cannot fail: the rows are independent
            const std::int32_t n = faites.fetch_add(1, std::memory_order_relaxed) + 1;
            if (appelant) annoncer_progression(reglages, n, haut);
        }
        l.lock();
        return true;
    }

    std::vector<statistiques_boucle> stats;  // under m
};

chaine_defaut::chaine_defaut(etat_tavrin& e, systeme_fichiers& sys) : e_(e), sys_(sys) {}
chaine_defaut::~chaine_defaut() = default;

bool chaine_defaut::charger(const std::string& nom, std::uint64_t octets_par_pixel) {
    e_.nom_fichier = nom;
    fichier_ = charger_fichier_flux(e_.images, nom, sys_, octets_par_pixel);
    const objet_jpeg& o = e_.images.image_jpeg;
    if (o.largeur <= 0 || o.hauteur <= 0) return false;
    tailles_preparees(e_.images);
    // The display copy's row table needs two rows: the usual path refuses
    // the picture there.
    return e_.images.larg_aff >= 1 && e_.images.haut_aff >= 2;
}

bool chaine_defaut::redresser_enregistrer(const std::string& nom, const reglages_boucle& reglages) {
    jeu_images& j = e_.images;
    objet_jpeg& o = j.image_jpeg;
    const std::int32_t larg = j.larg_img, haut = j.haut_img;
    e_.cadre.trace_en_cours = false;
    e_.cadre.redresse = false;
    j.jpeg_endommage = false;
    j.fond[0] = j.fond[1] = j.fond[2] = 255;

    auto dec = std::make_unique<decodeur_lignes>(fichier_.donnees(), fichier_.taille(), rappel_progression{}, true);
    if (dec->largeur() != o.largeur || dec->hauteur() != o.hauteur) throw erreur(message_donnees_incoherentes);
    o.metadonnees.icc = dec->profil_icc();
    // Metadata were read at load: what the decoder has gone past (all of a
    // progressive stream) is not needed any more.
    fichier_.rendre_debut(dec->consommes());
    // Decoding all at once, then letting the file's bytes go.
    auto tout_decoder = [&](raster& r) {
        if (dec->lire(r, dec->hauteur()) < dec->hauteur()) throw erreur(message_donnees_incoherentes);
        j.jpeg_endommage = dec->terminer().endommage;
        dec.reset();
        fichier_.liberer();
    };

    // A turned picture is decoded as stored, then turned: two full rasters
    // for a moment.
    const int orientation = o.metadonnees.orientation;
    if (orientation >= 2 && orientation <= 8) {
        raster stockee;
        stockee.redimensionner(o.largeur, o.hauteur);
        tout_decoder(stockee);
        orienter(stockee, j.image, orientation);
    } else {
        j.image.redimensionner(larg, haut);
    }
    remplir_table(j.image, haut, j.lignes_img);

    // The geometry needs the sizes alone. Its failure, or an open frame,
    // comes after the decoding's own errors, as on the usual path.
    std::exception_ptr erreur_geometrie;
    const bool ferme = e_.cadre.nb_points >= 5;
    if (ferme) {
        try {
            etapes_geometrie_defaut(e_);
        } catch (...) {
            erreur_geometrie = std::current_exception();
        }
    }
    if (!ferme || erreur_geometrie) {
        if (dec) tout_decoder(j.image);
        decodee_ = true;
        if (erreur_geometrie) std::rethrow_exception(erreur_geometrie);
        return false;
    }

    const boucle_lignes boucle(j, e_.geo, reglages);
    tampon_octets flux;
    const bool avec_metadonnees = e_.garder_metadonnees;
    std::unique_ptr<encodeur_lignes> enc;
    if (!boucle.independante()) {
        // The whole-raster loop, failures in the literal order.
        if (dec) tout_decoder(j.image);
        decodee_ = true;
        j.travail1 = j.image;
        remplir_table(j.travail1, haut, j.lignes_t1);
        boucle_defaut_rapide(j, e_.geo, reglages);
        enc = std::make_unique<encodeur_lignes>(larg, haut, o.progressif, flux, rappel_progression{},
                                                avec_metadonnees ? std::span<const std::uint8_t>(o.metadonnees.icc)
                                                                 : std::span<const std::uint8_t>());
        encoder_lignes(*enc, j.travail1, 0, haut);
        j.travail1.vider();
    } else {
        enc = std::make_unique<encodeur_lignes>(larg, haut, o.progressif, flux, rappel_progression{},
                                                avec_metadonnees ? std::span<const std::uint8_t>(o.metadonnees.icc)
                                                                 : std::span<const std::uint8_t>());
        const std::int32_t nb_bandes = (haut + lignes_bande - 1) / lignes_bande;
        const int fils = fils_a_lancer(reglages, static_cast<std::int64_t>(larg) * haut, nb_bandes);
        // A picture already decoded (turned) has no decoder left.
        const bool decode_ici = dec != nullptr;
        chantier c(j, e_.geo, reglages, boucle, dec.get(), *enc, fils);
        c.rendre_source = [&](std::size_t n) { fichier_.rendre_debut(n); };
        c.liberer_source = [&] {
            dec.reset();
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
        if (c.echec) {
            decodee_ = !c.echec_decodage && c.decodees >= haut;
            std::rethrow_exception(c.echec);
        }
        decodee_ = true;
        if (decode_ici) j.jpeg_endommage = c.bilan.endommage;
        annoncer_progression(reglages, haut, haut);
    }
    enc->finir();
    enc.reset();

    // Tracing stays blocked, as after "Redresser".
    e_.cadre.redresse = true;
    enregistrer_flux(nom, flux, larg, haut);
    return true;
}

void chaine_defaut::enregistrer_flux(const std::string& nom, tampon_octets& flux, std::int32_t larg,
                                     std::int32_t haut) {
    objet_jpeg& o = e_.images.image_jpeg;
    // The stream is written upright: it must never be turned again.
    o.metadonnees.orientation = 1;
    o.largeur = larg;
    o.hauteur = haut;
    o.gris = false;
    const metadonnees_photo& m = o.metadonnees;
    if (e_.garder_metadonnees && !(m.exif.empty() && m.xmp.empty() && m.iptc.empty() && m.commentaire.empty())) {
        // exiv2 works on a stream of its own.
        std::vector<std::uint8_t> octets(flux.donnees(), flux.donnees() + flux.taille());
        flux.liberer();
        octets = ecrire_metadonnees(std::move(octets), m, larg, haut, o.metadonnees.notes);
        ecrire_fichier(nom, octets, sys_);
    } else {
        ecrire_fichier(nom, std::span<const std::uint8_t>(flux.donnees(), flux.taille()), sys_);
    }
}

void chaine_defaut::decoder_tout() {
    jeu_images& j = e_.images;
    objet_jpeg& o = j.image_jpeg;
    j.jpeg_endommage = false;
    j.fond[0] = j.fond[1] = j.fond[2] = 255;
    {
        decodeur_lignes dec(fichier_.donnees(), fichier_.taille(), rappel_progression{}, true);
        if (dec.largeur() != o.largeur || dec.hauteur() != o.hauteur) throw erreur(message_donnees_incoherentes);
        o.metadonnees.icc = dec.profil_icc();
        const int orientation = o.metadonnees.orientation;
        const bool tournee = orientation >= 2 && orientation <= 8;
        raster stockee;
        raster& cible = tournee ? stockee : j.image;
        cible.redimensionner(o.largeur, o.hauteur);
        if (dec.lire(cible, dec.hauteur()) < dec.hauteur()) throw erreur(message_donnees_incoherentes);
        j.jpeg_endommage = dec.terminer().endommage;
        fichier_.liberer();
        if (tournee) orienter(stockee, j.image, orientation);
    }
    remplir_table(j.image, j.haut_img, j.lignes_img);
    decodee_ = true;
}

bool chaine_defaut::redresser_enregistrer_proportions(const std::string& nom, const demande_proportions& demande,
                                                     const reglages_boucle& reglages) {
    jeu_images& j = e_.images;
    e_.cadre.trace_en_cours = false;
    e_.cadre.redresse = false;
    decoder_tout();
    if (e_.cadre.nb_points < 5) return false;
    const plan_proportions plan = plan_methode4(e_, demande);
    // The result: the rectangle alone in a picture of its own, or the whole
    // picture with the source's pixels where the pass writes nothing.
    raster resultat;
    if (demande.recadrer) {
        resultat.redimensionner(plan.larg, plan.haut);
    } else {
        resultat = j.image;
    }
    passe_proportions_rapide(j, plan, resultat, reglages);
    e_.geo.rectangle_seul = demande.recadrer;
    e_.cadre.redresse = true;
    if (resultat.vide()) throw erreur(message_aucune_image);
    tampon_octets flux;
    {
        const objet_jpeg& o = j.image_jpeg;
        encodeur_lignes enc(resultat.largeur(), resultat.hauteur(), o.progressif, flux, rappel_progression{},
                            e_.garder_metadonnees ? std::span<const std::uint8_t>(o.metadonnees.icc)
                                                  : std::span<const std::uint8_t>());
        encoder_lignes(enc, resultat, 0, resultat.hauteur());
        enc.finir();
    }
    const std::int32_t larg = resultat.largeur(), haut = resultat.hauteur();
    resultat.vider();
    enregistrer_flux(nom, flux, larg, haut);
    return true;
}

}  // namespace tavrin
