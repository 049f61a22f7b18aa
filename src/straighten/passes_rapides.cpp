#include "straighten/passes_rapides.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "raster/echantillonneur_rapide.h"
#include "straighten/chantier.h"

namespace tavrin {

namespace {

int fils_voulus(const reglages_boucle& r) {
    if (r.fils > 0) return r.fils;
    if (const char* v = std::getenv("TAVRIN_THREADS")) {
        char* fin = nullptr;
        const long n = std::strtol(v, &fin, 10);
        if (fin != v && *fin == '\0' && n >= 1) return static_cast<int>(std::min<long>(n, 256));
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(std::min(n, 256u)) : 1;
}

void annoncer(const reglages_boucle& r, etape_passe etape, std::int64_t faites, std::int64_t total) {
    if (!r.progression) return;
    try {
        const auto pas = static_cast<std::int32_t>(faites * 1000 / total);
        r.progression(etape.passe * 1000 + pas, etape.nb_passes * 1000);
    } catch (...) {
        // A progress display that fails must not change what the pass does.
    }
}

}  // namespace

bool passes_litterales(const reglages_boucle& reglages) {
    if (reglages.litterale) return true;
    const char* v = std::getenv("TAVRIN_LITTERAL");
    return v && std::strcmp(v, "1") == 0;
}

void executer_passe(const jeu_images& images, int source, std::int32_t nb_unites, std::size_t capacite,
                    const unite_passe& unite, const reglages_boucle& reglages, etape_passe etape) {
    if (nb_unites <= 0) return;
    int nb_fils = fils_voulus(reglages);
    if (reglages.fils == 0 && static_cast<std::int64_t>(images.larg_img) * images.haut_img < 65536) nb_fils = 1;
    nb_fils = std::min(nb_fils, static_cast<int>(nb_unites));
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

    std::vector<std::thread> fils;
    for (int f = 1; f < nb_fils; ++f) {
        try {
            fils.emplace_back(travailler, f);
        } catch (const std::system_error&) {
            break;  // fewer threads: the others take the units
        }
    }
    travailler(0);
    for (std::thread& t : fils) t.join();
    if (c.erreur()) std::rethrow_exception(c.erreur());
    annoncer(reglages, etape, nb_unites, nb_unites);
}

}  // namespace tavrin
