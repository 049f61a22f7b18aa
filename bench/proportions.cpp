// Speed of method 4's pass ("proportions réelles") against the default
// method's fast loop, on the same picture and frame: the built-in frame
// scaled to the picture's size. Megapixels per second, literal and fast on
// 1 and 2 threads.

#include <benchmark/benchmark.h>

#include "common/reel.h"
#include "frame/cadre.h"
#include "straighten/geometrie.h"
#include "straighten/proportions.h"
#include "straighten/redressement.h"
#include "support/fabrique_jpeg.h"
#include "support/jeu_memoire.h"

using namespace tavrin;

namespace {

// Times two resampling passes on equal terms: both benchmarks take the same generated picture and
// the same frame, and work out their geometry once, before the timed loop. One scale factor serves
// both axes, so the picture must keep the 4:3 shape of 640 x 480; at 4000 wide it is 6.25, and a
// corner at 100 lands on 625. Both report through compter_mpx, so their rates compare directly.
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

// The value is the work of one iteration, 12 for 4000 x 3000; the library multiplies it by the
// iterations and divides by the time, so 100 ms per pass shows as 120. It counts the source
// picture's pixels, even where the plan's target has another size.
void compter_mpx(benchmark::State& state, std::int32_t larg, std::int32_t haut) {
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(larg) * haut / 1e6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

// range(2): threads (0: the literal pass).
void BM_passe_proportions(benchmark::State& state) {
    const auto larg = static_cast<std::int32_t>(state.range(0));
    const auto haut = static_cast<std::int32_t>(state.range(1));
    jeu_images images;
    test::installer_image(images, test::motif(larg, haut));
    const coins_cadre q = coins_du_cadre(cadre_a_l_echelle(larg));
    // The empty request gives no focal length, so the ratio rests on what the estimator finds or
    // falls back on.
    const estimation_proportions e = estimer_proportions(q, larg, haut, {});
    const plan_proportions plan = planifier_proportions(q, larg, haut, e.rapport, false);
    raster cible;
    // Sized once here, so that allocating the target stays out of the timing.
    cible.redimensionner(plan.larg, plan.haut);
    reglages_boucle r;
    r.fils = static_cast<int>(state.range(2));
    r.litterale = state.range(2) == 0;
    for (auto _ : state) {
        passe_proportions_rapide(images, plan, cible, r);
        benchmark::ClobberMemory();
    }
    compter_mpx(state, larg, haut);
}
BENCHMARK(BM_passe_proportions)
    ->Args({4000, 3000, 0})
    ->Args({4000, 3000, 1})
    ->Args({4000, 3000, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The default method's fast loop on the same picture and frame.
void BM_boucle_defaut_rapide(benchmark::State& state) {
    const auto larg = static_cast<std::int32_t>(state.range(0));
    const auto haut = static_cast<std::int32_t>(state.range(1));
    jeu_images images;
    test::installer_image(images, test::motif(larg, haut));
    const magasin_cadre c = cadre_a_l_echelle(larg);
    etat_geometrie g;
    journal_trace j;
    // These steps build up the one g that the timed pass reads. Keep their order: facteur_aspect
    // and rotation_cadre receive nothing but g, so what they need must already be in it.
    trouver_axes(c, g, j);
    rotation_horizon(c, larg, haut, g);
    constantes_perspective(larg, haut, g);
    facteur_aspect(g);
    rotation_cadre(g);
    echelle_finale(larg, haut, g, j);
    reglages_boucle r;
    r.fils = static_cast<int>(state.range(2));
    for (auto _ : state) {
        passe_defaut_rapide(images, g, r);
        benchmark::ClobberMemory();
    }
    compter_mpx(state, larg, haut);
}
// There is no row for 0 threads, because this function leaves r.litterale at its default.
BENCHMARK(BM_boucle_defaut_rapide)
    ->Args({4000, 3000, 1})
    ->Args({4000, 3000, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
