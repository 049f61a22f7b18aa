/*
 * Checks how the amount of memory the process may still take is worked out from MemAvailable, the
 * control-group limits and the address-space limit, the smallest known figure winning. The
 * functions under test receive their texts as arguments or through a reader, so most cases run on
 * invented /proc and /sys contents supplied by fichiers. Each source is tried alone first, then
 * the three are combined. The last test reads the real system, inside a child process that has
 * lowered its own limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <sys/resource.h>

#include "raster/memoire.h"
#include "support/enfant.h"

using namespace tavrin;

namespace {

constexpr std::uint64_t Mio = std::uint64_t{1} << 20;

// A file system of /proc and /sys texts.
lecteur_fichiers fichiers(std::map<std::string, std::string> textes) {
    // The map is moved into the closure, so the reader owns its texts and can outlive the call. A
    // path not in the map gives nullopt, which stands for a file that cannot be read and differs
    // from an empty file.
    return [textes = std::move(textes)](const std::string& chemin) -> std::optional<std::string> {
        const auto i = textes.find(chemin);
        if (i == textes.end()) return std::nullopt;
        return i->second;
    };
}

// The fourth field is the part of the hierarchy that the mount shows, the fifth is where it is
// mounted, and the file system type follows the lone dash. Here the whole cgroup2 tree appears
// under /sys/fs/cgroup.
const std::string mountinfo_v2 =
    "24 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
    "31 24 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";

// The memory controller has its own mount, next to a cgroup2 mount that carries no memory files in
// these tests. The line to use is the one whose last field lists memory.
const std::string mountinfo_v1 =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

}  // namespace

// The kB of meminfo are units of 1024 bytes. Without a MemAvailable line the answer is nullopt;
// MemFree must not be used in its place.
TEST(Memoire, MemAvailableDeProcMeminfo) {
    EXPECT_EQ(memoire_disponible_meminfo("MemTotal:       32000000 kB\nMemFree:  100 kB\nMemAvailable:   20758764 kB\n"),
              std::uint64_t{20758764} * 1024);
    EXPECT_EQ(memoire_disponible_meminfo("MemTotal:       32000000 kB\nMemFree:  100 kB\n"), std::nullopt);
    EXPECT_EQ(memoire_disponible_meminfo(""), std::nullopt);
}

TEST(Memoire, GroupesDeControle) {
    struct cas {
        const char* nom;
        std::string self_cgroup, mountinfo;
        std::map<std::string, std::string> textes;
        // nullopt means that no group sets a limit, whereas 0 means that a limit exists and is
        // used up.
        std::optional<std::uint64_t> attendu;
    };
    // The process's own group and its parent, with a trailing slash so that a file name can be
    // appended directly.
    const std::string g2 = "/sys/fs/cgroup/user.slice/app.scope/", p2 = "/sys/fs/cgroup/user.slice/";
    const std::string g1 = "/sys/fs/cgroup/memory/process_api/abc/", p1 = "/sys/fs/cgroup/memory/process_api/";
    // What is left is the limit less the usage, with inactive file cache given back: 2048 - (1024
    // - 100) = 1124 Mio in the first case. Parents count too, and the smallest remainder wins.
    // When the mount shows only /docker/abc, that prefix is removed from the group's path, so
    // /docker/abc/sous is read in /sys/fs/cgroup/sous. In v1 it is total_inactive_file that
    // counts, not inactive_file, hence 1024 Mio + 1 Mio.
    const cas table[] = {
        {"v2, la limite du groupe du processus, le cache inactif compte comme libre",
         "0::/user.slice/app.scope\n", mountinfo_v2,
         {{g2 + "memory.max", "2147483648\n"}, {g2 + "memory.current", "1073741824\n"},
          {g2 + "memory.stat", "anon 900000000\nfile 173741824\ninactive_file 104857600\n"},
          {p2 + "memory.max", "max\n"}, {p2 + "memory.current", "1800000000\n"}},
         2048 * Mio - (1024 * Mio - 100 * Mio)},
        {"v2, la limite d'un parent plus serrée", "0::/user.slice/app.scope\n", mountinfo_v2,
         {{g2 + "memory.max", "max\n"}, {g2 + "memory.current", "1000\n"},
          {p2 + "memory.max", "1500000000\n"}, {p2 + "memory.current", "1400000000\n"}},
         100000000},
        {"v2, usage au-delà de la limite", "0::/user.slice/app.scope\n", mountinfo_v2,
         {{g2 + "memory.max", "1000\n"}, {g2 + "memory.current", "5000\n"}}, 0},
        {"v2, aucune limite", "0::/user.slice/app.scope\n", mountinfo_v2,
         {{g2 + "memory.max", "max\n"}, {p2 + "memory.max", "max\n"}}, std::nullopt},
        {"v2 dans un espace de noms : le groupe est la racine", "0::/\n",
         "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {{"/sys/fs/cgroup/memory.max", "536870912\n"}, {"/sys/fs/cgroup/memory.current", "0\n"}}, 512 * Mio},
        {"v2 dont le montage montre le groupe du conteneur", "0::/docker/abc/sous\n",
         "30 1 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {{"/sys/fs/cgroup/sous/memory.max", "max\n"}, {"/sys/fs/cgroup/memory.max", "536870912\n"},
          {"/sys/fs/cgroup/memory.current", "536870000\n"}},
         912},
        {"v1, limite du parent, « sans limite » écrit près de 2^63",
         "9:name=systemd:/\n4:memory:/process_api/abc\n0::/\n", mountinfo_v1,
         {{g1 + "memory.limit_in_bytes", "9223372036854771712\n"}, {g1 + "memory.usage_in_bytes", "600000000\n"},
          {p1 + "memory.limit_in_bytes", "4294967296\n"}, {p1 + "memory.usage_in_bytes", "3221225472\n"},
          {p1 + "memory.stat", "cache 1\ninactive_file 5\ntotal_inactive_file 1048576\n"}},
         1024 * Mio + Mio},
        {"v1, contrôleurs regroupés", "3:cpu,memory:/x\n",
         "35 31 0:32 / /sys/fs/cgroup/cpu,memory rw - cgroup cgroup rw,cpu,memory\n",
         {{"/sys/fs/cgroup/cpu,memory/x/memory.limit_in_bytes", "1048576\n"},
          {"/sys/fs/cgroup/cpu,memory/x/memory.usage_in_bytes", "0\n"}},
         Mio},
        {"v1 sans la hiérarchie montée", "4:memory:/process_api/abc\n", mountinfo_v2, {}, std::nullopt},
        {"textes illisibles", "n'importe quoi\n::\n", "ligne sans tiret\n", {}, std::nullopt},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        EXPECT_EQ(reste_groupes_controle(t.self_cgroup, t.mountinfo, fichiers(t.textes)), t.attendu);
    }
}

TEST(Memoire, EspaceDAdressesEtLeMoindreDesTrois) {
    // The first number of statm is the address space in use, in pages: 4 608 000 000 - 250 000 *
    // 4096 = 3 584 000 000 bytes.
    EXPECT_EQ(reste_espace_adresses(4500000 * std::uint64_t{1024}, false, "250000 1000 500 1 0 800 0\n", 4096),
              4500000 * std::uint64_t{1024} - 250000 * std::uint64_t{4096});
    // Two pages are in use under a limit of one: the result stops at 0, since an unsigned
    // subtraction would wrap to a huge value.
    EXPECT_EQ(reste_espace_adresses(4096, false, "2 1 1 1 0 1 0\n", 4096), 0u);
    // The flag says that there is no limit, so the 0 passed before it is not taken as one.
    EXPECT_EQ(reste_espace_adresses(0, true, "2 1 1 1 0 1 0\n", 4096), std::nullopt);

    const std::map<std::string, std::string> base = {
        {"/proc/meminfo", "MemAvailable: 8000000 kB\n"},
        {"/proc/self/cgroup", "0::/a\n"},
        {"/proc/self/mountinfo", mountinfo_v2},
        {"/sys/fs/cgroup/a/memory.max", "4000000000\n"},
        {"/sys/fs/cgroup/a/memory.current", "1000000000\n"},
        {"/proc/self/statm", "25000 1 1 1 0 1 0\n"},
    };
    // 8 192 000 000 bytes from meminfo against 4 000 000 000 - 1 000 000 000 from the group: the
    // group decides until a tighter address-space limit is given.
    const std::uint64_t meminfo = 8000000ull * 1024, groupe = 3000000000ull;
    EXPECT_EQ(memoire_disponible(fichiers(base), 0, true), std::min(meminfo, groupe));
    // ulimit -v 2000000: 2 048 000 000 bytes less the 25 000 pages in use.
    EXPECT_EQ(memoire_disponible(fichiers(base), 2048000000ull, false), 2048000000ull - 25000ull * 4096);
    // memory.current stays without its memory.max: usage alone sets no limit, so meminfo decides
    // again.
    auto sans_groupe = base;
    sans_groupe.erase("/sys/fs/cgroup/a/memory.max");
    EXPECT_EQ(memoire_disponible(fichiers(sans_groupe), 0, true), meminfo);
    EXPECT_EQ(memoire_disponible(fichiers({}), 0, true), std::nullopt);
}

TEST(Memoire, LimiteDEspaceDAdressesDuProcessus) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer réserve plus d'espace d'adressage que la limite";
#endif
    // In a child whose address space is limited to 1 GiB, what the process
    // may still take is below that limit.
    const std::uint64_t libre = memoire_disponible();
    EXPECT_GT(libre, 0u);
    // The hard limit is lowered too, and an unprivileged process cannot raise it again, so this
    // must not happen in the test process itself. The child can only hand back text, hence the
    // number written as a string.
    const std::string texte = test::dans_un_enfant([] {
        const rlimit l{1024 * Mio, 1024 * Mio};
        if (::setrlimit(RLIMIT_AS, &l) != 0) return std::string("setrlimit");
        return std::to_string(memoire_disponible());
    });
    // Must stop the test before stoull, which throws on a text that is not a number.
    ASSERT_NE(texte, "setrlimit");
    const std::uint64_t limite = std::stoull(texte);
    EXPECT_GT(limite, 0u);
    EXPECT_LT(limite, 1024 * Mio);
    EXPECT_LE(limite, libre);
}
