#pragma once
// The program's commands, without any window: what each button and the
// start-up do to the state. The window and the command-line tool call these
// and show or print what they raise.

#include <cstdint>
#include <string>
#include <vector>

#include "shell/etat.h"
#include "raster/progression.h"
#include "straighten/plan.h"
#include "straighten/proportions.h"
#include "straighten/redressement.h"

namespace tavrin {

// What FormCreate does once its objects exist. arguments are the command
// line's arguments after the program's name; with at least one, remember the
// first as nom_fichier, load it, prepare the image set, build the row tables and
// install the built-in frame. Raises the loading and preparing errors.
void demarrer(etat_tavrin& e, const std::vector<std::string>& arguments,
              std::int32_t largeur_fenetre = largeur_fenetre_initiale);

// "Charger image jpg" once the dialog returned a name.
// progression, when given, follows the decoding, on the calling thread.
void charger(etat_tavrin& e, const std::string& nom,
             std::int32_t largeur_fenetre = largeur_fenetre_initiale,
             const rappel_progression& progression = {});

// "Recharger": loads nom_fichier again.
void recharger(etat_tavrin& e, std::int32_t largeur_fenetre = largeur_fenetre_initiale,
               const rappel_progression& progression = {});

// "Redresser": the default straightening. Returns false, having done nothing,
// when the frame has fewer than five points (the caller then shows
// "Il faut tracer le cadre à redresser."). The pixel loop is the fast one,
// byte for byte the literal one; reglages carry its progress callback (on
// the calling thread) and can force the literal loop.
bool redresser_defaut(etat_tavrin& e, const reglages_boucle& reglages = {});

// A method's plan run on whole rasters, as the window runs it (the work
// rasters put back first, every pass run whole and kept), then its result
// shown, tracing blocked until the next load: false, having done nothing,
// below five frame points. proportions: method 4's request.
bool redresser_plan(etat_tavrin& e, const plan_methode& plan, const reglages_boucle& reglages,
                    const demande_proportions& proportions = {});

// The hidden straightening methods, "Redresser1" (three resampling passes,
// the result in the full-size picture as prepared), "Redresser2" (the same
// geometry in one pass) and "Redresser3" (the default method's steps in four
// passes). Same refusal as redresser_defaut: false, having done nothing,
// below five frame points. Their loops are the fast ones, byte for byte the
// literal ones; reglages as for redresser_defaut (progress over all the
// passes of the method).
bool redresser_methode1(etat_tavrin& e, const reglages_boucle& reglages = {});
bool redresser_methode2(etat_tavrin& e, const reglages_boucle& reglages = {});
bool redresser_methode3(etat_tavrin& e, const reglages_boucle& reglages = {});

// "Proportions réelles": method 4, the frame read as the photograph of a
// real rectangle through a pinhole camera (straighten/proportions.h). Same
// refusal as redresser_defaut; a degenerate frame raises its error before
// anything changes. Without demande.recadrer the result has the picture's
// size (travail1), with it the rectangle alone.
bool redresser_proportions(etat_tavrin& e, const demande_proportions& demande = {},
                           const reglages_boucle& reglages = {});

// Before the rectangle alone (larg x haut) is made: refuses one too thin
// for the encoder (message_recadrage_trop_petit) or one whose picture,
// shown and saved, does not fit the memory available
// (message_recadrage_trop_grand).
void verifier_rectangle_seul(const etat_tavrin& e, std::int32_t larg, std::int32_t haut);

// Method 4's crop: its rectangle alone, at the photo's resolution (the
// longer side as long as the frame's longest side), straightened again from
// the picture as prepared with the ratio the last run used; the uncut
// result stays in travail1. Nothing when the last run made the rectangle
// alone already.
void recadrer_proportions(etat_tavrin& e);

// "Recadrer": cuts the picture shown and saved to the rectangle of the
// frame's corners read as offsets from the centre (xc, yc), as methods 1 to
// 3 leave them; the uncut picture goes to travail1.
void recadrer(etat_tavrin& e);

// "Revenir": shows again the picture the last crop cut.
void revenir(etat_tavrin& e);

// Crop to the straightened frame after straightening method `methode` (a
// number of the method table, shell/methodes.h: its crop), so that the
// result holds the sheet without the margins. After methods 1 and 2 this is "Recadrer"; after the
// default method the rectangle comes from its final corners (rows closer by
// the factor 1.02), after method 3 from its corners turned by its last
// rotation, which "Recadrer" does not know of; both within the picture.
// Same trace lines as "Recadrer".
void recadrer_resultat(etat_tavrin& e, int methode);

// Encodes the picture shown and saved (Image2) and writes it to nom.
// progression, when given, follows the encoding, on the calling thread.
void enregistrer(etat_tavrin& e, const std::string& nom, const rappel_progression& progression = {});

// Name written by "Enregistrer rapide", in the current directory.
inline constexpr const char* nom_enregistrement_rapide = "image-modifiee.jpg";

}  // namespace tavrin
