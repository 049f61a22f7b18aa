#include "shell/fichiers.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <span>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/erreur.h"

namespace tavrin {

namespace {

[[noreturn]] void echouer(const std::string& nom, int code) { throw erreur(message_creation(nom, code)); }

// Writes everything, going on after a short write or an interrupted call.
// On failure errno tells why.
bool tout_ecrire(systeme_fichiers& sys, int fd, std::span<const std::uint8_t> octets) {
    std::size_t fait = 0;
    while (fait < octets.size()) {
        const ssize_t n = sys.ecrire(fd, octets.data() + fait, octets.size() - fait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {  // no progress: give up rather than loop
            errno = EIO;
            return false;
        }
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

// Writes a special file in place: there is nothing to rename over. The file
// is opened without waiting: a pipe nobody reads fails at once (ENXIO)
// instead of blocking until a reader comes; once open, writes wait as usual.
void ecrire_sur_place(const std::string& nom, const std::string& cible, std::span<const std::uint8_t> octets,
                      systeme_fichiers& sys) {
    const int fd = sys.ouvrir(cible.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) echouer(nom, errno);
    const int drapeaux = ::fcntl(fd, F_GETFL);
    if (drapeaux != -1) (void)::fcntl(fd, F_SETFL, drapeaux & ~O_NONBLOCK);
    const bool ecrit = tout_ecrire(sys, fd, octets);
    int code = ecrit ? 0 : errno;
    const bool ferme = sys.fermer(fd) == 0;
    if (ecrit && !ferme) code = errno;
    if (!ecrit || !ferme) echouer(nom, code);
}

// A hidden name beside the target that no other writer uses: the process
// id and a counter make clashes rare, and the callers create it exclusively.
// A very long name would leave no room for the suffix.
class noms_temporaires {
public:
    explicit noms_temporaires(const std::string& cible) {
        const std::string base = base_de(cible);
        prefixe_ = dossier_de(cible) + "/." + (base.size() <= 200 ? base : std::string("tavrin")) + ".tmp-" +
                   std::to_string(::getpid()) + "-";
    }
    std::string suivant() {
        static std::atomic<unsigned> compteur{0};  // the batch saves from several threads
        return prefixe_ + std::to_string(compteur++);
    }

private:
    std::string prefixe_;
};

// Removes the hidden temporary names of this target that a program killed
// between naming its finished file and renaming it over the target left
// behind: ".<name>.tmp-<pid>-<n>" whose process no longer exists. A name of a
// running process (ours, another save under way, or a reused process id) is
// left alone; nothing else in the directory is touched.
void nettoyer_restes(const std::string& cible) {
    const std::string base = base_de(cible);
    const std::string prefixe = "." + (base.size() <= 200 ? base : std::string("tavrin")) + ".tmp-";
    const std::string dossier = dossier_de(cible);
    DIR* d = ::opendir(dossier.c_str());
    if (d == nullptr) return;
    while (const struct dirent* f = ::readdir(d)) {
        const std::string n = f->d_name;
        if (n.size() <= prefixe.size() || n.compare(0, prefixe.size(), prefixe) != 0) continue;
        // <pid>-<n>, both decimal and nothing else.
        std::size_t i = prefixe.size();
        long long pid = 0;
        std::size_t debut = i;
        while (i < n.size() && n[i] >= '0' && n[i] <= '9' && i - debut < 10) pid = pid * 10 + (n[i++] - '0');
        if (i == debut || i >= n.size() || n[i] != '-' || pid <= 0 || pid > INT_MAX) continue;
        debut = ++i;
        while (i < n.size() && n[i] >= '0' && n[i] <= '9') ++i;
        if (i == debut || i != n.size()) continue;
        if (static_cast<pid_t>(pid) == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat e;
        if (::fstatat(::dirfd(d), n.c_str(), &e, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(e.st_mode))
            (void)::unlinkat(::dirfd(d), n.c_str(), 0);
    }
    ::closedir(d);
}

// Flushes the directory's entries to disk, so that the rename itself is
// durable; the file is complete whatever happens here.
void synchroniser_dossier(const std::string& cible) {
    const int dossier = ::open(dossier_de(cible).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dossier >= 0) {
        (void)::fsync(dossier);
        ::close(dossier);
    }
}

// The content of a new file open on fd: owner and permissions of the file
// replaced, the bytes, flushed to disk. False with errno on failure.
bool remplir(systeme_fichiers& sys, int fd, std::span<const std::uint8_t> octets, const struct stat* existant) {
    if (existant) {
        // A replaced file keeps its owner and group: root replacing a user's
        // photo must not take it from them. Where that cannot be done (a
        // user not in the file's group), the caller's own file is replaced
        // all the same; another's is not.
        if (sys.changer_proprietaire(fd, existant->st_uid, existant->st_gid) != 0 && existant->st_uid != ::geteuid())
            return false;
        // And its permissions (the new one otherwise gets the usual 0666
        // less the umask), but never set-user-ID, set-group-ID or sticky:
        // a picture is not a program.
        (void)sys.changer_mode(fd, existant->st_mode & 0777);
    }
    return tout_ecrire(sys, fd, octets) && sys.synchroniser(fd) == 0;
}

enum class issue { faite, sans_fichier_anonyme };

// The unnamed-file way. Returns sans_fichier_anonyme, having touched nothing,
// where the file system cannot make unnamed files or name them.
issue par_fichier_anonyme(const std::string& nom, const std::string& cible, std::span<const std::uint8_t> octets,
                          const struct stat* existant, systeme_fichiers& sys) {
    const int fd = sys.ouvrir(dossier_de(cible).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Kernels and file systems without O_TMPFILE say so in these ways.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return issue::sans_fichier_anonyme;
        echouer(nom, errno);
    }
    if (!remplir(sys, fd, octets, existant)) {
        const int code = errno;
        sys.fermer(fd);  // the unnamed file vanishes with its last descriptor
        echouer(nom, code);
    }

    // Complete on disk: give it a hidden name beside the target.
    noms_temporaires noms(cible);
    std::string temporaire;
    int lie = -1;
    for (int essai = 0; essai < 100 && lie != 0; ++essai) {
        temporaire = noms.suivant();
        lie = sys.lier(fd, temporaire.c_str());
        if (lie != 0 && errno != EEXIST) break;
    }
    if (lie != 0) {
        // No way to name an unnamed file here (no /proc, or a file system
        // that refuses): the named way does it all again.
        const int code = errno;
        sys.fermer(fd);
        if (code == ENOSPC || code == EDQUOT || code == EROFS || code == EIO) echouer(nom, code);
        return issue::sans_fichier_anonyme;
    }
    if (sys.fermer(fd) != 0) {
        const int code = errno;
        sys.supprimer(temporaire.c_str());
        echouer(nom, code);
    }
    if (sys.renommer(temporaire.c_str(), cible.c_str()) != 0) {
        const int code = errno;
        sys.supprimer(temporaire.c_str());
        echouer(nom, code);
    }
    return issue::faite;
}

// The named way, where unnamed files are not available: a new file under a
// hidden name, created exclusively, filled, then renamed over the target.
void par_fichier_nomme(const std::string& nom, const std::string& cible, std::span<const std::uint8_t> octets,
                       const struct stat* existant, systeme_fichiers& sys) {
    noms_temporaires noms(cible);
    std::string temporaire;
    int fd = -1;
    for (int essai = 0; essai < 100 && fd < 0; ++essai) {
        temporaire = noms.suivant();
        fd = sys.ouvrir(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) echouer(nom, errno);

    // From here on, any failure removes the temporary file.
    bool ouvert = true;
    auto echec = [&]() {
        const int code = errno;
        if (ouvert) sys.fermer(fd);
        sys.supprimer(temporaire.c_str());
        echouer(nom, code);
    };
    if (!remplir(sys, fd, octets, existant)) echec();
    ouvert = false;
    if (sys.fermer(fd) != 0) echec();
    if (sys.renommer(temporaire.c_str(), cible.c_str()) != 0) echec();
}

}  // namespace

void ecrire_fichier(const std::string& nom, const std::vector<std::uint8_t>& octets, systeme_fichiers& sys) {
    ecrire_fichier(nom, std::span<const std::uint8_t>(octets), sys);
}

void ecrire_fichier(const std::string& nom, std::span<const std::uint8_t> octets, systeme_fichiers& sys) {
    const std::string cible = cible_reelle(nom);
    struct stat existant;
    const bool existe = ::stat(cible.c_str(), &existant) == 0;
    if (existe && S_ISDIR(existant.st_mode)) echouer(nom, EISDIR);
    if (existe && !S_ISREG(existant.st_mode)) {
        ecrire_sur_place(nom, cible, octets, sys);
        return;
    }
    // A file its owner made read-only stays as it is, although renaming over
    // it would be allowed. The mode bits decide, not access(): root passes
    // access() whatever the bits say.
    if (existe && (existant.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throw erreur(message_creation(nom, traduire(cause_lecture_seule)));
    if (existe && ::access(cible.c_str(), W_OK) != 0) echouer(nom, errno);

    const struct stat* ancien = existe ? &existant : nullptr;
    if (par_fichier_anonyme(nom, cible, octets, ancien, sys) == issue::sans_fichier_anonyme)
        par_fichier_nomme(nom, cible, octets, ancien, sys);
    synchroniser_dossier(cible);
    nettoyer_restes(cible);
}

}  // namespace tavrin
