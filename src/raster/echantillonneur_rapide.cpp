#include "raster/echantillonneur_rapide.h"

#include <cmath>
#include <cstring>

#include "raster/echantillonneur.h"
#include "raster/noyau_bicubique.h"

namespace tavrin {

namespace {

// Positions whose neighbourhood indices stay far inside 32 bits; the literal
// sampler takes the others (and raises for a position it cannot truncate).
constexpr double position_max = 0x1p30;

// The sixteen pixels of the neighbourhood of (y0, x0): four pointers to the
// 16 bytes of columns x0-1 .. x0+2 of rows y0-1 .. y0+2, straight into the
// raster when the neighbourhood lies inside it, else into voisins, filled as
// the literal sampler fetches them (background included).
void voisinage(const jeu_images& j, int kind, std::int32_t y0, std::int32_t x0, const std::uint8_t* lignes[4],
               std::uint8_t (&voisins)[4][16]) {
    const table_lignes& t = j.table(kind);
    const bool interieur = (kind == source_image || kind == source_travail1 || kind == source_travail2) &&
                           x0 >= 1 && x0 + 2 <= j.larg_img - 1 && y0 >= 1 && y0 + 2 <= j.haut_img - 1 &&
                           t.size() >= static_cast<std::size_t>(j.haut_img);
    if (interieur) {
        for (int r = 0; r < 4; ++r) lignes[r] = t[static_cast<std::size_t>(y0 - 1 + r)] + 4 * (x0 - 1);
        return;
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t p = lire_pixel(j, kind, y0 - 1 + r, x0 - 1 + c);
            std::memcpy(voisins[r] + 4 * c, &p, 4);
        }
        lignes[r] = voisins[r];
    }
}

// The generic and AVX2 versions of the kernel (a single sample gains
// nothing from sixteen-sample groups).
#define TAVRIN_SANS_AVX512
#include "raster/noyau_versions.h"

bool noyau_generique(const std::uint8_t* const lignes[4], double fx, double fy, std::uint32_t& resultat) {
    return generique::echantillon(lignes, fx, fy, noyau::marge_calcul, noyau::marge_calcul, resultat);
}

__attribute__((target("avx2,fma"))) bool noyau_avx2(const std::uint8_t* const lignes[4], double fx, double fy,
                                                 std::uint32_t& resultat) {
    // Single precision first, as the fast pixel loop does; double when that
    // tier cannot prove the bytes.
    return avx2::echantillon_flottant(lignes, fx, fy, noyau::marge_flottante, noyau::marge_flottante, resultat) ||
           avx2::echantillon(lignes, fx, fy, noyau::marge_calcul, noyau::marge_calcul, resultat);
}


}  // namespace

std::uint32_t echantillon_bicubique_rapide(const jeu_images& j, int kind, double y, double x, bool& litteral) {
    litteral = false;
    if (std::fabs(x) < position_max && std::fabs(y) < position_max) {
        // Trunc (toward zero), as the literal sampler: the fraction has the
        // sign of the position. x - Trunc(x) is exact in double.
        const auto x0 = static_cast<std::int32_t>(x);
        const auto y0 = static_cast<std::int32_t>(y);
        const std::uint8_t* lignes[4];
        alignas(16) std::uint8_t voisins[4][16];
        voisinage(j, kind, y0, x0, lignes, voisins);
        std::uint32_t resultat;
        const bool decide = noyau::avx2_choisi() ? noyau_avx2(lignes, x - x0, y - y0, resultat)
                                                  : noyau_generique(lignes, x - x0, y - y0, resultat);
        if (decide) return resultat;
    }
    litteral = true;
    return echantillon_bicubique(j, kind, y, x);
}

std::uint32_t echantillon_bicubique_rapide(const jeu_images& j, int kind, double y, double x) {
    bool litteral;
    return echantillon_bicubique_rapide(j, kind, y, x, litteral);
}

}  // namespace tavrin
