#include "frame/trace.h"

#include <cstdlib>
#include <string>

#include "common/reel.h"
#include "frame/fermeture.h"

namespace tavrin {

namespace {

std::string ligne_point(std::int32_t indice, std::int32_t x, std::int32_t y) {
    const std::string n = format_entier(indice);
    return "xp[" + n + "]:=" + format_entier(x) + "; yp[" + n + "]:=" + format_entier(y);
}

}  // namespace

void appui_souris(magasin_cadre& c, const jeu_images& images, toile& t, horloge& h,
                  journal_trace& j, std::int32_t x, std::int32_t y) {
    if (c.redresse) return;  // the straightened picture takes no frame

    // The time since the last accepted press is counted forward across
    // midnight: a press at 00:00:00.100 after one at 23:59:59.800 is 300 ms
    // later. (A plain difference of the two times of day would be negative
    // there and would turn every press of the next day into a double press,
    // locking tracing for up to a day.) With no earlier press the last time
    // is 0, so a first press in the first 500 ms after midnight still counts
    // as a double press.
    const std::int32_t maintenant = h.heure_ms();
    std::int64_t ecart = static_cast<std::int64_t>(maintenant) - c.t_dernier_clic;
    if (ecart < 0) ecart += ms_par_jour;
    if (ecart < intervalle_double_appui) {
        // A double press closes the trace in progress. With no trace in
        // progress (the third press of a triple click, say) there is nothing
        // to close: running the closing again would convert the already
        // converted points a second time.
        if (c.trace_en_cours) fermer_cadre(c, images, t, j);
        return;
    }

    c.t_dernier_clic = maintenant;
    t.mode(mode_crayon::inverse);
    if (!c.trace_en_cours) {
        t.deplacer_vers(x, y);
        c.nb_points = 1;
        c.xp[1] = x;
        c.yp[1] = y;
        c.trace_en_cours = true;
    } else {
        t.ligne_vers(x, y);  // the side from the last point
    }
    c.x_souris = x;
    c.y_souris = y;
    c.x_ancre = x;
    c.y_ancre = y;
    j.ajouter(ligne_point(c.nb_points, x, y));
}

void deplacement_souris(magasin_cadre& c, const jeu_images&, toile& t, journal_trace&,
                        std::int32_t x, std::int32_t y) {
    if (!c.trace_en_cours) return;
    // Drawing back from the previous mouse position to the last point
    // removes the previous rubber band (inverted twice) but for the previous
    // mouse position, which that band left out; it is marked in yellow.
    t.ligne_vers(c.x_ancre, c.y_ancre);
    t.pixel(c.x_souris, c.y_souris, couleur_jaune);
    t.ligne_vers(x, y);
    c.x_souris = x;
    c.y_souris = y;
}

void relachement_souris(magasin_cadre& c, const jeu_images&, toile& t, journal_trace& j,
                        std::int32_t x, std::int32_t y) {
    if (!c.trace_en_cours) return;
    t.deplacer_vers(c.x_ancre, c.y_ancre);
    t.ligne_vers(x, y);
    c.x_ancre = x;
    c.y_ancre = y;
    c.x_souris = x;
    c.y_souris = y;

    // While tracing, 1 <= nb_points <= 40: the press that starts a trace
    // sets 1 and the releases never go past 40.
    const std::int32_t n = c.nb_points;
    c.xp[n] = x;
    c.yp[n] = y;
    j.ajouter(ligne_point(1, x, y));  // this line always names entry 1

    const std::int64_t distance = std::llabs(static_cast<std::int64_t>(x) - c.xp[n - 1]) +
                                  std::llabs(static_cast<std::int64_t>(y) - c.yp[n - 1]);
    // At the last entry the store is full: an accepted point replaces
    // point 40 and the count stays.
    if (distance > distance_acceptation && n < max_points) c.nb_points = n + 1;
    j.ajouter(ligne_point(c.nb_points, x, y));
}

}  // namespace tavrin
