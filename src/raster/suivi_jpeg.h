#pragma once
// Progress of a libjpeg decompression or compression, through the library's
// progress monitor: the passes done and the share of the current pass become
// one count out of pas_progression_jpeg, reported only when it grows, and
// exactly pas_progression_jpeg once the work is over.

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "raster/progression.h"

namespace tavrin {

inline constexpr std::int64_t pas_progression_jpeg = 1 << 16;

struct suivi_jpeg {
    jpeg_progress_mgr pub;  // first member: libjpeg sees a jpeg_progress_mgr*
    const rappel_progression* rappel = nullptr;
    std::int64_t dernier = -1;

    // Hooks this monitor into info when there is a callback to call.
    void installer(j_common_ptr info, const rappel_progression& r) {
        if (!r) return;
        rappel = &r;
        pub = {};
        pub.progress_monitor = &suivi_jpeg::moniteur;
        info->progress = &pub;
    }

    // The work is over: reports the total.
    void finir() { annoncer(pas_progression_jpeg); }

private:
    void annoncer(std::int64_t faites) {
        if (rappel == nullptr || faites <= dernier) return;
        dernier = faites;
        try {
            (*rappel)(faites, pas_progression_jpeg);
        } catch (...) {
            // A progress display that fails must not change the work; nothing
            // may be thrown through the library's frames either.
        }
    }

    static void moniteur(j_common_ptr info) {
        auto* s = reinterpret_cast<suivi_jpeg*>(info->progress);
        const jpeg_progress_mgr& p = s->pub;
        // libjpeg may raise its estimate of the passes or of a pass's length
        // as it goes; the share is clamped and the count never goes back.
        const double passes = std::max(p.total_passes, 1);
        const double dans_passe =
            p.pass_limit > 0
                ? std::clamp(static_cast<double>(p.pass_counter) / static_cast<double>(p.pass_limit), 0.0, 1.0)
                : 0.0;
        const double part = std::clamp((p.completed_passes + dans_passe) / passes, 0.0, 1.0);
        // The total is kept for the end of the work.
        const auto faites = std::min<std::int64_t>(static_cast<std::int64_t>(part * pas_progression_jpeg),
                                                   pas_progression_jpeg - 1);
        s->annoncer(faites);
    }
};

}  // namespace tavrin
