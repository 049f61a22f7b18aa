#include "shell/commandes.h"

namespace tavrin {

namespace {

// The picture of the image set's compressed data, prepared: tracing is
// unblocked and the frame is no longer straightened (its points are kept).
void preparer(etat_tavrin& e, std::int32_t largeur_fenetre, const rappel_progression& progression = {}) {
    preparer_images(e.images, largeur_fenetre, progression);
    e.cadre.trace_en_cours = false;
    e.cadre.redresse = false;
}

}  // namespace

void demarrer(etat_tavrin& e, const std::vector<std::string>& arguments, std::int32_t largeur_fenetre) {
    if (arguments.empty()) return;
    // The name is kept before the file is opened, so that "Recharger" tries
    // the same file again after a failed start.
    e.nom_fichier = arguments.front();
    charger_fichier(e.images, e.nom_fichier);
    preparer(e, largeur_fenetre);
    tables_lignes(e.images);
    cadre_initial(e.cadre);
}

void charger(etat_tavrin& e, const std::string& nom, std::int32_t largeur_fenetre,
             const rappel_progression& progression) {
    charger_fichier(e.images, nom);
    e.nom_fichier = nom;  // only once the file has been read
    preparer(e, largeur_fenetre, progression);
    tables_lignes(e.images);
}

void recharger(etat_tavrin& e, std::int32_t largeur_fenetre, const rappel_progression& progression) {
    charger_fichier(e.images, e.nom_fichier);
    preparer(e, largeur_fenetre, progression);
    tables_lignes(e.images);
    e.cadre.redresse = false;
}

}  // namespace tavrin
