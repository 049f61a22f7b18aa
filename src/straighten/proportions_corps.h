// One row of method 4's fast pass (see proportions_rapide.cpp). No include
// guard: proportions_rapide.cpp includes this once per instruction set,
// inside a namespace of its own, after the kernel (noyau_bicubique_corps.h)
// of the same instruction set.
//
// The source positions are the literal pass's own (position_proportions,
// the same double operations in the same order), so only the sampler
// differs: the kernel's margins prove its bytes are the literal sampler's,
// and a sample it cannot prove is taken literally.

// The positions of the n columns of output row i into xs_, ys_ and atteint
// (1 where the map reaches the picture).
inline TAVRIN_CIBLE void positions_proportions(const jeu_images& images, const homographie& m, std::int32_t i,
                                               std::int32_t n, double* xs_, double* ys_, std::uint8_t* atteint) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    // Four positions at a time: position_proportions' operations, lane for
    // lane (IEEE double operations give the same results in a vector; m.h y,
    // m.b y and m.e y are the same for every column). A lane whose w is not
    // positive gets meaningless xs, ys and is not reached, as there. The last
    // columns, fewer than four, are taken one by one.
    using v4c_ = std::uint8_t __attribute__((vector_size(4)));
    const double y = i, hy = m.h * y, by = m.b * y, ey = m.e * y;
    const double max_x = static_cast<double>(larg - 1), max_y = static_cast<double>(haut - 1);
    std::int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const double j0 = j;
        const v4d x = {j0, j0 + 1, j0 + 2, j0 + 3};
        const v4d w = (m.g * x + hy) + m.k;
        const v4d xs = ((m.a * x + by) + m.c) / w;
        const v4d ys = ((m.d * x + ey) + m.f) / w;
        const v4l dedans = (w > 0) & (xs >= 0) & (xs <= max_x) & (ys >= 0) & (ys <= max_y);
        std::memcpy(xs_ + j, &xs, sizeof xs);
        std::memcpy(ys_ + j, &ys, sizeof ys);
        const v4c_ octets = __builtin_convertvector(-dedans, v4c_);
        std::memcpy(atteint + j, &octets, sizeof octets);
    }
    for (; j < n; ++j) {
        position_source p{0, 0};
        atteint[j] = position_proportions(m, larg, haut, i, j, p);
        xs_[j] = p.xs;
        ys_[j] = p.ys;
    }
}

// Writes the n pixels of output row i into ligne from the positions
// positions_proportions left in xs_, ys_ and atteint.
inline TAVRIN_CIBLE void echantillons_proportions(const jeu_images& images, std::int32_t n, std::uint8_t* ligne,
                                                  const double* xs_, const double* ys_, const std::uint8_t* atteint) {
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    std::uint8_t* const* const source = images.lignes_img.data();
    std::uint32_t fond;
    std::memcpy(&fond, images.fond, 4);
    // The neighbourhoods follow a slanted curve across the source, which the
    // processor's prefetching does not foresee: ask for the four rows of the
    // pixel a few columns ahead (an address outside the picture does
    // nothing; it is formed as an integer), one column in four or so: neighbouring
    // columns' neighbourhoods share their cache lines.
    constexpr std::int32_t avance = 32;
    const std::uintptr_t origine = reinterpret_cast<std::uintptr_t>(source[0]);
    const std::uintptr_t pas = haut > 1 ? reinterpret_cast<std::uintptr_t>(source[1]) - origine : 0;
    bloc_poids bloc;
    std::int32_t prochain_prechargement = 0;
    for (std::int32_t debut = 0; debut < n; debut += taille_bloc) {
        const std::int32_t fin = std::min(n, debut + taille_bloc);
        preparer_bloc(xs_ + debut, ys_ + debut, nullptr, nullptr, atteint + debut, fin - debut, bloc);
        for (std::int32_t j = debut; j < fin; ++j) {
            if (j >= prochain_prechargement) {
                prochain_prechargement = j + 4;
                if (j + avance < n && atteint[j + avance])
                    precharger_voisins(origine, pas, xs_[j + avance], ys_[j + avance]);
            }
            std::uint8_t* const cible = ligne + 4 * static_cast<std::size_t>(j);
            if (!atteint[j]) {
                std::memcpy(cible, &fond, 4);
                continue;
            }
            {
                // Eight or sixteen columns reached with their whole
                // neighbourhoods inside: the single-precision tier takes them
                // together (see boucle_rapide_corps.h), then those it does
                // not decide one by one.
                const std::uint8_t* lignes[groupe_max][4];
                unsigned doute = 0;
                const std::int32_t largeur =
                    groupe_flottant(bloc, j - debut, fin - j, atteint + j, source, larg, haut, lignes, cible, doute);
                if (largeur > 0) {
                    for (; doute != 0; doute &= doute - 1) {
                        const int q = __builtin_ctz(doute);
                        const std::int32_t c = j + q;
                        const double xs = xs_[c], ys = ys_[c];
                        std::uint32_t pixel;
                        if (echantillon(lignes[q], xs - static_cast<std::int32_t>(xs), ys - static_cast<std::int32_t>(ys),
                                        noyau::marge_calcul, noyau::marge_calcul, pixel))
                            std::memcpy(ligne + 4 * static_cast<std::size_t>(c), &pixel, 4);
                        else
                            poser_pixel(ligne, c, echantillon_bicubique(images, source_image, ys, xs));
                    }
                    j += largeur - 1;
                    continue;
                }
            }
            // 0 <= xs <= W - 1 and 0 <= ys <= H - 1: Trunc is the floor.
            const double xs = xs_[j], ys = ys_[j];
            const auto x0 = static_cast<std::int32_t>(xs);
            const auto y0 = static_cast<std::int32_t>(ys);
            const std::uint8_t* lignes[4];
            alignas(16) std::uint8_t voisins[4][16];
            voisins_image(source, larg, haut, fond, x0, y0, lignes, voisins);
            std::uint32_t pixel;
            if (echantillon_flottant_bloc(lignes, bloc, j - debut, pixel) ||
                echantillon(lignes, xs - x0, ys - y0, noyau::marge_calcul, noyau::marge_calcul, pixel))
                std::memcpy(cible, &pixel, 4);
            else
                poser_pixel(ligne, j, echantillon_bicubique(images, source_image, ys, xs));
        }
    }
}

// One row of the pass: its positions, then its samples.
inline TAVRIN_CIBLE void ligne_proportions(const jeu_images& images, const homographie& m, std::int32_t i, std::int32_t n,
                              std::uint8_t* ligne, double* xs_, double* ys_, std::uint8_t* atteint) {
    positions_proportions(images, m, i, n, xs_, ys_, atteint);
    echantillons_proportions(images, n, ligne, xs_, ys_, atteint);
}
