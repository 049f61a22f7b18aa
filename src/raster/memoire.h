#pragma once
// How much memory this process may still take, as the system sets it: the
// least of the memory the machine has available, what the process's own
// control group (v1 or v2) leaves under its limit, and what its address-space
// limit (RLIMIT_AS, "ulimit -v") leaves. Each source is read by a small
// function of the files' texts, so that tests can feed them any case.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavrin {

// Reads a whole file of /proc or /sys, or nothing when it cannot.
using lecteur_fichiers = std::function<std::optional<std::string>(const std::string& chemin)>;

// MemAvailable of a /proc/meminfo text, in bytes; nothing when absent.
std::optional<std::uint64_t> memoire_disponible_meminfo(const std::string& meminfo);

// What the control groups of the process leave below their memory limits:
// self_cgroup is the text of /proc/self/cgroup, mountinfo that of
// /proc/self/mountinfo (where each hierarchy is mounted, and which part of
// it). For the v2 hierarchy, memory.max - memory.current; for v1's memory
// controller, memory.limit_in_bytes - memory.usage_in_bytes; the page cache
// the kernel can take back (inactive_file of memory.stat) counts as free.
// Every group from the process's own up to the root of the mount counts (a
// parent's limit holds for its children); the least is returned, or nothing
// when no group has a limit.
std::optional<std::uint64_t> reste_groupes_controle(const std::string& self_cgroup, const std::string& mountinfo,
                                                    const lecteur_fichiers& lire);

// What an address-space limit of limite bytes leaves, statm being the text
// of /proc/self/statm (its first field: pages of address space in use).
// Nothing for an infinite limit.
std::optional<std::uint64_t> reste_espace_adresses(std::uint64_t limite, bool infinie, const std::string& statm,
                                                   std::uint64_t taille_page);

// The least of the three above, read through lire; limite_as and
// as_infinie give RLIMIT_AS. Nothing when no source says anything.
std::optional<std::uint64_t> memoire_disponible(const lecteur_fichiers& lire, std::uint64_t limite_as,
                                                bool as_infinie);

// The same for this process, from the real files and getrlimit.
std::uint64_t memoire_disponible();

}  // namespace tavrin
