#pragma once
// A temporary directory for one test, removed with everything in it when the
// object goes out of scope.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavrin::test {

class dossier_temp {
public:
    dossier_temp() {
        std::string modele = (std::filesystem::temp_directory_path() / "tavrin-XXXXXX").string();
        if (!::mkdtemp(modele.data())) throw std::runtime_error("mkdtemp a échoué");
        chemin_ = modele;
    }
    ~dossier_temp() {
        std::error_code ignore;
        std::filesystem::remove_all(chemin_, ignore);
    }
    dossier_temp(const dossier_temp&) = delete;
    dossier_temp& operator=(const dossier_temp&) = delete;

    const std::filesystem::path& chemin() const { return chemin_; }
    std::string operator/(std::string_view nom) const { return (chemin_ / nom).string(); }

    // Writes bytes (or text) to a file of the directory and returns its path.
    std::string ecrire(std::string_view nom, const std::vector<std::uint8_t>& octets) const {
        return ecrire(nom, std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size()));
    }
    std::string ecrire(std::string_view nom, std::string_view contenu) const {
        const std::string p = *this / nom;
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
        if (!f) throw std::runtime_error("écriture impossible : " + p);
        return p;
    }

private:
    std::filesystem::path chemin_;
};

// The whole content of a file, empty when it cannot be read.
inline std::string lire(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace tavrin::test
