// The frame search on a 12-megapixel photo of a sheet (4000 x 3000, a page
// of text on a wooden table), beyond the decoding, on 1 and 2 threads; on
// 1 thread with each source of straight lines (second argument: 0 ours, 1
// OpenCV's Hough transform, 2 its probabilistic one, 3 its line segment
// detector); and the decoding alone, for scale.
//
//   build/bench_detection [--benchmark_...]
//   build/bench_detection --ecrire-photo PHOTO.jpg   (the photo, for bench/trouver_cadre.sh)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "detection/detection.h"
#include "raster/jpeg.h"
#include "support/scenes_detection.h"

using namespace tavrin;

namespace {

test::scene_detection scene_12mp() {
    test::scene_detection s;
    s.vue.larg = 4000;
    s.vue.haut = 3000;
    s.vue.focale_mm = 28;
    s.vue.inclinaison = 25;
    s.vue.roulis = 6;
    s.vue.remplissage = 0.75;
    s.fond = test::fond_scene::bois;
    s.contenu = test::contenu_feuille::texte;
    s.bruit = 3;
    return s;
}

const std::vector<std::uint8_t>& jpeg_12mp() {
    static const std::vector<std::uint8_t> octets = [] {
        test::options_jpeg o;
        o.qualite = 90;
        return test::encoder_jpeg(test::photo_scene(scene_12mp()).rendre(), o);
    }();
    return octets;
}

const raster& photo_12mp() {
    static const raster r = [] {
        raster d;
        decoder_jpeg(jpeg_12mp().data(), jpeg_12mp().size(), d);
        return d;
    }();
    return r;
}

void BM_trouver_cadre(benchmark::State& state) {
    const raster& r = photo_12mp();
    reglages_detection reglages;
    reglages.fils = static_cast<int>(state.range(0));
    reglages.lignes = static_cast<source_lignes>(state.range(1));
    for (auto _ : state) {
        cadre_trouve c = trouver_cadre(r, reglages);
        if (!c.trouve) state.SkipWithError("cadre introuvable");
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_trouver_cadre)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 3})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_decodage(benchmark::State& state) {
    const std::vector<std::uint8_t>& o = jpeg_12mp();
    raster d;
    for (auto _ : state) decoder_jpeg(o.data(), o.size(), d);
}
BENCHMARK(BM_decodage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--ecrire-photo") == 0) {
        const std::vector<std::uint8_t>& o = jpeg_12mp();
        FILE* f = std::fopen(argv[2], "wb");
        if (!f || std::fwrite(o.data(), 1, o.size(), f) != o.size() || std::fclose(f) != 0) return 1;
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
