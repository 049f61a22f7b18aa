#pragma once
// The files of the fuzz target's seed corpus and of the inputs that once
// made it fail (tests/data/corpus and tests/data/regressions), in a fixed
// order, hidden files left out.

#include <algorithm>
#include <filesystem>
#include <vector>

namespace tavrin::test {

inline std::vector<std::filesystem::path> fichiers_du_corpus() {
    std::vector<std::filesystem::path> fichiers;
    for (const char* dossier : {"corpus", "regressions"}) {
        for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(TAVRIN_DONNEES_TEST) / dossier)) {
            if (!f.is_regular_file() || f.path().filename().string()[0] == '.') continue;
            fichiers.push_back(f.path());
        }
    }
    std::sort(fichiers.begin(), fichiers.end());
    return fichiers;
}

}  // namespace tavrin::test
