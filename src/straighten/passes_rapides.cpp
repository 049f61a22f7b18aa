#include "straighten/passes_rapides.h"

#include <cstring>

#include "raster/echantillonneur_rapide.h"
#include "straighten/chantier.h"
#include "straighten/executeur.h"

namespace tavrin {

namespace {

void annoncer(const reglages_boucle& r, etape_passe etape, std::int64_t faites, std::int64_t total) {
    if (!r.progression) return;
    const auto pas = static_cast<std::int32_t>(faites * 1000 / total);
    annoncer_progression(r, etape.passe * 1000 + pas, etape.nb_passes * 1000);
}

}  // namespace

void executer_passe(const jeu_images& images, int source, std::int32_t nb_unites, std::size_t capacite,
                    const unite_passe& unite, const reglages_boucle& reglages, etape_passe etape) {
    if (nb_unites <= 0) return;
    const int nb_fils =
        fils_a_lancer(reglages, static_cast<std::int64_t>(images.larg_img) * images.haut_img, nb_unites);
    // Every buffer allocated before the first pixel is written: a shortage
    // of memory leaves the rasters untouched.
    std::vector<tampon_passe> tampons;
    tampons.reserve(static_cast<std::size_t>(nb_fils));
    for (int f = 0; f < nb_fils; ++f) tampons.emplace_back(capacite);
    chantier c(nb_unites);

    auto travailler = [&](int f) {
        tampon_passe& t = tampons[static_cast<std::size_t>(f)];
        for (std::int32_t u; (u = c.prendre()) >= 0;) {
            t.vider();
            std::exception_ptr echec;
            try {
                unite(u, t);
            } catch (...) {
                echec = std::current_exception();
            }
            if (!echec) c.degager(u);
            if (!c.attendre(u)) return;  // an earlier unit failed: nothing more is written
            try {
                // Positions within the picture: the sampler does not fail
                // there, but should it, the pass still stops with its error.
                const tampon_passe::element* e = t.debut();
                for (std::size_t n = 0, fin = t.taille(); n < fin; ++n) {
                    const std::uint32_t pixel = echantillon_bicubique_rapide(images, source, e[n].ys, e[n].xs);
                    std::memcpy(e[n].cible, &pixel, 4);
                }
            } catch (...) {
                if (!echec) echec = std::current_exception();
            }
            if (echec) {
                c.echouer(u, echec);
                return;
            }
            const std::int32_t faites = c.faites.fetch_add(1, std::memory_order_relaxed) + 1;
            if (f == 0) annoncer(reglages, etape, faites, nb_unites);
        }
    };

    en_parallele(nb_fils, travailler);
    if (c.erreur()) std::rethrow_exception(c.erreur());
    annoncer(reglages, etape, nb_unites, nb_unites);
}

}  // namespace tavrin
