#include "frame/cadre.h"

namespace tavrin {

void cadre_initial(magasin_cadre& c) {
    c.nb_points = 5;
    static constexpr std::int32_t x[] = {246, 476, 383, 4, 246};
    static constexpr std::int32_t y[] = {138, 159, 370, 316, 138};
    for (int i = 0; i < 5; ++i) {
        c.xp[i + 1] = x[i];
        c.yp[i + 1] = y[i];
    }
    // Same merge of the first corner with the closing point as the closing
    // does; integer division rounds toward zero.
    c.xp[1] = static_cast<std::int32_t>((static_cast<std::int64_t>(c.xp[1]) + c.xp[5]) / 2);
    c.yp[1] = static_cast<std::int32_t>((static_cast<std::int64_t>(c.yp[1]) + c.yp[5]) / 2);
}

void lister_points(const magasin_cadre& c, journal_trace& j) {
    for (int i = 1; i <= 4; ++i) {
        const std::string n = format_entier(i);
        j.ajouter("xp[" + n + "]:=" + format_entier(c.xp[i]) + "; " + "yp[" + n +
                  "]:=" + format_entier(c.yp[i]) + "; ");
    }
}

}  // namespace tavrin
