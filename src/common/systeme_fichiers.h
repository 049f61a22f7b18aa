#pragma once
// The file-system seam: every system call that reads or writes a picture
// file goes through it, so that tests can make any step fail (or stop the
// program there) and check what is left on disk.

#include <cstddef>

#include <sys/stat.h>
#include <sys/types.h>

namespace tavrin {

// The default implementation calls the POSIX functions of the same meaning;
// a test overrides one to fail. Each returns what its POSIX counterpart
// returns (-1 and errno on failure).
class systeme_fichiers {
public:
    virtual ~systeme_fichiers() = default;
    virtual int ouvrir(const char* nom, int drapeaux, mode_t mode);     // open
    virtual int etat(int fd, struct stat* s);                          // fstat
    virtual ssize_t lire(int fd, void* octets, std::size_t n);         // read
    virtual ssize_t ecrire(int fd, const void* octets, std::size_t n);  // write
    virtual int changer_mode(int fd, mode_t mode);                     // fchmod
    virtual int changer_proprietaire(int fd, uid_t uid, gid_t gid);    // fchown
    virtual int synchroniser(int fd);                                  // fsync
    virtual int fermer(int fd);                                        // close
    // Gives the unnamed file open on fd (O_TMPFILE) the name nom, which must
    // not exist (linkat through /proc/self/fd, or AT_EMPTY_PATH).
    virtual int lier(int fd, const char* nom);
    virtual int renommer(const char* de, const char* vers);  // rename
    virtual int supprimer(const char* nom);                  // unlink
};

// The process-wide instance calling the real functions.
systeme_fichiers& systeme_reel();

}  // namespace tavrin
