/*
 * Builds the sentences for files that cannot be opened or created and for JPEG error codes, and
 * turns errno values into a cause in words. Each sentence is looked up as a whole template before
 * the name and cause go in, so a French literal here must match its catalogue key byte for byte,
 * or the text stays in French. A creation failure known by its errno goes through cause_systeme,
 * then through the overload that takes a cause.
 */
#include "common/erreur.h"

#include <cerrno>

namespace tavrin {

std::string message_ouverture(const std::string& nom) {
    return traduire_avec("Impossible d'ouvrir le fichier %s", {nom});
}

std::string message_creation(const std::string& nom) {
    return traduire_avec("Impossible de créer le fichier %s", {nom});
}

std::string message_creation(const std::string& nom, const std::string& cause) {
    return traduire_avec("Impossible de créer le fichier %s : %s", {nom, cause});
}

// Pass errno as saved right after the failed call, since a later call may overwrite it. ENOSPC on
// a.jpg gives "Impossible de créer le fichier a.jpg : plus de place sur le disque".
std::string message_creation(const std::string& nom, int code) { return message_creation(nom, cause_systeme(code)); }

std::string cause_systeme(int code) {
    switch (code) {
        case ENOSPC: return traduire("plus de place sur le disque");
        case EDQUOT: return traduire("quota de disque dépassé");
        case EROFS: return traduire("système de fichiers en lecture seule");
        case EACCES:
        case EPERM: return traduire("permission refusée");
        case ENOENT: return traduire("dossier inexistant");
        case ENOTDIR: return traduire("un élément du chemin n'est pas un dossier");
        case EISDIR: return traduire("c'est un dossier");
        case ENAMETOOLONG: return traduire("nom de fichier trop long");
        case ELOOP: return traduire("trop de liens symboliques");
        case EIO: return traduire("erreur d'entrée-sortie");
        case EFBIG: return traduire("fichier trop gros");
        case EMFILE:
        case ENFILE: return traduire("trop de fichiers ouverts");
        case ENOMEM: return traduire("mémoire insuffisante");
        case EBUSY:
        case ETXTBSY: return traduire("fichier occupé");
        case EXDEV: return traduire("autre système de fichiers");
        case ENXIO: return traduire("aucun programme ne lit ce tube");
        case EPIPE: return traduire("le programme qui lisait le tube l'a fermé");
        // ENOTSUP has the same value on Linux, so a case of its own here would not compile.
        case EOPNOTSUPP: return traduire("opération non prise en charge par ce système de fichiers");
        default: return traduire_avec("erreur système n° %s", {std::to_string(code)});
    }
}

std::string message_jpeg(int code) {
    return traduire_avec("Erreur JPEG #%s", {std::to_string(code)});
}

}  // namespace tavrin
