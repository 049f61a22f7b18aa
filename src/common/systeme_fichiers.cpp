/*
 * Passes each operation to its POSIX function and hands back its result with errno untouched.
 * Nothing is retried, so short reads, short writes and EINTR are left to the caller. Only lier
 * does more, with a second way to link.
 */
#include "common/systeme_fichiers.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tavrin {

int systeme_fichiers::ouvrir(const char* nom, int drapeaux, mode_t mode) { return ::open(nom, drapeaux, mode); }
int systeme_fichiers::etat(int fd, struct stat* s) { return ::fstat(fd, s); }
ssize_t systeme_fichiers::lire(int fd, void* octets, std::size_t n) { return ::read(fd, octets, n); }
ssize_t systeme_fichiers::ecrire(int fd, const void* octets, std::size_t n) { return ::write(fd, octets, n); }
int systeme_fichiers::changer_mode(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int systeme_fichiers::changer_proprietaire(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
int systeme_fichiers::synchroniser(int fd) { return ::fsync(fd); }
int systeme_fichiers::fermer(int fd) { return ::close(fd); }
int systeme_fichiers::renommer(const char* de, const char* vers) { return ::rename(de, vers); }
int systeme_fichiers::supprimer(const char* nom) { return ::unlink(nom); }

int systeme_fichiers::lier(int fd, const char* nom) {
    // Through /proc, which any process may use; AT_EMPTY_PATH asks for a
    // privilege, so it only serves where /proc is not mounted.
    const std::string chemin = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is a symbolic link: without AT_SYMLINK_FOLLOW, linkat would try to link that
    // entry instead of the open file.
    if (::linkat(AT_FDCWD, chemin.c_str(), AT_FDCWD, nom, AT_SYMLINK_FOLLOW) == 0) return 0;
    // ENOENT is what a missing /proc gives, so only it leads to the second way. Another error,
    // such as EEXIST when nom is taken, is final.
    if (errno != ENOENT) return -1;
    return ::linkat(fd, "", AT_FDCWD, nom, AT_EMPTY_PATH);
}

systeme_fichiers& systeme_reel() {
    static systeme_fichiers s;
    return s;
}

}  // namespace tavrin
