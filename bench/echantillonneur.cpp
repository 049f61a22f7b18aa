// Samples per second of the bicubic sampler, literal and fast, over a
// 4000 x 3000 picture, at positions a straightening would ask for (a slightly
// rotated and scaled grid, so every sample has a fractional position).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "raster/echantillonneur.h"
#include "raster/echantillonneur_rapide.h"
#include "support/fabrique_jpeg.h"
#include "support/jeu_memoire.h"

namespace {

constexpr std::int32_t largeur = 4000, hauteur = 3000;

tavrin::jeu_images& jeu() {
    static tavrin::jeu_images j = [] {
        tavrin::jeu_images n;
        tavrin::test::installer_image(n, tavrin::test::motif(largeur, hauteur));
        return n;
    }();
    return j;
}

// One iteration samples one output row of 4000 pixels; successive iterations
// walk down the picture. range(0): the source kind.
template <std::uint32_t (*echantillon)(const tavrin::jeu_images&, int, double, double)>
void BM_echantillon(benchmark::State& state) {
    const tavrin::jeu_images& j = jeu();
    const int kind = static_cast<int>(state.range(0));
    const double c = 0.9986295347545738, s = 0.052335956242943835;  // 3 degrees
    std::int32_t ligne = 0;
    std::uint32_t cumul = 0;
    for (auto _ : state) {
        for (std::int32_t col = 0; col < largeur; ++col) {
            const double u = col - largeur / 2.0, v = ligne - hauteur / 2.0;
            const double x = 0.97 * (c * u - s * v) + largeur / 2.0;
            const double y = 0.97 * (s * u + c * v) + hauteur / 2.0;
            cumul += echantillon(j, kind, y, x);
        }
        ligne = (ligne + 1) % hauteur;
    }
    benchmark::DoNotOptimize(cumul);
    state.SetItemsProcessed(state.iterations() * largeur);
}
std::uint32_t litteral(const tavrin::jeu_images& j, int kind, double y, double x) {
    return tavrin::echantillon_bicubique(j, kind, y, x);
}
std::uint32_t rapide(const tavrin::jeu_images& j, int kind, double y, double x) {
    return tavrin::echantillon_bicubique_rapide(j, kind, y, x);
}
BENCHMARK(BM_echantillon<litteral>)->Name("BM_echantillon_bicubique")->Arg(2)->Arg(3);
BENCHMARK(BM_echantillon<rapide>)->Name("BM_echantillon_bicubique_rapide")->Arg(2)->Arg(3);

}  // namespace

BENCHMARK_MAIN();
