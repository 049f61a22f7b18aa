#pragma once
// Every French text the program shows or prints to its user as a message:
// the errors its commands raise (shown in a message box by the window,
// printed by the command-line tool), the information it gives, and the
// captions of its progress dialogs. UTF-8. A message that names a file or a
// size is built by the function that goes with it, as one sentence with
// placeholders that the catalogue translates whole.
//
// The French texts are the keys of the catalogues (common/traduction.h): the
// constants hold them untranslated and are translated where they are shown
// (the error type translates the message it is given); the functions return
// the message in the user's language.

#include <cstdint>
#include <string>

#include "common/traduction.h"

namespace tavrin {

namespace messages {

// Floating-point and range errors of the arithmetic and the pixel loops.
inline constexpr const char* division_par_zero = a_traduire("Division par zéro en virgule flottante");
inline constexpr const char* operation_incorrecte = a_traduire("Opération en virgule flottante incorrecte");
inline constexpr const char* debordement = a_traduire("Débordement en virgule flottante");
inline constexpr const char* indice_ligne = a_traduire("Indice ligne hors limites");
// Out of memory, wherever it happens.
inline constexpr const char* memoire_insuffisante = a_traduire("Mémoire insuffisante");
// Compressed data that decodes to another size than its header announced.
inline constexpr const char* donnees_incoherentes = a_traduire("Données JPEG incohérentes avec leur en-tête");
// A save with no picture loaded.
inline constexpr const char* aucune_image = a_traduire("Aucune image à enregistrer.");
// Said once after a load whose stream the JPEG library had to mend (a
// warning, not an error).
inline constexpr const char* fichier_endommage = a_traduire("Attention : fichier JPEG incomplet ou endommagé");
// The note of a colour profile whose APP2 segments do not make one profile.
inline constexpr const char* note_profil_icc_refuse =
    a_traduire("Métadonnées : profil de couleur ICC non repris (segments APP2 incomplets ou incohérents)");
// A straightening asked for before the frame is closed (information, not an error).
inline constexpr const char* cadre_absent = a_traduire("Il faut tracer le cadre à redresser.");

// Captions of the progress dialogs.
inline constexpr const char* chargement_en_cours = a_traduire("Chargement en cours…");
inline constexpr const char* enregistrement_en_cours = a_traduire("Enregistrement en cours…");
inline constexpr const char* redressement_en_cours = a_traduire("Redressement en cours…");

}  // namespace messages

// "Impossible d'ouvrir le fichier <nom>".
std::string message_ouverture(const std::string& nom);
// "Impossible de créer le fichier <nom>".
std::string message_creation(const std::string& nom);
// "Impossible de créer le fichier <nom> : <cause>", cause already in the
// user's language.
std::string message_creation(const std::string& nom, const std::string& cause);
// "Impossible de créer le fichier <nom> : <cause>", the cause being the
// system's reason (an errno value); see cause_systeme.
std::string message_creation(const std::string& nom, int code);
// The reason an errno value gives, in the user's language, for the causes a
// user can act on (full disk, read-only file system, quota, permissions,
// missing directory, ...); others read "erreur système n° N". Never the C
// library's text: the program's catalogue decides the language of the whole
// message.
std::string cause_systeme(int code);
// The cause given for a folder to create where a file of that name is.
inline constexpr const char* cause_pas_un_dossier = a_traduire("un fichier de ce nom existe et n'est pas un dossier");
// The cause given for a target without any write permission bit.
inline constexpr const char* cause_lecture_seule = a_traduire("fichier en lecture seule");
// "Erreur JPEG #<code>": an error of the JPEG library, by its code.
std::string message_jpeg(int code);
// A picture refused at load for the memory it would need.
std::string message_image_trop_grande(std::int32_t largeur, std::int32_t hauteur);
// A file refused at load for the memory its bytes would need.
std::string message_fichier_trop_gros(const std::string& nom);
// Files whose number of components is neither 1 (grey) nor 3 (colour).
std::string message_composantes(int composantes);
// A JPEG stream refused at its scan number limite + 1.
std::string message_trop_de_balayages(int limite);
// A stream far too short for the picture it announces, refused at load.
std::string message_donnees_trop_courtes(std::int32_t largeur, std::int32_t hauteur, std::uint64_t taille);
// A stream whose scans ask for too much decoding work for its size.
std::string message_travail_excessif();
// A picture file of format (PNG, TIFF, WebP, HEIF) that its library cannot
// read: damaged, cut short, or of a kind it does not decode; raison is the
// library's own words.
std::string message_image_illisible(const std::string& format, const std::string& raison);
// A picture file of format whose data are far too short for its size.
std::string message_donnees_trop_courtes(const std::string& format, std::int32_t largeur, std::int32_t hauteur,
                                         std::uint64_t taille);
// A crop whose rectangle would need more memory than there is.
std::string message_recadrage_trop_grand(std::int64_t largeur, std::int64_t hauteur);
// A crop or a rectangle alone too thin to be a picture the encoder writes.
std::string message_recadrage_trop_petit(std::int64_t largeur, std::int64_t hauteur);

}  // namespace tavrin
