// Fuzz target: a file as the program receives it, through every step that
// reads it or what it became. The input bytes are loaded as a picture file,
// the image set is prepared (window of the stored width), the picture is
// straightened with the built-in frame, reloaded, straightened with a frame
// read from the last bytes of the input by a method of the table the input
// chooses, and each result is encoded as a save would. The same file and
// frame then go through the command-line tool's chain for that method,
// with or without a crop as the input chooses, once on its streamed path
// and once on its usual one: both must give the same status, message and
// bytes.
//
// Built with libFuzzer (TAVRIN_FUZZ, clang) or with the driver rejouer.cpp,
// which replays a corpus in the ordinary test run.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/options.h"
#include "common/erreur.h"
#include "frame/cadre.h"
#include "frame/fermeture.h"
#include "raster/jeu_images.h"
#include "raster/noyau_bicubique.h"
#include "raster/metadonnees.h"
#include "shell/commandes.h"
#include "raster/jpeg.h"
#include "shell/etat.h"
#include "shell/methodes.h"

namespace {

using namespace tavrin;

// Pictures above this many pixels are loaded (header checks) but not
// prepared: the fuzzer looks for faults, not for large pictures, and each
// input should take milliseconds.
constexpr std::uint64_t pixels_max = 20000;

// Memory the loader may count on: fixed, so that every run of an input
// takes the same path whatever the machine has free.
constexpr std::uint64_t memoire_fixe = std::uint64_t{1} << 30;

template <class F>
bool sans_erreur(F&& f) {
    try {
        f();
        return true;
    } catch (const erreur&) {
        return false;
    }
}

void redresser_et_encoder(etat_tavrin& e, const methode_redressement& m) {
    if (!sans_erreur([&] { m.redresser(e, {}); })) return;
    sans_erreur([&] {
        // Encoded as a save would, with the input's metadata written in.
        const raster& r = e.images.image2();
        std::vector<std::string> notes;
        const metadonnees_photo& meta = e.images.image_jpeg.metadonnees;
        (void)ecrire_metadonnees(encoder_jpeg(r, e.images.image_jpeg.progressif, {}, meta.icc), meta, r.largeur(),
                                 r.hauteur(), notes);
    });
}

// A folder of its own for the command-line chain's files, made once.
const std::filesystem::path& dossier_fichiers() {
    static const std::filesystem::path d = [] {
        std::string modele = (std::filesystem::temp_directory_path() / "tavrin-fuzz-XXXXXX").string();
        const char* fait = ::mkdtemp(modele.data());
        return std::filesystem::path(fait ? fait : ".");
    }();
    return d;
}

struct issue_chaine {
    int statut = 0;
    std::string message;
    std::string octets;
    bool operator==(const issue_chaine&) const = default;
};

// The tool's chain for one photo, on its usual path when tampons is set.
issue_chaine chaine_outil(const cli::options& o, const std::string& entree, const std::array<std::int32_t, 8>& coins,
                          bool tampons) {
    ::setenv("TAVRIN_TAMPONS", tampons ? "1" : "0", 1);
    const std::string sortie = (dossier_fichiers() / "sortie.jpg").string();
    std::filesystem::remove(sortie);
    std::vector<std::string> journal;
    issue_chaine r;
    try {
        r.statut = cli::redresser_photo(o, entree, sortie, &coins, '.', 1, {}, journal, r.message);
    } catch (const std::bad_alloc&) {
        r.message = "mémoire";
    }
    std::ifstream in(sortie, std::ios::binary);
    r.octets.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ::unsetenv("TAVRIN_TAMPONS");
    return r;
}

std::int16_t lire_16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<std::int16_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    // The input's length chooses the fast kernels' instruction set (generic,
    // AVX2 alone, the widest the processor has), so that all are searched.
    noyau::avx2_permis = taille % 3 != 0;
    noyau::avx512_permis = taille % 3 == 2;
    etat_tavrin e;
    if (!sans_erreur([&] {
            charger_donnees(e.images, std::vector<std::uint8_t>(donnees, donnees + taille), memoire_fixe);
        }))
        return 0;
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(e.images.image_jpeg.largeur) * static_cast<std::uint64_t>(e.images.image_jpeg.hauteur);
    if (pixels > pixels_max) return 0;
    if (!sans_erreur([&] {
            preparer_images(e.images);
            tables_lignes(e.images);
        }))
        return 0;

    // The built-in frame, as at start-up.
    cadre_initial(e.cadre);
    redresser_et_encoder(e, *methode_numero(0));

    // "Recharger": the same data loaded and prepared again over the image
    // set of the same size, whose rasters keep their storage.
    if (!sans_erreur([&] {
            charger_donnees(e.images, std::vector<std::uint8_t>(donnees, donnees + taille), memoire_fixe);
            preparer_images(e.images);
            tables_lignes(e.images);
        }))
        return 0;

    // A frame from the input: the last 16 bytes as eight 16-bit coordinates,
    // stretched over the whole 32-bit range when the byte before them is odd;
    // that byte's other bits choose the method.
    if (taille >= 17) {
        const std::uint8_t* p = donnees + taille - 16;
        const bool etendu = (donnees[taille - 17] & 1) != 0;
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 2; ++c) {
                const std::int32_t v = lire_16(p + 4 * k + 2 * c);
                const std::int32_t coord = etendu ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v) * 65537u) : v;
                (c == 0 ? e.cadre.xp : e.cadre.yp)[k + 1] = coord;
            }
        }
        e.cadre.xp[5] = e.cadre.xp[1];
        e.cadre.yp[5] = e.cadre.yp[1];
        e.cadre.nb_points = 5;
        // Corner order as the command-line tool puts it; an order it cannot
        // find is tried as given.
        sans_erreur([&] { ordonner_coins(e.cadre, e.images.larg_img, e.images.haut_img, nullptr); });
        const auto methodes = methodes_redressement();
        const methode_redressement& m = methodes[(donnees[taille - 17] >> 1) % methodes.size()];
        redresser_et_encoder(e, m);

        // The command-line chain, streamed and usual, on the same file and
        // corners (as --coins gives them), cropped when the byte says so.
        const std::string entree = (dossier_fichiers() / "entree.jpg").string();
        std::ofstream(entree, std::ios::binary).write(reinterpret_cast<const char*>(donnees),
                                                      static_cast<std::streamsize>(taille));
        std::array<std::int32_t, 8> coins{};
        for (int k = 0; k < 4; ++k) {
            coins[static_cast<std::size_t>(2 * k)] = e.cadre.xp[k + 1];
            coins[static_cast<std::size_t>(2 * k + 1)] = e.cadre.yp[k + 1];
        }
        cli::options o;
        o.methode = m.numero;
        o.recadrer = (donnees[taille - 17] & 0x80) != 0;
        o.avec_coins = true;
        o.coins = coins;
        if (!(chaine_outil(o, entree, coins, false) == chaine_outil(o, entree, coins, true))) std::abort();
    }
    return 0;
}
