// The straightening commands: a method's plan run on whole rasters, the
// default method, the hidden methods 1 to 3 and method 4 ("Proportions
// réelles"), with the crops and the revert.

#include "common/erreur.h"
#include "editing/recadrage.h"
#include "frame/cadre.h"
#include "raster/jeu_images.h"
#include "shell/commandes.h"
#include "straighten/methode1.h"
#include "straighten/methode2.h"
#include "straighten/methode3.h"
#include "straighten/methode_defaut.h"
#include "straighten/methode_proportions.h"

namespace tavrin {

namespace {

// Every pass on whole rasters, the work rasters kept for what the window
// shows and for a later method.
class conducteur_entier final : public conducteur_passes {
public:
    explicit conducteur_entier(etat_tavrin& e) : e_(e) {}
    void preparer_rasters() override { retablir_rasters(e_.images); }
    bool rasters_ephemeres() const override { return false; }
    void passe(const passe_plan& p) override {
        raster* cible = &propre_;
        if (p.cible == raster_plan::propre) {
            verifier_rectangle_seul(e_, p.larg, p.haut);
            propre_.redimensionner(p.larg, p.haut);
        } else {
            cible = &raster_du_plan(e_.images, p.cible);
        }
        p.entiere(*cible);
        resultat_ = cible;
    }

    // The last pass's result shown in Image2, tracing blocked until the
    // next load; the frame keeps the corners the method moved, so that a
    // further command starts from them.
    void montrer() {
        e_.cadre.redresse = true;
        e_.cadre.trace_en_cours = false;
        // A result in the picture's own raster (kind 2) is what Image2
        // shows itself until another method hands it a copy of a result.
        // From then on it must be copied too, or it would not be shown.
        jeu_images& j = e_.images;
        afficher_resultat(j, resultat_ == &j.image ? (j.image2_separee ? resultat_ : nullptr) : resultat_);
    }

private:
    etat_tavrin& e_;
    raster propre_;
    raster* resultat_ = nullptr;
};

}  // namespace

bool redresser_plan(etat_tavrin& e, const plan_methode& plan, const reglages_boucle& reglages,
                    const demande_proportions& proportions) {
    // The one condition the program checks itself: a closed frame.
    if (e.cadre.nb_points < 5) return false;
    conducteur_entier d(e);
    plan.etapes({e.cadre, e.images, e.geo, e.journal, reglages, proportions}, d);
    d.montrer();
    return true;
}

bool redresser_defaut(etat_tavrin& e, const reglages_boucle& reglages) {
    return redresser_plan(e, plan_defaut, reglages);
}
bool redresser_methode1(etat_tavrin& e, const reglages_boucle& reglages) {
    return redresser_plan(e, plan_methode1, reglages);
}
bool redresser_methode2(etat_tavrin& e, const reglages_boucle& reglages) {
    return redresser_plan(e, plan_methode2, reglages);
}
bool redresser_methode3(etat_tavrin& e, const reglages_boucle& reglages) {
    return redresser_plan(e, plan_methode3, reglages);
}
bool redresser_proportions(etat_tavrin& e, const demande_proportions& demande, const reglages_boucle& reglages) {
    return redresser_plan(e, plan_methode4, reglages, demande);
}

void verifier_rectangle_seul(const etat_tavrin& e, std::int32_t larg, std::int32_t haut) {
    verifier_taille_resultat(larg, haut);
    // The result until it is saved, and the copy of it that is shown.
    const std::uint64_t pixels = static_cast<std::uint64_t>(larg) * static_cast<std::uint64_t>(haut);
    if (pixels > plafond_pixels ||
        octets_resultat(pixels, e.images.image_jpeg.progressif) + pixels * 4 + pixels / 2 > memoire_disponible())
        throw erreur(message_recadrage_trop_grand(larg, haut));
}

void recadrer_proportions(etat_tavrin& e) {
    if (e.geo.rectangle_seul || !(e.geo.rapport > 0)) return;
    const plan_proportions plan =
        planifier_proportions(coins_du_cadre(e.cadre), e.images.larg_img, e.images.haut_img, e.geo.rapport, true);
    // The rectangle alone, in a picture of its own size, as the method's
    // pass makes it.
    conducteur_entier d(e);
    passe_plan p;
    p.cible = raster_plan::propre;
    p.larg = plan.larg;
    p.haut = plan.haut;
    p.entiere = [&](raster& cible) { passe_proportions_rapide(e.images, plan, cible, {}); };
    d.passe(p);
    e.geo.rectangle_seul = true;
    d.montrer();
}

void recadrer(etat_tavrin& e) { recadrer_coins(e.images, e.cadre, e.geo, e.journal); }

void revenir(etat_tavrin& e) { revenir_recadrage(e.images); }

}  // namespace tavrin
