/*
 * Builds the sentences for pictures, files and crops that are refused or unreadable. Numbers are
 * turned into text and passed to traduire_avec in the order of the placeholders in the French
 * template. No function here checks the limit it reports: the caller decides when to refuse.
 */
#include "common/messages.h"

namespace tavrin {

// message_ouverture, message_creation, cause_systeme and message_jpeg are in
// erreur.cpp.

std::string message_image_trop_grande(std::int32_t largeur, std::int32_t hauteur) {
    // The list holds views of the to_string temporaries, which live until the end of this
    // statement; the views must not be kept beyond the call.
    return traduire_avec("Image trop grande pour la mémoire disponible : %s × %s pixels",
                         {std::to_string(largeur), std::to_string(hauteur)});
}

std::string message_fichier_trop_gros(const std::string& nom) {
    return traduire_avec("Fichier trop gros pour la mémoire disponible : %s", {nom});
}

std::string message_composantes(int composantes) {
    // Four components have a sentence of their own; another count is printed, so 2 reads "Image
    // JPEG à 2 composantes non prise en charge".
    if (composantes == 4) return traduire("Image JPEG en CMJN (quatre composantes) non prise en charge");
    return traduire_avec("Image JPEG à %s composantes non prise en charge", {std::to_string(composantes)});
}

std::string message_trop_de_balayages(int limite) {
    return traduire_avec("Fichier JPEG refusé : plus de %s balayages", {std::to_string(limite)});
}

std::string message_donnees_trop_courtes(std::int32_t largeur, std::int32_t hauteur, std::uint64_t taille) {
    // taille is the last parameter but the first value in the sentence. All three are strings by
    // now, so a wrong order would still compile.
    return traduire_avec(
        "Fichier JPEG refusé : %s octets de données pour une image de %s × %s pixels, beaucoup trop peu",
        {std::to_string(taille), std::to_string(largeur), std::to_string(hauteur)});
}

std::string message_image_illisible(const std::string& format, const std::string& raison) {
    // The library's words on one line, without the line ends some add.
    std::string r = raison;
    // Works on the copy, one character for one: "\r\n" inside the text becomes two spaces, while
    // at the end it is trimmed below.
    for (char& c : r)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return traduire_avec("Image %s illisible, endommagée ou tronquée (« %s »)", {format, r});
}

std::string message_donnees_trop_courtes(const std::string& format, std::int32_t largeur, std::int32_t hauteur,
                                         std::uint64_t taille) {
    return traduire_avec("Fichier %s refusé : %s octets de données pour une image de %s × %s pixels, beaucoup trop peu",
                         {format, std::to_string(taille), std::to_string(largeur), std::to_string(hauteur)});
}

std::string message_travail_excessif() {
    return traduire("Fichier JPEG refusé : ses balayages demandent trop de travail pour sa taille");
}

std::string message_recadrage_trop_grand(std::int64_t largeur, std::int64_t hauteur) {
    return traduire_avec("Recadrage trop grand pour la mémoire disponible : %s × %s pixels",
                         {std::to_string(largeur), std::to_string(hauteur)});
}

std::string message_recadrage_trop_petit(std::int64_t largeur, std::int64_t hauteur) {
    // The two literals join into one catalogue key, including the space after "large". Sizes are
    // printed as given, zero or negative too.
    return traduire_avec("Recadrage trop petit pour faire une image : %s × %s pixels (il en faut au moins 1 de large "
                         "et 2 de haut)",
                         {std::to_string(largeur), std::to_string(hauteur)});
}

}  // namespace tavrin
