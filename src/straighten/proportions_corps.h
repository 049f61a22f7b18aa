// One row of method 4's fast pass (see proportions_rapide.cpp). No include
// guard: proportions_rapide.cpp includes this once per instruction set,
// inside a namespace of its own, after the kernel (noyau_bicubique_corps.h)
// of the same instruction set.
//
// The source positions are the literal pass's own (position_proportions,
// the same double operations in the same order), so only the sampler
// differs: the kernel's margins prove its bytes are the literal sampler's,
// and a sample it cannot prove is taken literally.

inline TAVRIN_CIBLE void ligne_proportions(const jeu_images& images, const homographie& m, std::int32_t i, std::int32_t n,
                              std::uint8_t* ligne, double* xs_, double* ys_, std::uint8_t* atteint) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    std::uint8_t* const* const source = images.lignes_img.data();
    std::uint32_t fond;
    std::memcpy(&fond, images.fond, 4);
    for (std::int32_t j = 0; j < n; ++j) {
        position_source p{0, 0};
        atteint[j] = position_proportions(m, larg, haut, i, j, p);
        xs_[j] = p.xs;
        ys_[j] = p.ys;
    }
    // The neighbourhoods follow a slanted curve across the source, which the
    // processor's prefetching does not foresee: ask for the four rows of the
    // pixel a few columns ahead (an address outside the picture does
    // nothing; it is formed as an integer).
    constexpr std::int32_t avance = 12;
    const std::uintptr_t origine = reinterpret_cast<std::uintptr_t>(source[0]);
    const std::uintptr_t pas = haut > 1 ? reinterpret_cast<std::uintptr_t>(source[1]) - origine : 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (j + avance < n && atteint[j + avance]) {
            const auto xa = static_cast<std::uintptr_t>(static_cast<std::int32_t>(xs_[j + avance]));
            const auto ya = static_cast<std::uintptr_t>(static_cast<std::int32_t>(ys_[j + avance]));
            const std::uintptr_t a = origine + (ya - 1) * pas + 4 * (xa - 1);
            __builtin_prefetch(reinterpret_cast<const void*>(a));
            __builtin_prefetch(reinterpret_cast<const void*>(a + pas));
            __builtin_prefetch(reinterpret_cast<const void*>(a + 2 * pas));
            __builtin_prefetch(reinterpret_cast<const void*>(a + 3 * pas));
        }
        std::uint8_t* const cible = ligne + 4 * static_cast<std::size_t>(j);
        if (!atteint[j]) {
            std::memcpy(cible, &fond, 4);
            continue;
        }
        // 0 <= xs <= W - 1 and 0 <= ys <= H - 1: Trunc is the floor.
        const double xs = xs_[j], ys = ys_[j];
        const auto x0 = static_cast<std::int32_t>(xs);
        const auto y0 = static_cast<std::int32_t>(ys);
        const std::uint8_t* lignes[4];
        alignas(16) std::uint8_t voisins[4][16];
        if (x0 >= 1 && x0 + 2 <= larg - 1 && y0 >= 1 && y0 + 2 <= haut - 1) {
            for (int r = 0; r < 4; ++r) lignes[r] = source[y0 - 1 + r] + 4 * (x0 - 1);
        } else {
            // Along the edges: the neighbours as the literal sampler fetches
            // them, the background outside.
            for (int r = 0; r < 4; ++r) {
                const std::int32_t y = y0 - 1 + r;
                for (int c = 0; c < 4; ++c) {
                    const std::int32_t x = x0 - 1 + c;
                    if (y < 0 || y > haut - 1 || x < 0 || x > larg - 1)
                        std::memcpy(voisins[r] + 4 * c, &fond, 4);
                    else
                        std::memcpy(voisins[r] + 4 * c, source[y] + 4 * x, 4);
                }
                lignes[r] = voisins[r];
            }
        }
        const double fx = xs - x0, fy = ys - y0;
        std::uint32_t pixel;
        if (echantillon_flottant(lignes, fx, fy, noyau::marge_flottante, noyau::marge_flottante, pixel) ||
            echantillon(lignes, fx, fy, noyau::marge_calcul, noyau::marge_calcul, pixel))
            std::memcpy(cible, &pixel, 4);
        else
            poser_pixel(ligne, j, echantillon_bicubique(images, source_image, ys, xs));
    }
}
