#pragma once
// What every fast pixel loop of the straightening shares: whether the
// literal loops are asked for, how many threads to run, running them, and
// reporting progress. The measuring switches are read here and nowhere else:
//
//   TAVRIN_LITTERAL=1   the literal loops, as reglages_boucle::litterale;
//   TAVRIN_THREADS=N    N threads (1 to 256) when the settings give none;
//
// and below 65 536 pixels a loop runs on the calling thread alone unless the
// settings ask for threads.

#include <cstdint>
#include <functional>

#include "straighten/redressement.h"

namespace tavrin {

// Pictures smaller than this many pixels are not worth a thread.
inline constexpr std::int64_t pixels_par_fil_min = 65536;

// True when the literal loops are asked for (settings, or TAVRIN_LITTERAL=1).
bool passes_litterales(const reglages_boucle& reglages);

// Threads for a loop over `pixels` pixels cut into nb_unites units: the
// settings' count, else TAVRIN_THREADS, else the machine's processors; one
// below pixels_par_fil_min unless the settings ask; never more than the units.
int fils_a_lancer(const reglages_boucle& reglages, std::int64_t pixels, std::int32_t nb_unites);

// Runs travailler(0) on the calling thread and travailler(1..nb_fils-1) on
// threads of their own, and waits for all. A thread that cannot be started
// is left out (the others take its work). Returns the number that ran.
// travailler must not throw.
int en_parallele(int nb_fils, const std::function<void(int)>& travailler);

// Calls the settings' progress callback, if any, with (faites, total); a
// callback that throws changes nothing.
void annoncer_progression(const reglages_boucle& reglages, std::int32_t faites, std::int32_t total);

}  // namespace tavrin
