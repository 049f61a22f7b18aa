// Loading and preparing a 4000 x 3000 JPEG file: reading the file and its
// header, decoding, display scale and copy, work rasters and row tables.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "raster/jeu_images.h"
#include "raster/jpeg.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"

namespace {

const tavrin::test::dossier_temp& dossier() {
    static const tavrin::test::dossier_temp d;
    return d;
}

std::string fichier(bool progressif) {
    static const tavrin::raster image = tavrin::test::motif(4000, 3000);
    static const std::string base = tavrin::test::ecrire_jpeg(dossier(), "base.jpg", image);
    static const std::string prog =
        tavrin::test::ecrire_jpeg(dossier(), "progressif.jpg", image, {.progressif = true});
    return progressif ? prog : base;
}

// range(0): progressive file; range(1): a new image set for every load (the
// first load of a run, memory touched for the first time) rather than
// loading again into the same one (as "Recharger" does).
void BM_charger_et_preparer(benchmark::State& state) {
    const std::string nom = fichier(state.range(0) != 0);
    const bool neuf = state.range(1) != 0;
    auto j = std::make_unique<tavrin::jeu_images>();
    for (auto _ : state) {
        if (neuf) {
            state.PauseTiming();
            j = std::make_unique<tavrin::jeu_images>();
            state.ResumeTiming();
        }
        tavrin::charger_fichier(*j, nom);
        tavrin::preparer_images(*j);
        tavrin::tables_lignes(*j);
        benchmark::DoNotOptimize(j->lignes_t2.data());
    }
    state.SetItemsProcessed(state.iterations() * 4000 * 3000);
    state.SetLabel(std::string(state.range(0) ? "progressive" : "baseline") + (neuf ? ", new image set" : ", reload"));
}
BENCHMARK(BM_charger_et_preparer)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The decoding alone, for comparison.
void BM_decoder(benchmark::State& state) {
    tavrin::jeu_images j;
    tavrin::charger_fichier(j, fichier(state.range(0) != 0));
    tavrin::raster sortie;
    for (auto _ : state) {
        tavrin::decoder_jpeg(j.image_jpeg.donnees.data(), j.image_jpeg.donnees.size(), sortie);
        benchmark::DoNotOptimize(sortie.donnees());
    }
    state.SetItemsProcessed(state.iterations() * 4000 * 3000);
    state.SetLabel(state.range(0) ? "progressive" : "baseline");
}
BENCHMARK(BM_decoder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
