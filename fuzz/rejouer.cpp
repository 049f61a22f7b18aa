// Replays inputs through the fuzz target without libFuzzer: each argument is
// a file, or a directory whose regular files are replayed in name order.
// A fault shows as a crash (or a sanitizer report) naming the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> fichiers;
    for (int i = 1; i < argc; ++i) {
        const fs::path p = argv[i];
        if (fs::is_directory(p)) {
            std::vector<fs::path> contenu;
            for (const auto& e : fs::directory_iterator(p))
                // Hidden files (a placeholder keeping an empty folder) are not inputs.
                if (e.is_regular_file() && e.path().filename().string()[0] != '.') contenu.push_back(e.path());
            std::sort(contenu.begin(), contenu.end());
            fichiers.insert(fichiers.end(), contenu.begin(), contenu.end());
        } else if (fs::is_regular_file(p)) {
            fichiers.push_back(p);
        } else {
            std::fprintf(stderr, "rejouer : %s introuvable\n", argv[i]);
            return 2;
        }
    }
    for (const fs::path& f : fichiers) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<char> octets{std::istreambuf_iterator<char>(in), {}};
        std::fprintf(stderr, "%s\n", f.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size());
    }
    std::fprintf(stderr, "%zu entrées rejouées\n", fichiers.size());
    return fichiers.empty() ? 2 : 0;
}
