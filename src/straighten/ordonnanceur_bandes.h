#pragma once
// The band scheduler of the streamed chain: the rows of one pass (a row
// producer, boucle_en_lignes) made a band of lignes_bande rows at a time by
// the threads of en_parallele, which share three kinds of work: decoding the
// next rows of the source when the pass reads the picture as it is
// decoded, warping a band whose source rows are there, and handing the next
// complete band to the encoder (or writing it into a full target raster).
// One holder of the decoder and of the encoder at a time; the bands reach
// the encoder in order through a ring of a few places. A row whose mapping
// fails stops the bands (echec_bande): the caller then runs the pass on its
// whole target, which gives the failure in the literal order.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "raster/formats.h"
#include "raster/jeu_images.h"
#include "raster/jpeg.h"
#include "raster/raster.h"
#include "straighten/fils_boucles.h"
#include "straighten/lignes_passe.h"
#include "straighten/redressement.h"

namespace tavrin {

// Rows of a band: one row of 4:2:0 blocks, the encoder's natural step.
constexpr std::int32_t lignes_bande = 16;
// Rows the decoder gives at a time before its holder looks for more urgent
// work.
constexpr std::int32_t lignes_decodage = 32;

// Hands the rows [debut, debut + n) of r to the encoder.
inline void encoder_lignes(encodeur_image& enc, const raster& r, std::int32_t debut, std::int32_t n) {
    const std::uint8_t* lignes[lignes_bande];
    for (std::int32_t k = 0; k < n; k += lignes_bande) {
        const std::int32_t m = std::min(lignes_bande, n - k);
        for (std::int32_t q = 0; q < m; ++q) lignes[q] = r.ligne(debut + k + q);
        enc.ecrire(lignes, m);
    }
}

// The cut of a pass's rows to a crop rectangle, made as the encoder takes
// them: the cut's size, the source row of each of its rows, its columns.
struct coupe_bandes {
    std::int32_t larg = 0, haut = 0;  // the cut
    // The source row of cut row y (ligne, which never decreases with y;
    // a row outside the result gives the background), the source column of
    // cut column x, or -1 outside the picture (colonnes), as the crop maps
    // them.
    std::function<std::int64_t(std::int32_t y)> ligne;
    std::vector<std::int32_t> colonnes;
};

// The work the threads share: decoding, warping bands, encoding bands. The
// bands go to the encoder through a ring, or, without one, straight into the
// rows of a full target raster.
struct ordonnanceur_bandes {
    ordonnanceur_bandes(jeu_images& images, const raster& b, raster* c, const reglages_boucle& r,
                        const boucle_en_lignes& bl, decodeur_lignes* d, encodeur_image* e, int fils, int passe,
                        int nb_passes, std::int32_t larg_sortie, std::int32_t haut_sortie,
                        const coupe_bandes* cp = nullptr)
        : j(images), base(b), cible(c), coupe(cp), reglages(r), boucle(bl), dec(d), enc(e), larg(larg_sortie),
          haut(haut_sortie), nb_bandes((haut + lignes_bande - 1) / lignes_bande),
          places(std::min(nb_bandes, 2 * fils + 2)), haut_src(images.haut_img),
          finies(static_cast<std::size_t>(nb_bandes), 0), passe_(passe), nb_passes_(nb_passes) {
        if (enc) anneau.redimensionner(larg, places * lignes_bande);
        if (coupe) ligne_coupe.resize(static_cast<std::size_t>(coupe->larg) * 4);
        decodees = dec ? dec->lues() : haut_src;
        tout_decode_ = decodees >= haut_src;
    }

    jeu_images& j;
    const raster& base;  // the target's rows, which a band starts as
    raster* cible;       // the target itself, without an encoder
    const coupe_bandes* coupe;  // the encoder takes the cut's rows
    std::vector<std::uint8_t> ligne_coupe;   // one row of the cut (the encoder's holder's)
    std::int32_t y_coupe = 0;                // next row of the cut
    const reglages_boucle& reglages;
    const boucle_en_lignes& boucle;
    decodeur_lignes* dec;  // none when the picture was decoded beforehand
    encodeur_image* enc;
    const std::int32_t larg, haut, nb_bandes, places;  // the pass's output
    const std::int32_t haut_src;                        // the picture's rows
    raster anneau;  // places bands of rows; band k in place k % places

    std::mutex m;
    std::condition_variable cv;
    std::int32_t decodees = 0;          // source rows decoded
    bool decodeur_pris = false;
    std::int32_t prochaine = 0;         // next band to warp
    std::vector<std::uint8_t> finies;   // bands warped, not yet encoded
    std::int32_t encodees = 0;          // bands encoded (or written, without an encoder)
    bool encodeur_pris = false;
    bool arret = false;
    bool echec_decodage = false;
    bool echec_bande = false;           // a row's mapping failed
    std::exception_ptr echec;
    bilan_decodage bilan;
    std::function<void()> liberer_source;  // called once every row is decoded
    std::function<void(std::size_t)> rendre_source;  // the stream's bytes the decoder went past
    std::atomic<std::int32_t> faites{0};
    // Every source row is there: bands need not find which they read.
    std::atomic<bool> tout_decode_{false};
    const int passe_, nb_passes_;

    // Rows ahead of the decoder whose pages were asked for (preparer_pages),
    // a couple of megabytes at a time: a fresh page costs the thread that
    // first writes it, and a thread waiting for decoded rows can pay that
    // instead of the decoder, which no other thread can help.
    const std::int32_t lignes_pages =
        std::max<std::int32_t>(1, (std::int32_t{2} << 20) / std::max<std::int32_t>(1, 4 * j.larg_img));
    std::int32_t preparees = 0;
    bool pages_possibles = true;

    // With the lock held, instead of waiting: asks for the pages of the next
    // rows the decoder will write, the lock released meanwhile. False when
    // there is none left to ask for (then the caller waits).
    bool preparer_suite(std::unique_lock<std::mutex>& l) {
        if (!pages_possibles || arret) return false;
        const std::int32_t debut = std::max(preparees, decodees);
        if (debut >= haut_src) return false;
        const std::int32_t n = std::min(haut_src - debut, lignes_pages);
        preparees = debut + n;
        l.unlock();
        const bool fait = preparer_pages(j.image, debut, n);
        l.lock();
        if (!fait) pages_possibles = false;
        return true;
    }

    void echouer(std::unique_lock<std::mutex>&, bool au_decodage, bool en_bande = false) {
        if (!echec) {
            echec = std::current_exception();
            echec_decodage = au_decodage;
            echec_bande = en_bande;
        }
        arret = true;
        cv.notify_all();
    }

    // With the lock held and the decoder free: decodes up to cible rows (at
    // least one chunk), the lock released meanwhile. False on failure.
    bool decoder(std::unique_lock<std::mutex>& l, std::int32_t cible) {
        decodeur_pris = true;
        cible = std::min(haut_src, std::max(cible, decodees + lignes_decodage));
        l.unlock();
        std::int32_t lues = 0;
        try {
            lues = dec->lire(j.image, cible);
            if (rendre_source) rendre_source(dec->consommes());
            if (lues >= haut_src) {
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
        if (lues >= haut_src) tout_decode_.store(true, std::memory_order_release);
        if (lues < cible && lues < haut_src) {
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
        const boucle_en_lignes::tampon_ptr t = boucle.nouveau_tampon();
        statistiques_boucle s;
        std::unique_lock<std::mutex> l(m);
        // Until every band is encoded and the whole picture decoded: a pass
        // whose rows never reach the bottom of the picture still has it
        // decoded, so that a damaged end gives its error or its mended rows
        // as it would on the usual path.
        while (!arret && (encodees < nb_bandes || decodees < haut_src)) {
            // The encoder first: it holds the ring's places.
            if (enc && !encodeur_pris && encodees < nb_bandes && finies[static_cast<std::size_t>(encodees)]) {
                const std::int32_t k = encodees;
                encodeur_pris = true;
                l.unlock();
                try {
                    const std::int32_t debut = k * lignes_bande;
                    if (coupe)
                        encoder_coupe(k);
                    else
                        encoder_lignes(*enc, anneau, (k % places) * lignes_bande, std::min(lignes_bande, haut - debut));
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
            if (!decodeur_pris && decodees < haut_src) {
                if (!decoder(l, decodees + lignes_decodage)) break;
                continue;
            }
            // Then a band, when its place in the ring is free.
            if (prochaine < nb_bandes && (!enc || prochaine < encodees + places)) {
                const std::int32_t k = prochaine++;
                bool suite = false;
                try {
                    suite = bande(l, *t, s, k, f == 0);
                } catch (...) {
                    // A row whose mapping fails: the bands stop, and the
                    // caller runs the pass on its whole target.
                    if (!l.owns_lock()) l.lock();
                    echouer(l, false, true);
                }
                if (!suite) break;
                if (enc)
                    finies[static_cast<std::size_t>(k)] = 1;
                else
                    ++encodees;
                cv.notify_all();
                continue;
            }
            if (preparer_suite(l)) continue;
            cv.wait(l);
        }
        stats.push_back(s);
    }

    // The rows of the cut that band k (complete, in its place of the ring)
    // gives, and after the last band the rows below the result: every
    // earlier row of the cut went with the bands before.
    void encoder_coupe(std::int32_t k) {
        const std::int64_t debut = static_cast<std::int64_t>(k) * lignes_bande;
        const bool derniere = k == nb_bandes - 1;
        std::uint32_t fond;
        std::memcpy(&fond, j.fond, 4);
        for (; y_coupe < coupe->haut; ++y_coupe) {
            const std::int64_t sy = coupe->ligne(y_coupe);
            if (!derniere && sy >= debut + lignes_bande) break;
            const bool dedans = sy >= 0 && sy < haut;
            const std::uint8_t* src =
                dedans ? anneau.ligne((k % places) * lignes_bande + static_cast<std::int32_t>(sy - debut)) : nullptr;
            std::uint8_t* dst = ligne_coupe.data();
            for (std::int32_t x = 0; x < coupe->larg; ++x) {
                const std::int32_t sx = coupe->colonnes[static_cast<std::size_t>(x)];
                std::memcpy(dst + 4 * static_cast<std::size_t>(x),
                            src && sx >= 0 ? static_cast<const void*>(src + 4 * static_cast<std::size_t>(sx))
                                           : static_cast<const void*>(&fond),
                            4);
            }
            const std::uint8_t* lignes[1] = {dst};
            enc->ecrire(lignes, 1);
        }
    }

    // Warps band k (progress reported when on the calling thread), the lock
    // held on entry and on return (released while working). False when the
    // work stopped.
    bool bande(std::unique_lock<std::mutex>& l, boucle_en_lignes::tampon& t, statistiques_boucle& s, std::int32_t k,
               bool appelant) {
        const std::int32_t debut = k * lignes_bande, fin = std::min(haut, debut + lignes_bande);
        const std::int32_t place = (k % places) * lignes_bande;
        l.unlock();
        for (std::int32_t i = debut; i < fin; ++i) {
            std::uint8_t* ligne = cible ? cible->ligne(i) : anneau.ligne(place + (i - debut));
            // The row of the target the band starts as (the source's own
            // row when the target began as a copy of the picture), and
            // every row its samples may read.
            const bool tout_decode = tout_decode_.load(std::memory_order_acquire);
            const std::int32_t lues = boucle.preparer(t, i, !tout_decode, ligne);
            const std::int32_t besoin = boucle.ecrit_tout() ? lues : std::max(lues, i);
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
            // (A target that is its own base already holds the row.)
            if (!boucle.ecrit_tout() && ligne != base.ligne(i))
                std::memcpy(ligne, base.ligne(i), static_cast<std::size_t>(larg) * 4);
            boucle.ecrire(t, i, ligne, s);
            const std::int32_t n = faites.fetch_add(1, std::memory_order_relaxed) + 1;
            if (appelant) annoncer_progression(reglages, passe_ * haut + n, nb_passes_ * haut);
        }
        l.lock();
        return true;
    }

    std::vector<statistiques_boucle> stats;  // under m
};

}  // namespace tavrin
