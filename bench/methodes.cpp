// Speed of every straightening method of the table, each command whole on
// a prepared picture (geometry, every pass, the copy shown), in megapixels of
// the picture per second: a method samples nb_passes times per pixel.
//
// The frame is the built-in one, scaled from 640 x 480 to the picture's size
// and rounded to whole pixels; each run starts again from it, since the
// methods move the corners they are given.

#include <benchmark/benchmark.h>

#include "common/reel.h"
#include "frame/cadre.h"
#include "shell/commandes.h"
#include "shell/methodes.h"
#include "support/fabrique_jpeg.h"
#include "support/jeu_memoire.h"

using namespace tavrin;

namespace {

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

// Arguments: width, height, threads (0: the literal loops).
void BM_methode(benchmark::State& state, const methode_redressement* m) {
    const auto larg = static_cast<std::int32_t>(state.range(0));
    const auto haut = static_cast<std::int32_t>(state.range(1));
    options_redressement options;
    options.boucle.fils = static_cast<int>(state.range(2));
    options.boucle.litterale = options.boucle.fils == 0;
    etat_tavrin e;
    test::installer_image(e.images, test::motif(larg, haut));
    const magasin_cadre cadre = cadre_a_l_echelle(larg);
    for (auto _ : state) {
        e.cadre = cadre;
        if (!m->redresser(e, options)) state.SkipWithError("cadre refusé");
        benchmark::ClobberMemory();
    }
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(larg) * haut / 1e6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
    // The same per pass: how fast each resampling goes, whatever the method.
    state.counters["Mpx_passe/s"] = benchmark::Counter(static_cast<double>(larg) * haut * m->nb_passes() / 1e6,
                                                       benchmark::Counter::kIsIterationInvariantRate);
    // How the fast loops decided the pixels, once more outside the timing:
    // the share of samples the literal sampler took, and of pixels whose
    // position the literal mapping gave (per sample of all passes).
    if (!options.boucle.litterale) {
        statistiques_boucle s;
        options.boucle.statistiques = &s;
        e.cadre = cadre;
        m->redresser(e, options);
        const double echantillons = static_cast<double>(s.rapides + s.arrondis_litteraux);
        if (echantillons > 0) {
            state.counters["ech_litt%"] = 100.0 * static_cast<double>(s.arrondis_litteraux) / echantillons;
            state.counters["pos_litt%"] = 100.0 * static_cast<double>(s.positions_litterales) / echantillons;
        }
    }
}

void tailles(benchmark::internal::Benchmark* b) {
    b->ArgNames({"larg", "haut", "fils"});
    for (int fils : {0, 1, 2}) {
        b->Args({640, 480, fils});
        b->Args({4000, 3000, fils});
    }
    // Wall time, and the CPU time of every thread of the process (on a
    // shared machine the wall time of two threads says little; their CPU
    // time is the work done).
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

}  // namespace

int main(int argc, char** argv) {
    // One benchmark per method of the table.
    for (const methode_redressement& m : methodes_redressement())
        benchmark::RegisterBenchmark(m.nom, BM_methode, &m)->Apply(tailles);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
