#include "straighten/passes_rapides.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "raster/echantillonneur.h"
#include "raster/noyau_bicubique.h"
#include "straighten/chantier.h"
#include "straighten/executeur.h"

namespace tavrin {

namespace {

void annoncer(const reglages_boucle& r, etape_passe etape, std::int64_t faites, std::int64_t total) {
    if (!r.progression) return;
    const auto pas = static_cast<std::int32_t>(faites * 1000 / total);
    annoncer_progression(r, etape.passe * 1000 + pas, etape.nb_passes * 1000);
}

// What the sampling of a unit reads: the source's rows (a constant step
// apart, as every raster's table is: verifier_source checked it), its size
// and the background.
struct source_passe {
    std::uint8_t* const* lignes;
    std::int32_t larg, haut;
    std::uint32_t fond;
    std::uintptr_t origine, pas;
};

}  // namespace

namespace generique {
#include "raster/noyau_bicubique_corps.h"
#include "straighten/passes_rapides_corps.h"
}  // namespace generique

#undef TAVRIN_CIBLE

// The AVX2 version: its functions carry target("avx2,fma") themselves.
#define TAVRIN_NOYAU_AVX2
namespace avx2 {
#include "raster/noyau_bicubique_corps.h"
#include "straighten/passes_rapides_corps.h"
}  // namespace avx2
#undef TAVRIN_NOYAU_AVX2
#undef TAVRIN_CIBLE

namespace {

using fonction_echantillons = std::size_t (*)(const source_passe&, const tampon_passe&, std::size_t,
                                              std::uint32_t*);

std::size_t echantillons_generique(const source_passe& s, const tampon_passe& t, std::size_t n,
                                   std::uint32_t* indecis) {
    return generique::echantillons_unite(s, t, n, indecis);
}

__attribute__((target("avx2,fma"))) std::size_t echantillons_avx2(const source_passe& s, const tampon_passe& t,
                                                                 std::size_t n, std::uint32_t* indecis) {
    return avx2::echantillons_unite(s, t, n, indecis);
}

}  // namespace

void executer_passe(const jeu_images& images, int source, std::int32_t nb_unites, std::size_t capacite,
                    const unite_passe& unite, const reglages_boucle& reglages, etape_passe etape,
                    const reprise_passe& reprise) {
    if (nb_unites <= 0) return;
    const int nb_fils =
        fils_a_lancer(reglages, static_cast<std::int64_t>(images.larg_img) * images.haut_img, nb_unites);
    // Every buffer allocated before the first pixel is written: a shortage
    // of memory leaves the rasters untouched.
    std::vector<tampon_passe> tampons;
    std::vector<std::vector<std::uint32_t>> indecis(static_cast<std::size_t>(nb_fils));
    tampons.reserve(static_cast<std::size_t>(nb_fils));
    for (int f = 0; f < nb_fils; ++f) {
        tampons.emplace_back(capacite);
        indecis[static_cast<std::size_t>(f)].resize(capacite);
    }
    chantier c(nb_unites);

    const table_lignes& t = images.table(source);
    source_passe s{};
    s.lignes = t.data();
    s.larg = images.larg_img;
    s.haut = images.haut_img;
    std::memcpy(&s.fond, images.fond, 4);
    s.origine = reinterpret_cast<std::uintptr_t>(t[0]);
    s.pas = s.haut > 1 ? reinterpret_cast<std::uintptr_t>(t[1]) - s.origine : 0;
    const fonction_echantillons echantillons = noyau::avx2_choisi() ? echantillons_avx2 : echantillons_generique;
    std::vector<statistiques_boucle> stats(static_cast<std::size_t>(nb_fils));

    auto travailler = [&](int f) {
        tampon_passe& tampon = tampons[static_cast<std::size_t>(f)];
        std::uint32_t* const a_reprendre = indecis[static_cast<std::size_t>(f)].data();
        for (std::int32_t u; (u = c.prendre()) >= 0;) {
            tampon.vider();
            std::exception_ptr echec;
            try {
                unite(u, tampon);
            } catch (...) {
                echec = std::current_exception();
            }
            if (!echec) c.degager(u);
            if (!c.attendre(u)) return;  // an earlier unit failed: nothing more is written
            try {
                // Positions within the picture: the sampler does not fail
                // there, nor does the mapping at a pixel it gave a bounded
                // position for; should either, the pass still stops with
                // its error.
                const std::size_t n = echantillons(s, tampon, tampon.taille(), a_reprendre);
                if (reglages.statistiques) {
                    statistiques_boucle& st = stats[static_cast<std::size_t>(f)];
                    for (std::size_t k = 0; k < tampon.taille(); ++k) {
                        st.rapides += tampon.etats()[k];
                        st.positions_litterales += tampon.etats()[k] && tampon.e()[k] == 0;
                    }
                    st.rapides -= n;
                    st.arrondis_litteraux += n;
                }
                for (std::size_t r = 0; r < n; ++r) {
                    const std::size_t k = a_reprendre[r];
                    position_source p{tampon.xs()[k], tampon.ys()[k]};
                    if (tampon.e()[k] != 0) p = reprise(u, static_cast<std::int32_t>(k));
                    const std::uint32_t pixel = echantillon_bicubique(images, source, p.ys, p.xs);
                    std::memcpy(tampon.cibles()[k], &pixel, 4);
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

    const int fils = en_parallele(nb_fils, travailler);
    if (statistiques_boucle* total = reglages.statistiques) {
        for (const statistiques_boucle& st : stats) {
            total->rapides += st.rapides;
            total->arrondis_litteraux += st.arrondis_litteraux;
            total->positions_litterales += st.positions_litterales;
        }
        total->fils = std::max(total->fils, fils);
    }
    if (c.erreur()) std::rethrow_exception(c.erreur());
    annoncer(reglages, etape, nb_unites, nb_unites);
}

}  // namespace tavrin
