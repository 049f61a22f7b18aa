/*
 * Keeps the table of straightening methods and runs, streams, finds and crops through its entries.
 * A caller picks an entry by number or walks the span, and the entry's plan drives both the
 * whole-raster run and the streamed one. The last pass of that plan also tells which raster holds
 * the result. A crop reads the frame and geometry kept in the state, so it comes after the run
 * that leaves them there.
 */
#include "shell/methodes.h"

#include <array>

#include "editing/recadrage.h"
#include "shell/chaine.h"
#include "shell/commandes.h"
#include "straighten/methode1.h"
#include "straighten/methode2.h"
#include "straighten/methode3.h"
#include "straighten/methode_defaut.h"
#include "straighten/methode_proportions.h"

namespace tavrin {

namespace {

// Each method's crop rectangle: that of its straightened frame, which only
// the method knows how to find from what it left in the state.
rectangle_reel rectangle_defaut(const etat_tavrin& e) {
    return rectangle_redresse_defaut(e.geo, e.images.larg_img, e.images.haut_img);
}
rectangle_reel rectangle_aux_coins(const etat_tavrin& e) { return rectangle_coins(e.cadre, e.geo); }
rectangle_reel rectangle_methode3(const etat_tavrin& e) {
    return rectangle_redresse_methode3(e.cadre, e.geo, e.images.larg_img, e.images.haut_img);
}

// The crop to a method's rectangle.
template <rectangle_reel (*R)(const etat_tavrin&)>
void recadrer_a(etat_tavrin& e) {
    // R is a template argument, so each rectangle function gives a plain function that fits the
    // recadrer field. An entry names the same function in both fields, which keeps the window's
    // crop and the streamed cut on one rectangle.
    recadrer_rectangle(e.images, e.journal, R(e));
}

// Entries are filled by position, so they must follow the field order of methode_redressement.
const std::array<methode_redressement, 5> table = {{
    {0, "defaut", "Redresser4", garde_travail1, &plan_defaut, rectangle_defaut,
     recadrer_a<rectangle_defaut>, true, octets_par_pixel_flux, false},
    {1, "methode1", "Redresser", garde_travail1 | garde_travail2 | garde_image,
     &plan_methode1, rectangle_aux_coins, recadrer_a<rectangle_aux_coins>, false, octets_par_pixel_methode13, false},
    {2, "methode2", "redresser2", garde_travail1, &plan_methode2, rectangle_aux_coins,
     recadrer_a<rectangle_aux_coins>, true, octets_par_pixel_flux, false},
    {3, "methode3", "Redresser3", garde_travail1 | garde_travail2 | garde_affichage,
     &plan_methode3, rectangle_methode3, recadrer_a<rectangle_methode3>, false,
     octets_par_pixel_methode13, false},
    {4, "proportions", "Proportions", garde_travail1, &plan_methode4, nullptr,
     recadrer_proportions, true, octets_par_pixel_proportions, true},
}};

}  // namespace

bool methode_redressement::redresser(etat_tavrin& e, const options_redressement& o) const {
    return redresser_plan(e, *plan, o.boucle, o.proportions);
}

bool methode_redressement::enregistrer_en_flux(chaine_flux& c, const std::string& nom,
                                               const options_redressement& o, bool recadrer) const {
    demande_proportions d = o.proportions;
    d.recadrer = recadrer;
    // Methods 1 and 3 pass nullptr here even when a crop is asked, since their flux_recadre is
    // false. Method 4 passes nullptr too, its rectangle being null: its crop travels in
    // d.recadrer.
    return c.redresser_enregistrer_plan(nom, *plan, o.boucle, recadrer && flux_recadre ? rectangle : nullptr, d);
}

std::span<const methode_redressement> methodes_redressement() { return table; }

const methode_redressement* methode_numero(int numero) {
    for (const methode_redressement& m : table)
        if (m.numero == numero) return &m;
    return nullptr;
}

std::string liste_methodes(const char* separateur, const char* dernier) {
    std::string s;
    for (std::size_t k = 0; k < table.size(); ++k) {
        // With the five entries, ", " and " ou " give "0, 1, 2, 3 ou 4".
        if (k > 0) s += k + 1 == table.size() ? dernier : separateur;
        s += std::to_string(table[k].numero);
    }
    return s;
}

// The plan needs at least one pass, as back() has no meaning on an empty list. The reference
// points into e and lives no longer than it.
const raster& resultat_methode(const etat_tavrin& e, const methode_redressement& m) {
    // Its last pass's target (the whole picture's, for method 4).
    switch (m.plan->trajets.back().cible) {
        case raster_plan::image: return e.images.image;
        case raster_plan::travail2: return e.images.travail2;
        default: return e.images.travail1;
    }
}

void recadrer_resultat(etat_tavrin& e, int methode) {
    const methode_redressement* m = methode_numero(methode);
    if (m) m->recadrer(e);
    else recadrer(e);
}

}  // namespace tavrin
