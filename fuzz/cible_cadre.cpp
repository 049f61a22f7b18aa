// Fuzz target for frames alone: the input gives a picture size (2 to 64
// pixels a side), a straightening method and four corners, and that method
// runs on a synthetic picture of that size. Without any JPEG work each input takes
// microseconds, so the fuzzer can search the frames far more widely than
// through cible.cpp. A run ends in a picture or a floating-point message;
// after a picture, every value of the geometry state is a finite number.
//
// Input: byte 0 width, byte 1 height, byte 2 flags (bit 0: corners over the
// whole 32-bit range, else 16-bit; bit 1: corners put in order as
// tavrin-redresser does; bits 2 to 7: the method, the entry of the method
// table at that index modulo the table's size), then eight little-endian 32-bit coordinates
// X1, Y1, ..., X4, Y4.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "frame/fermeture.h"
#include "raster/noyau_bicubique.h"
#include "shell/commandes.h"
#include "shell/etat.h"
#include "shell/methodes.h"
#include "support/jeu_memoire.h"

namespace {

using namespace tavrin;

raster image_synthetique(std::int32_t larg, std::int32_t haut) {
    raster r;
    r.redimensionner(larg, haut);
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg; ++x) {
            std::uint8_t* p = r.ligne(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(x * 37);
            p[1] = static_cast<std::uint8_t>(y * 53);
            p[2] = static_cast<std::uint8_t>((x ^ y) * 11);
            p[3] = 0;
        }
    return r;
}

void verifier_fini(double v) {
    if (!std::isfinite(v)) std::abort();
}

// One straightening of the input's frame, with the AVX2 kernels or without
// them; the picture shown afterwards, or the message of the failure.
struct issue_redressement {
    std::vector<std::uint8_t> octets;
    std::string message;
};

// jeu: 0 the generic versions, 1 AVX2 alone, 2 the widest the processor has.
issue_redressement redresser_cadre(const std::uint8_t* donnees, int jeu) {
    const std::int32_t larg = 2 + donnees[0] % 63;
    const std::int32_t haut = 2 + donnees[1] % 63;
    const bool etendu = (donnees[2] & 1) != 0;
    const bool ordonner = (donnees[2] & 2) != 0;
    const auto methodes = methodes_redressement();
    const methode_redressement& m = methodes[static_cast<std::size_t>(donnees[2] >> 2) % methodes.size()];

    noyau::avx2_permis = jeu >= 1;
    noyau::avx512_permis = jeu >= 2;
    etat_tavrin e;
    test::installer_image(e.images, image_synthetique(larg, haut));
    for (int k = 0; k < 8; ++k) {
        std::uint32_t u;
        std::memcpy(&u, donnees + 3 + 4 * k, 4);
        const std::int32_t v = etendu ? static_cast<std::int32_t>(u) : static_cast<std::int16_t>(u);
        (k % 2 == 0 ? e.cadre.xp : e.cadre.yp)[k / 2 + 1] = v;
    }
    e.cadre.xp[5] = e.cadre.xp[1];
    e.cadre.yp[5] = e.cadre.yp[1];
    e.cadre.nb_points = 5;
    issue_redressement r;
    try {
        if (ordonner) ordonner_coins(e.cadre, larg, haut, nullptr);
        m.redresser(e, {});
    } catch (const erreur& x) {
        r.message = x.message();
    }
    const raster& image = e.images.image2();
    r.octets.assign(image.donnees(), image.donnees() + image.taille_octets());
    if (!r.message.empty()) return r;
    const etat_geometrie& g = e.geo;
    for (double v : {g.cos_rot, g.sin_rot, g.cos_rot2, g.sin_rot2, g.c_aspect, g.c2, g.xm, g.ym, g.xref, g.yref,
                     g.xc1, g.yc1, g.lg01, g.pente_lg, g.xc, g.yc})
        verifier_fini(v);
    return r;
}

}  // namespace

// Each frame runs through every instruction set of the fast kernels the
// processor has (generic, AVX2, AVX-512): all must leave the same bytes and
// the same message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    if (taille < 35) return 0;
    const issue_redressement sse2 = redresser_cadre(donnees, 0);
    for (int jeu : {1, 2}) {
        const issue_redressement autre = redresser_cadre(donnees, jeu);
        if (sse2.octets != autre.octets || sse2.message != autre.message) std::abort();
    }
    return 0;
}
