/*
 * Picks a worker count for a pixel loop, runs the workers and joins them before returning. No
 * state is kept between calls: the environment is read again whenever the settings leave a choice
 * open.
 */
#include "straighten/fils_boucles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrin {

bool passes_litterales(const reglages_boucle& reglages) {
    if (reglages.litterale) return true;
    const char* v = std::getenv("TAVRIN_LITTERAL");
    return v && std::strcmp(v, "1") == 0;
}

namespace {

int fils_voulus(const reglages_boucle& r) {
    if (r.fils > 0) return r.fils;
    if (const char* v = std::getenv("TAVRIN_THREADS")) {
        char* fin = nullptr;
        const long n = std::strtol(v, &fin, 10);
        // The whole string must be a number: "8x" and "0" fall through to the processor count,
        // "300" gives 256.
        if (fin != v && *fin == '\0' && n >= 1) return static_cast<int>(std::min<long>(n, 256));
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(std::min(n, 256u)) : 1;
}

}  // namespace

int fils_a_lancer(const reglages_boucle& reglages, std::int64_t pixels, std::int32_t nb_unites) {
    int nb_fils = fils_voulus(reglages);
    // A count from TAVRIN_THREADS is also cut to 1 here; only a count in the settings escapes.
    if (reglages.fils == 0 && pixels < pixels_par_fil_min) nb_fils = 1;
    return std::min(nb_fils, static_cast<int>(nb_unites));
}

int en_parallele(int nb_fils, const std::function<void(int)>& travailler) {
    std::vector<std::thread> fils;
    for (int f = 1; f < nb_fils; ++f) {
        try {
            fils.emplace_back(travailler, f);
        } catch (const std::system_error&) {
            // Indices stay contiguous from 0, but travailler must not count on all nb_fils shares
            // being taken.
            break;  // fewer threads: the others take the work
        }
    }
    travailler(0);
    // Destroying a thread still joinable would end the program.
    for (std::thread& t : fils) t.join();
    return static_cast<int>(fils.size()) + 1;
}

void annoncer_progression(const reglages_boucle& reglages, std::int32_t faites, std::int32_t total) {
    if (!reglages.progression) return;
    try {
        reglages.progression(faites, total);
    } catch (...) {
        // A progress display that fails must not change what the loop does.
    }
}

}  // namespace tavrin
