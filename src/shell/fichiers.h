#pragma once
// Writing a whole file safely, through the file-system seam
// (common/systeme_fichiers.h) so that tests can make any step fail.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/systeme_fichiers.h"

namespace tavrin {

// Writes octets as the whole content of the file nom.
//
// A regular file (or a name that does not exist yet) is replaced at once:
// the bytes go to an unnamed file in the same directory (O_TMPFILE), which
// is flushed to disk and only then given a name: nom itself when it did not
// exist, else a hidden name beside it that is at once renamed over nom. So
// nom holds either its old content or the complete new one, never a part,
// and a program killed while writing leaves no file behind. Where the file
// system has no unnamed files, a hidden named file plays that part (and a
// kill while writing can leave it).
//
// An existing file keeps its permissions; a symbolic link to a regular file
// is followed and the file it names is replaced. A file without any write
// permission bit (read-only, such as mode 444) is never replaced, whoever
// runs the program, root included; nor is one this process may not write.
// An existing special file (a terminal, a pipe, /dev/null) cannot be
// replaced and is written in place; a pipe nobody reads is refused at once
// rather than waited on.
//
// On any failure raises "Impossible de créer le fichier <nom> : <cause>"
// (see cause_systeme): nom is left as it was and no temporary file remains.
void ecrire_fichier(const std::string& nom, const std::vector<std::uint8_t>& octets,
                    systeme_fichiers& sys = systeme_reel());
void ecrire_fichier(const std::string& nom, std::span<const std::uint8_t> octets,
                    systeme_fichiers& sys = systeme_reel());

}  // namespace tavrin
