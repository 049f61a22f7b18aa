// Speed of the default straightening: the pixel loop alone (literal, and
// fast on 1 and 2 threads), in megapixels per second, and the command-line
// tool from JPEG file to JPEG file.
//
// The frame is the built-in one, scaled from 640 x 480 to the picture's size
// (x 6.25 for 4000 x 3000) and rounded to whole pixels.

#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>
#include <string>

#include "cli/options.h"
#include "common/reel.h"
#include "frame/cadre.h"
#include "straighten/geometrie.h"
#include "straighten/redressement.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"
#include "support/jeu_memoire.h"

using namespace tavrin;

namespace {

// The built-in frame's corners scaled by larg / 640, rounded (ties to even).
magasin_cadre cadre_a_l_echelle(std::int32_t larg) {
    magasin_cadre c;
    cadre_initial(c);
    const reel f = static_cast<reel>(larg) / 640;
    for (int k = 1; k <= 5; ++k) {
        c.xp[k] = static_cast<std::int32_t>(arrondir(c.xp[k] * f));
        c.yp[k] = static_cast<std::int32_t>(arrondir(c.yp[k] * f));
    }
    return c;
}

std::string liste_coins(const magasin_cadre& c) {
    std::string s;
    for (int k = 1; k <= 4; ++k) s += (k > 1 ? "," : "") + std::to_string(c.xp[k]) + "," + std::to_string(c.yp[k]);
    return s;
}

etat_geometrie geometrie_initiale(std::int32_t larg, std::int32_t haut) {
    const magasin_cadre c = cadre_a_l_echelle(larg);
    etat_geometrie g;
    journal_trace j;
    trouver_axes(c, g, j);
    rotation_horizon(c, larg, haut, g);
    constantes_perspective(larg, haut, g);
    facteur_aspect(g);
    rotation_cadre(g);
    echelle_finale(larg, haut, g, j);
    return g;
}

void compter_mpx(benchmark::State& state, std::int32_t larg, std::int32_t haut) {
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(larg) * haut / 1e6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_boucle_defaut(benchmark::State& state) {
    const auto larg = static_cast<std::int32_t>(state.range(0));
    const auto haut = static_cast<std::int32_t>(state.range(1));
    jeu_images images;
    test::installer_image(images, test::motif(larg, haut));
    const etat_geometrie g = geometrie_initiale(larg, haut);
    for (auto _ : state) {
        passe_defaut(images, g);
        benchmark::ClobberMemory();
    }
    compter_mpx(state, larg, haut);
}
BENCHMARK(BM_boucle_defaut)->Args({640, 480})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

// range(2): threads. The processor time is the whole process's (all
// threads). The counters give how the pixels were decided, per output pixel.
void BM_boucle_defaut_rapide(benchmark::State& state) {
    const auto larg = static_cast<std::int32_t>(state.range(0));
    const auto haut = static_cast<std::int32_t>(state.range(1));
    jeu_images images;
    test::installer_image(images, test::motif(larg, haut));
    const etat_geometrie g = geometrie_initiale(larg, haut);
    statistiques_boucle s;
    reglages_boucle r;
    r.fils = static_cast<int>(state.range(2));
    r.statistiques = &s;
    for (auto _ : state) {
        passe_defaut_rapide(images, g, r);
        benchmark::ClobberMemory();
    }
    compter_mpx(state, larg, haut);
    const double n = static_cast<double>(larg) * haut;
    state.counters["rapides"] = static_cast<double>(s.rapides) / n;
    state.counters["hors"] = static_cast<double>(s.hors) / n;
    state.counters["pos_litt"] = static_cast<double>(s.positions_litterales) / n;
    state.counters["arr_litt"] = static_cast<double>(s.arrondis_litteraux) / n;
    state.counters["doubles"] = static_cast<double>(s.reprises_doubles) / n;
}
BENCHMARK(BM_boucle_defaut_rapide)
    ->Args({640, 480, 1})
    ->Args({4000, 3000, 1})
    ->Args({4000, 3000, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The whole tool in-process: load and decode, prepare, straighten, encode,
// write. (The process start of the real program adds a few milliseconds.)
void BM_tavrin_redresser(benchmark::State& state) {
    const auto larg = static_cast<std::int32_t>(state.range(0));
    const auto haut = static_cast<std::int32_t>(state.range(1));
    test::dossier_temp d;
    const std::string entree = test::ecrire_jpeg(d, "photo.jpg", test::motif(larg, haut));
    const std::string sortie = d / "droite.jpg";
    const std::string coins = liste_coins(cadre_a_l_echelle(larg));
    for (auto _ : state) {
        std::ostringstream o, e;
        if (cli::executer({"--coins", coins, entree, sortie}, o, e, '.') != 0) {
            state.SkipWithError(e.str().c_str());
            break;
        }
    }
    compter_mpx(state, larg, haut);
}
BENCHMARK(BM_tavrin_redresser)->Args({640, 480})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
