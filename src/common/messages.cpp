#include "common/messages.h"

namespace tavrin {

// message_ouverture, message_creation, cause_systeme and message_jpeg are in
// erreur.cpp.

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

std::string message_trop_de_balayages(int limite) {
    return "Fichier JPEG refusé : plus de " + std::to_string(limite) + " balayages";
}

std::string message_donnees_trop_courtes(std::int32_t largeur, std::int32_t hauteur, std::uint64_t taille) {
    return "Fichier JPEG refusé : " + std::to_string(taille) + " octets de données pour une image de " +
           std::to_string(largeur) + " × " + std::to_string(hauteur) + " pixels, beaucoup trop peu";
}

std::string message_travail_excessif() {
    return "Fichier JPEG refusé : ses balayages demandent trop de travail pour sa taille";
}

std::string message_recadrage_trop_grand(std::int64_t largeur, std::int64_t hauteur) {
    return "Recadrage trop grand pour la mémoire disponible : " + std::to_string(largeur) + " × " +
           std::to_string(hauteur) + " pixels";
}

std::string message_recadrage_trop_petit(std::int64_t largeur, std::int64_t hauteur) {
    return "Recadrage trop petit pour faire une image : " + std::to_string(largeur) + " × " + std::to_string(hauteur) +
           " pixels (il en faut au moins 1 de large et 2 de haut)";
}

}  // namespace tavrin
