#include "common/erreur.h"

#include <cerrno>

namespace tavrin {

std::string message_ouverture(const std::string& nom) {
    return "Impossible d'ouvrir le fichier " + nom;
}

std::string message_creation(const std::string& nom) {
    return "Impossible de créer le fichier " + nom;
}

std::string message_creation(const std::string& nom, int code) {
    return message_creation(nom) + " : " + cause_systeme(code);
}

std::string cause_systeme(int code) {
    switch (code) {
        case ENOSPC: return "plus de place sur le disque";
        case EDQUOT: return "quota de disque dépassé";
        case EROFS: return "système de fichiers en lecture seule";
        case EACCES:
        case EPERM: return "permission refusée";
        case ENOENT: return "dossier inexistant";
        case ENOTDIR: return "un élément du chemin n'est pas un dossier";
        case EISDIR: return "c'est un dossier";
        case ENAMETOOLONG: return "nom de fichier trop long";
        case ELOOP: return "trop de liens symboliques";
        case EIO: return "erreur d'entrée-sortie";
        case EFBIG: return "fichier trop gros";
        case EMFILE:
        case ENFILE: return "trop de fichiers ouverts";
        case ENOMEM: return "mémoire insuffisante";
        case EBUSY:
        case ETXTBSY: return "fichier occupé";
        case EXDEV: return "autre système de fichiers";
        case ENXIO: return "aucun programme ne lit ce tube";
        case EPIPE: return "le programme qui lisait le tube l'a fermé";
        case EOPNOTSUPP: return "opération non prise en charge par ce système de fichiers";
        default: return "erreur système n° " + std::to_string(code);
    }
}

std::string message_jpeg(int code) {
    return "Erreur JPEG #" + std::to_string(code);
}

}  // namespace tavrin
