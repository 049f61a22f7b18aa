#include "common/erreur.h"

namespace tavrin {

std::string message_ouverture(const std::string& nom) {
    return "Impossible d'ouvrir le fichier " + nom;
}

std::string message_creation(const std::string& nom) {
    return "Impossible de créer le fichier " + nom;
}

std::string message_jpeg(int code) {
    return "Erreur JPEG #" + std::to_string(code);
}

}  // namespace tavrin
