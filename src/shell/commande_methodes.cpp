// The hidden commands: straightening methods 1 to 3, crop and revert; and
// the run of a method's plan on whole rasters, which every straightening
// button uses.

#include "editing/recadrage.h"
#include "frame/cadre.h"
#include "raster/jeu_images.h"
#include "shell/commandes.h"
#include "straighten/methode1.h"
#include "straighten/methode2.h"
#include "straighten/methode3.h"

namespace tavrin {

namespace {

// Every pass on whole rasters, the work rasters kept for what the window
// shows and for a later method.
class conducteur_entier final : public conducteur_passes {
public:
    explicit conducteur_entier(jeu_images& j) : j_(j) {}
    void preparer_rasters() override { retablir_rasters(j_); }
    bool rasters_ephemeres() const override { return false; }
    void passe(const passe_plan& p) override { p.entiere(); }

private:
    jeu_images& j_;
};

// Tracing stays blocked until the next load; the frame keeps the corners
// the method moved, so that a further command starts from them.
void terminer(etat_tavrin& e) {
    e.cadre.redresse = true;
    e.cadre.trace_en_cours = false;
}

}  // namespace

bool redresser_plan(etat_tavrin& e, const plan_methode& plan, const reglages_boucle& reglages) {
    // The one condition the program checks itself: a closed frame.
    if (e.cadre.nb_points < 5) return false;
    conducteur_entier d(e.images);
    plan.etapes({e.cadre, e.images, e.geo, e.journal, reglages}, d);
    return true;
}

bool redresser_methode1(etat_tavrin& e, const reglages_boucle& reglages) {
    if (!redresser_plan(e, plan_methode1, reglages)) return false;
    terminer(e);
    // The result lies in the raster of kind 2, which Image2 shows itself
    // until another method hands it a copy of a result. From then on the
    // result must be copied too, or the straightening would not be shown.
    afficher_resultat(e.images, e.images.image2_separee ? &e.images.image : nullptr);
    return true;
}

bool redresser_methode2(etat_tavrin& e, const reglages_boucle& reglages) {
    if (!redresser_plan(e, plan_methode2, reglages)) return false;
    terminer(e);
    afficher_resultat(e.images, &e.images.travail1);
    return true;
}

bool redresser_methode3(etat_tavrin& e, const reglages_boucle& reglages) {
    if (!redresser_plan(e, plan_methode3, reglages)) return false;
    terminer(e);
    afficher_resultat(e.images, &e.images.travail2);
    return true;
}

void recadrer(etat_tavrin& e) { recadrer_coins(e.images, e.cadre, e.geo, e.journal); }

void revenir(etat_tavrin& e) { revenir_recadrage(e.images); }

}  // namespace tavrin
