#pragma once
// Writing a whole file safely, through a thin seam over the system calls so
// that tests can make any step fail.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tavrin {

// The system calls the writer uses. The default implementation calls the
// POSIX functions of the same meaning; a test overrides one to fail.
// Each returns what its POSIX counterpart returns (-1 and errno on failure).
class systeme_fichiers {
public:
    virtual ~systeme_fichiers() = default;
    virtual int ouvrir(const char* nom, int drapeaux, mode_t mode);  // open
    virtual ssize_t ecrire(int fd, const void* octets, std::size_t n);  // write
    virtual int synchroniser(int fd);                                // fsync
    virtual int fermer(int fd);                                      // close
    virtual int renommer(const char* de, const char* vers);          // rename
    virtual int supprimer(const char* nom);                          // unlink
};

// The process-wide instance calling the real functions.
systeme_fichiers& systeme_reel();

// Writes octets as the whole content of the file nom.
//
// A regular file (or a name that does not exist yet) is replaced at once:
// the bytes go to a new file in the same directory, which is flushed to disk
// and then renamed over nom, so that nom holds either its old content or the
// complete new one, never a part. An existing file keeps its permissions;
// a symbolic link to a regular file is followed and the file it names is
// replaced. An existing special file (a terminal, a pipe, /dev/null) cannot
// be replaced and is written in place. A file this process may not write
// (read-only) is not replaced.
//
// On any failure raises "Impossible de créer le fichier <nom>": nom is left
// as it was and no temporary file remains.
void ecrire_fichier(const std::string& nom, const std::vector<std::uint8_t>& octets,
                    systeme_fichiers& sys = systeme_reel());

}  // namespace tavrin
