#include "shell/methodes.h"

#include <array>

#include "editing/recadrage.h"
#include "shell/chaine.h"
#include "shell/commandes.h"
#include "straighten/methode1.h"
#include "straighten/methode3.h"

namespace tavrin {

namespace {

// Each method's crop: the rectangle of its straightened frame, which only
// the method knows how to find from what it left in the state.
void recadrer_defaut(etat_tavrin& e) {
    recadrer_rectangle(e.images, e.journal, rectangle_redresse_defaut(e.geo, e.images.larg_img, e.images.haut_img));
}

void recadrer_methode3(etat_tavrin& e) {
    recadrer_rectangle(e.images, e.journal,
                       rectangle_redresse_methode3(e.cadre, e.geo, e.images.larg_img, e.images.haut_img));
}

// The streamed chain's run of each method.
bool flux_defaut(chaine_flux& c, const std::string& nom, const options_redressement& o, bool recadrer) {
    return c.redresser_enregistrer(nom, o.boucle, recadrer);
}
bool flux_methode1(chaine_flux& c, const std::string& nom, const options_redressement& o, bool) {
    return c.redresser_enregistrer_methode1(nom, o.boucle);
}
bool flux_methode2(chaine_flux& c, const std::string& nom, const options_redressement& o, bool recadrer) {
    return c.redresser_enregistrer_methode2(nom, o.boucle, recadrer);
}
bool flux_methode3(chaine_flux& c, const std::string& nom, const options_redressement& o, bool) {
    return c.redresser_enregistrer_methode3(nom, o.boucle);
}
bool flux_proportions(chaine_flux& c, const std::string& nom, const options_redressement& o, bool recadrer) {
    demande_proportions d = o.proportions;
    d.recadrer = recadrer;
    return c.redresser_enregistrer_proportions(nom, d, o.boucle);
}

const std::array<methode_redressement, 5> table = {{
    {0, "defaut", "Redresser4", garde_travail1, source_travail1, 1,
     [](etat_tavrin& e, const options_redressement& o) { return redresser_defaut(e, o.boucle); }, recadrer_defaut,
     flux_defaut, true, octets_par_pixel_flux, false},
    {1, "methode1", "Redresser", garde_travail1 | garde_travail2 | garde_image, source_image, nb_passes_methode1,
     [](etat_tavrin& e, const options_redressement& o) { return redresser_methode1(e, o.boucle); }, recadrer,
     flux_methode1, false, octets_par_pixel_methode13, false},
    {2, "methode2", "redresser2", garde_travail1, source_travail1, 1,
     [](etat_tavrin& e, const options_redressement& o) { return redresser_methode2(e, o.boucle); }, recadrer,
     flux_methode2, true, octets_par_pixel_flux, false},
    {3, "methode3", "Redresser3", garde_travail1 | garde_travail2 | garde_affichage, source_travail2,
     nb_passes_methode3,
     [](etat_tavrin& e, const options_redressement& o) { return redresser_methode3(e, o.boucle); },
     recadrer_methode3, flux_methode3, false, octets_par_pixel_methode13, false},
    {4, "proportions", "Proportions", garde_travail1, source_travail1, 1,
     [](etat_tavrin& e, const options_redressement& o) { return redresser_proportions(e, o.proportions, o.boucle); },
     recadrer_proportions, flux_proportions, true, octets_par_pixel_proportions, true},
}};

}  // namespace

std::span<const methode_redressement> methodes_redressement() { return table; }

const methode_redressement* methode_numero(int numero) {
    for (const methode_redressement& m : table)
        if (m.numero == numero) return &m;
    return nullptr;
}

std::string liste_methodes(const char* separateur, const char* dernier) {
    std::string s;
    for (std::size_t k = 0; k < table.size(); ++k) {
        if (k > 0) s += k + 1 == table.size() ? dernier : separateur;
        s += std::to_string(table[k].numero);
    }
    return s;
}

const raster& resultat_methode(const etat_tavrin& e, const methode_redressement& m) {
    switch (m.resultat) {
        case source_image: return e.images.image;
        case source_travail2: return e.images.travail2;
        default: return e.images.travail1;
    }
}

void recadrer_resultat(etat_tavrin& e, int methode) {
    const methode_redressement* m = methode_numero(methode);
    if (m) m->recadrer(e);
    else recadrer(e);
}

}  // namespace tavrin
