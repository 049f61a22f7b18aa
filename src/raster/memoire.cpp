/*
 * Works out how many bytes the process may still take by collecting several independent ceilings
 * and keeping the smallest. Small parsers turn the text of /proc and control-group files into
 * optional numbers, where an empty optional means "this source sets no bound" and so never lowers
 * the result. The control-group part first finds where the hierarchies are mounted, then climbs
 * from the process's group to the mount root. File access goes through the reader passed in as a
 * parameter; only the overload without parameters uses the real files, the real limit and, when no
 * source answers, the C library's page counts.
 */
#include "raster/memoire.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace tavrin {

namespace {

// The first unsigned number of a text (after blanks), or nothing ("max").
std::optional<std::uint64_t> nombre(const std::string& texte) {
    std::istringstream in(texte);
    // Extraction fails on "max", on empty text and on a value too large for 64 bits, and all three
    // give nothing.
    std::uint64_t v = 0;
    if (in >> v) return v;
    return std::nullopt;
}

// The value of the line "cle valeur" (or "cle: valeur") of a text.
std::optional<std::uint64_t> champ(const std::string& texte, const std::string& cle) {
    std::istringstream in(texte);
    for (std::string ligne; std::getline(in, ligne);) {
        // The key must start the line and be followed by a separator, so looking for
        // "inactive_file" does not stop at "total_inactive_file 4096".
        if (ligne.compare(0, cle.size(), cle) != 0 || ligne.size() == cle.size()) continue;
        const char suite = ligne[cle.size()];
        if (suite != ' ' && suite != ':' && suite != '\t') continue;
        // The colon has to be skipped or the number would not parse: "MemAvailable:  2048 kB" is
        // cut after 13 characters and gives 2048. The first line with the key decides, even if no
        // number follows it.
        return nombre(ligne.substr(cle.size() + (suite == ':' ? 1 : 0)));
    }
    return std::nullopt;
}

std::vector<std::string> mots(const std::string& ligne, char separateur) {
    std::vector<std::string> m;
    std::string mot;
    std::istringstream in(ligne);
    while (std::getline(in, mot, separateur)) m.push_back(mot);
    return m;
}

// One hierarchy as mounted: the directory where it is mounted and the
// group path its root stands for.
struct montage {
    std::string point, racine;
};

// The memory hierarchies of a mountinfo text: cgroup2, or cgroup (v1) with
// the memory controller among its options.
void montages(const std::string& mountinfo, std::optional<montage>& v2, std::optional<montage>& v1) {
    std::istringstream in(mountinfo);
    for (std::string ligne; std::getline(in, ligne);) {
        // id parent major:minor root point options [optional...] - type source super-options
        const auto tiret = ligne.find(" - ");
        // The number of optional fields before the dash varies, so the line is split there and
        // each half is read from its own start.
        if (tiret == std::string::npos) continue;
        std::istringstream avant(ligne.substr(0, tiret)), apres(ligne.substr(tiret + 3));
        std::string id, parent, numeros, racine, point, type, source, options;
        if (!(avant >> id >> parent >> numeros >> racine >> point) || !(apres >> type >> source >> options)) continue;
        // The first mount of each kind is kept; later ones are ignored.
        if (type == "cgroup2" && !v2) v2 = montage{point, racine};
        if (type == "cgroup" && !v1) {
            for (const std::string& o : mots(options, ','))
                if (o == "memory") v1 = montage{point, racine};
        }
    }
}

// Files of the group chemin and of each parent up to the root of the mount.
std::optional<std::uint64_t> reste_hierarchie(const montage& m, std::string chemin, const char* fichier_limite,
                                              const char* fichier_usage, const char* inactif,
                                              const lecteur_fichiers& lire) {
    // The group path as seen from the mount: below its root.
    if (m.racine != "/") {
        // With a mount root of "/box" and a group path of "/box/job", the directory looked up
        // under the mount point is "/job". A group outside the mounted part cannot be read there
        // and gives nothing.
        if (chemin.compare(0, m.racine.size(), m.racine) != 0) return std::nullopt;
        chemin = chemin.substr(m.racine.size());
    }
    while (!chemin.empty() && chemin.back() == '/') chemin.pop_back();
    std::optional<std::uint64_t> moins;
    for (;;) {
        const std::string dossier = m.point + chemin + "/";
        const auto limite_texte = lire(dossier + fichier_limite);
        // A missing limit file or "max" skips this group only; the climb to its parents goes on.
        const auto limite = limite_texte ? nombre(*limite_texte) : std::nullopt;
        // v1 writes "no limit" as a number near 2^63.
        if (limite && *limite < (std::uint64_t{1} << 62)) {
            const auto usage_texte = lire(dossier + fichier_usage);
            std::uint64_t usage = usage_texte ? nombre(*usage_texte).value_or(0) : 0;
            if (const auto stat = lire(dossier + "memory.stat")) {
                const std::uint64_t cache = champ(*stat, inactif).value_or(0);
                // Capping the subtraction at usage keeps the unsigned value from wrapping: usage
                // 100 with cache 150 becomes 0.
                usage -= std::min(usage, cache);
            }
            const std::uint64_t reste = *limite > usage ? *limite - usage : 0;
            moins = moins ? std::min(*moins, reste) : reste;
        }
        // The test comes after the reading so that the mount root is examined too: "/a/b" is
        // followed by "/a", then by the empty path.
        if (chemin.empty()) break;
        chemin.erase(chemin.rfind('/'));
    }
    return moins;
}

std::optional<std::string> lire_reel(const std::string& chemin) {
    std::ifstream f(chemin);
    if (!f) return std::nullopt;
    // Reads up to end of file rather than by size, since files under /proc report a size of zero.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

std::optional<std::uint64_t> memoire_disponible_meminfo(const std::string& meminfo) {
    const auto ko = champ(meminfo, "MemAvailable");
    if (!ko) return std::nullopt;
    // The kernel gives this field in units of 1024 bytes.
    return *ko * 1024;
}

std::optional<std::uint64_t> reste_groupes_controle(const std::string& self_cgroup, const std::string& mountinfo,
                                                    const lecteur_fichiers& lire) {
    std::optional<montage> v2, v1;
    montages(mountinfo, v2, v1);
    std::optional<std::uint64_t> moins;
    auto garder = [&](std::optional<std::uint64_t> r) {
        if (r) moins = moins ? std::min(*moins, *r) : *r;
    };
    std::istringstream in(self_cgroup);
    for (std::string ligne; std::getline(in, ligne);) {
        // hierarchy-id:controllers:path ("0::path" for v2)
        const auto a = ligne.find(':');
        // Only the first two colons separate fields, so a group path may itself contain colons.
        const auto b = a == std::string::npos ? a : ligne.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controleurs = ligne.substr(a + 1, b - a - 1), chemin = ligne.substr(b + 1);
        if (chemin.empty() || chemin[0] != '/') continue;
        // A v2 line has identifier 0 and no controllers, as in "0::/job"; a v1 line such as
        // "5:cpu,memory:/job" goes to the other branch. Both can appear in one text, and the
        // smaller remainder wins.
        if (ligne.compare(0, a, "0") == 0 && controleurs.empty()) {
            if (v2) garder(reste_hierarchie(*v2, chemin, "memory.max", "memory.current", "inactive_file", lire));
        } else if (v1) {
            for (const std::string& c : mots(controleurs, ','))
                if (c == "memory")
                    garder(reste_hierarchie(*v1, chemin, "memory.limit_in_bytes", "memory.usage_in_bytes",
                                            "total_inactive_file", lire));
        }
    }
    return moins;
}

std::optional<std::uint64_t> reste_espace_adresses(std::uint64_t limite, bool infinie, const std::string& statm,
                                                   std::uint64_t taille_page) {
    if (infinie) return std::nullopt;
    // With a limit of 8192000 bytes, 4096-byte pages and a statm text starting with 1500, 6144000
    // bytes are in use and 2048000 remain. Text without a number counts as no use.
    const std::uint64_t utilise = nombre(statm).value_or(0) * taille_page;
    return limite > utilise ? limite - utilise : 0;
}

std::optional<std::uint64_t> memoire_disponible(const lecteur_fichiers& lire, std::uint64_t limite_as, bool as_infinie) {
    std::optional<std::uint64_t> octets;
    auto garder = [&](std::optional<std::uint64_t> r) {
        if (r) octets = octets ? std::min(*octets, *r) : *r;
    };
    if (const auto meminfo = lire("/proc/meminfo")) garder(memoire_disponible_meminfo(*meminfo));
    const auto self_cgroup = lire("/proc/self/cgroup");
    const auto mountinfo = lire("/proc/self/mountinfo");
    // Both texts are needed: one names the process's groups, the other tells where their files are
    // found.
    if (self_cgroup && mountinfo) garder(reste_groupes_controle(*self_cgroup, *mountinfo, lire));
    const long page = ::sysconf(_SC_PAGESIZE);
    if (const auto statm = lire("/proc/self/statm"))
        garder(reste_espace_adresses(limite_as, as_infinie, *statm, page > 0 ? static_cast<std::uint64_t>(page) : 4096));
    return octets;
}

std::uint64_t memoire_disponible() {
    rlimit l{};
    const bool connue = ::getrlimit(RLIMIT_AS, &l) == 0;
    // A failed getrlimit is treated as no limit, so the other sources still decide.
    const bool infinie = !connue || l.rlim_cur == RLIM_INFINITY;
    if (const auto octets = memoire_disponible(lire_reel, infinie ? 0 : static_cast<std::uint64_t>(l.rlim_cur), infinie))
        return *octets;
    // No /proc: what the C library says of free pages.
    const long pages = ::sysconf(_SC_AVPHYS_PAGES), taille = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 for a value it cannot give, hence the sign checks before the conversion
    // to unsigned. A result of 0 can mean either that nothing is known or that a limit is already
    // reached.
    if (pages > 0 && taille > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(taille);
    return 0;
}

}  // namespace tavrin
