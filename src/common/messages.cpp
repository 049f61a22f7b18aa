#include "common/messages.h"

namespace tavrin {

// message_ouverture, message_creation and message_jpeg are in erreur.cpp.

std::string message_image_trop_grande(std::int32_t largeur, std::int32_t hauteur) {
    return "Image trop grande pour la mémoire disponible : " + std::to_string(largeur) + " × " +
           std::to_string(hauteur) + " pixels";
}

std::string message_fichier_trop_gros(const std::string& nom) {
    return "Fichier trop gros pour la mémoire disponible : " + nom;
}

std::string message_composantes(int composantes) {
    if (composantes == 4) return "Image JPEG en CMJN (quatre composantes) non prise en charge";
    return "Image JPEG à " + std::to_string(composantes) + " composantes non prise en charge";
}

std::string message_recadrage_trop_grand(std::int64_t largeur, std::int64_t hauteur) {
    return "Recadrage trop grand pour la mémoire disponible : " + std::to_string(largeur) + " × " +
           std::to_string(hauteur) + " pixels";
}

}  // namespace tavrin
