#include "shell/fichiers.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/erreur.h"

namespace tavrin {

int systeme_fichiers::ouvrir(const char* nom, int drapeaux, mode_t mode) { return ::open(nom, drapeaux, mode); }
ssize_t systeme_fichiers::ecrire(int fd, const void* octets, std::size_t n) { return ::write(fd, octets, n); }
int systeme_fichiers::synchroniser(int fd) { return ::fsync(fd); }
int systeme_fichiers::fermer(int fd) { return ::close(fd); }
int systeme_fichiers::renommer(const char* de, const char* vers) { return ::rename(de, vers); }
int systeme_fichiers::supprimer(const char* nom) { return ::unlink(nom); }

systeme_fichiers& systeme_reel() {
    static systeme_fichiers s;
    return s;
}

namespace {

// Writes everything, going on after a short write or an interrupted call.
bool tout_ecrire(systeme_fichiers& sys, int fd, const std::vector<std::uint8_t>& octets) {
    std::size_t fait = 0;
    while (fait < octets.size()) {
        const ssize_t n = sys.ecrire(fd, octets.data() + fait, octets.size() - fait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;  // no progress: give up rather than loop
        fait += static_cast<std::size_t>(n);
    }
    return true;
}

std::string dossier_de(const std::string& chemin) {
    const auto barre = chemin.rfind('/');
    if (barre == std::string::npos) return ".";
    if (barre == 0) return "/";
    return chemin.substr(0, barre);
}

std::string base_de(const std::string& chemin) {
    const auto barre = chemin.rfind('/');
    return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}

// The file actually replaced: nom, or the regular file a symbolic link names.
std::string cible_reelle(const std::string& nom) {
    struct stat l;
    if (::lstat(nom.c_str(), &l) == 0 && S_ISLNK(l.st_mode)) {
        struct stat s;
        if (::stat(nom.c_str(), &s) == 0 && S_ISREG(s.st_mode)) {
            std::unique_ptr<char, void (*)(void*)> chemin(::realpath(nom.c_str(), nullptr), std::free);
            if (chemin) return chemin.get();
        }
    }
    return nom;
}

// Writes a special file in place: there is nothing to rename over.
void ecrire_sur_place(const std::string& nom, const std::vector<std::uint8_t>& octets, systeme_fichiers& sys) {
    const int fd = sys.ouvrir(nom.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (fd < 0) throw erreur(message_creation(nom));
    const bool ecrit = tout_ecrire(sys, fd, octets);
    const bool ferme = sys.fermer(fd) == 0;
    if (!ecrit || !ferme) throw erreur(message_creation(nom));
}

}  // namespace

void ecrire_fichier(const std::string& nom, const std::vector<std::uint8_t>& octets, systeme_fichiers& sys) {
    const std::string cible = cible_reelle(nom);
    struct stat existant;
    const bool existe = ::stat(cible.c_str(), &existant) == 0;
    if (existe && S_ISDIR(existant.st_mode)) throw erreur(message_creation(nom));
    if (existe && !S_ISREG(existant.st_mode)) {
        ecrire_sur_place(cible, octets, sys);
        return;
    }
    // A file we may not write stays as it is, although renaming over it
    // would be allowed: its owner made it read-only.
    if (existe && ::access(cible.c_str(), W_OK) != 0) throw erreur(message_creation(nom));

    // A new file beside the target, under a hidden name that no other writer
    // uses (O_EXCL; the process id and a counter make clashes rare).
    // A very long name would leave no room for the suffix.
    const std::string base = base_de(cible);
    const std::string prefixe = dossier_de(cible) + "/." + (base.size() <= 200 ? base : std::string("tavrin")) +
                                ".tmp-" + std::to_string(::getpid()) + "-";
    static std::atomic<unsigned> compteur{0};  // the batch saves from several threads
    std::string temporaire;
    int fd = -1;
    for (int essai = 0; essai < 100 && fd < 0; ++essai) {
        temporaire = prefixe + std::to_string(compteur++);
        fd = sys.ouvrir(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw erreur(message_creation(nom));

    // From here on, any failure removes the temporary file.
    bool ouvert = true;
    auto echec = [&]() {
        if (ouvert) sys.fermer(fd);
        sys.supprimer(temporaire.c_str());
        throw erreur(message_creation(nom));
    };
    // A replaced file keeps its permissions (the new one otherwise gets the
    // usual 0666 less the umask).
    if (existe) (void)::fchmod(fd, existant.st_mode & 07777);
    if (!tout_ecrire(sys, fd, octets)) echec();
    if (sys.synchroniser(fd) != 0) echec();
    ouvert = false;
    if (sys.fermer(fd) != 0) echec();
    if (sys.renommer(temporaire.c_str(), cible.c_str()) != 0) echec();

    // Make the rename itself durable; the file is complete whatever happens here.
    const int dossier = ::open(dossier_de(cible).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dossier >= 0) {
        (void)::fsync(dossier);
        ::close(dossier);
    }
}

}  // namespace tavrin
