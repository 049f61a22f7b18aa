// The two halves of a row of the fast default loop (see boucle_rapide.cpp):
// the source positions with their error bounds, four at a time, then the
// samples. No include guard: boucle_rapide.cpp includes this once per
// instruction set, inside a namespace of its own, after the kernel
// (noyau_bicubique_corps.h) of the same instruction set, whose TAVRIN_CIBLE
// gives the AVX2 version's functions their instruction set.

// ---- Positions ---------------------------------------------------------------
//
// The literal position of output pixel (i, j) is a chain of some twenty
// operations in extended precision, each named value rounded to double
// (source_defaut). Here the same chain runs in double precision, and beside
// each value a bound of its distance to the literal's, carried forward step
// by step (first order; the bounds are doubled at the end to cover the
// second-order terms and the rounding of the bounds themselves):
//  - a stored step combines its inputs, already off by their bounds, through
//    its partial derivatives, and adds the rounding of both computations:
//    the literal's (extended operations, 2^-64 each, then one rounding to
//    double) and this one's (2^-53 per operation, at most four). Both are
//    below kappa = 8 * 2^-53 times the sum of the magnitudes of the step's
//    terms.
//  - the perspective's height map dy = yc1 dv / (dv - xc1) = yc1 + yc1 xc1 / den
//    moves by |yc1 xc1| e / (|den| (|den| - e)) when den moves by e; with
//    |den| > 2e that is below 2 |yc1 xc1| e / den^2, and den is then known not
//    to be zero in the literal either.
//  - the divisions by c_aspect and by den are products by reciprocals here
//    (one more rounding each, inside kappa).
// u and v, which depend on the column or on the row alone, are the
// literal's own values, computed once per column and once per row.

// The constants, classes and buffers are those of boucle_rapide.cpp.

inline constexpr double kappa = 8 * 0x1p-53;
using v4c = std::uint8_t __attribute__((vector_size(4)));
inline constexpr double grand = 1e100;

// The four lanes' classes (0 to 3) as four bytes. The positions form them
// as lanes, without a branch: the masks dedans and dehors are 0 or -1 and
// exclude each other (e >= 0), so 2 + dedans + 2 dehors is classe_dedans
// (1), classe_hors (0) or classe_douteuse (2).
static_assert(classe_hors == 0 && classe_dedans == 1 && classe_douteuse == 2 && classe_risquee == 3);
inline TAVRIN_CIBLE void ecrire_classes(v4l classe, std::uint8_t* p) {
#ifdef TAVRIN_NOYAU_AVX2
    // The low byte of each lane, packed.
    const __m128i bas = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(classe), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    const int octets = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(bas, bas), bas));
#else
    const v4c octets = __builtin_convertvector(classe, v4c);
#endif
    std::memcpy(p, &octets, sizeof octets);
}

// Positions of the columns [0, n) of one row (n a multiple of 4, the columns
// from W on being padding); u holds the columns' literal values, v the row's.
// Returns true when a pixel of the row may fail.
inline TAVRIN_CIBLE bool positions_ligne(const constantes_positions& k, const double* u, double v, std::int32_t n,
                            const tampon_ligne& t) {
    const double vs = v * k.sin2, vc = v * k.cos2;
    if (k.e_cadre > 0) {
        // One bound for the whole frame (borne_cadre): the same positions,
        // no bound per pixel, and no pixel can fail (no classe_risquee).
        const double e = k.e_cadre;
        const v4d ve = {e, e, e, e};
        for (std::int32_t j = 0; j < n; j += 4) {
            v4d uu;
            std::memcpy(&uu, u + j, sizeof uu);
            const v4d ur = uu * k.cos2 - vs;
            const v4d vr = uu * k.sin2 + vc;
            const v4d x = ur * k.aspect + k.xm;
            const v4d y = vr * k.inv_aspect + k.ym;
            const v4d du = x - k.xref;
            const v4d dv = y - k.yref;
            const v4d den = dv - k.xc1;
            const v4d inverse = 1 / den;
            const v4d dy = (k.yc1 * dv) * inverse;
            const v4d f = k.pente * dy + 1;
            const v4d dx = du * f;
            const v4d dx2 = (dx + k.xref) - k.xc;
            const v4d dy2 = (dy + k.yref) - k.yc;
            const v4d xs = (dx2 * k.cos1 - dy2 * k.sin1) + k.xc;
            const v4d ys = (dx2 * k.sin1 + dy2 * k.cos1) + k.yc;
            const v4l dedans = (xs > e) & (xs < k.max_x - e) & (ys > e) & (ys < k.max_y - e);
            const v4l dehors = (xs < -e) | (xs > k.max_x + e) | (ys < -e) | (ys > k.max_y + e);
            std::memcpy(t.xs + j, &xs, sizeof xs);
            std::memcpy(t.ys + j, &ys, sizeof ys);
            std::memcpy(t.ex + j, &ve, sizeof ve);
            std::memcpy(t.ey + j, &ve, sizeof ve);
            ecrire_classes(2 + dedans + (dehors + dehors), t.classe + j);
        }
        return false;
    }
    // Up to the perspective's division every value is affine in u: bound the
    // row's values and distances once, with the largest |u| of the frame.
    const double m_ur = k.u_max * std::fabs(k.cos2) + std::fabs(vs);  // >= |u cos2| + |v sin2| >= |ur|
    const double m_vr = k.u_max * std::fabs(k.sin2) + std::fabs(vc);
    const double m_ua = std::fabs(k.aspect) * m_ur, m_vq = std::fabs(k.inv_aspect) * m_vr;
    const double e_x = std::fabs(k.aspect) * kappa * m_ur + kappa * (m_ua + std::fabs(k.xm));
    const double e_y = std::fabs(k.inv_aspect) * (1 + kappa) * kappa * m_vr + kappa * (m_vq + std::fabs(k.ym));
    const double e_du = e_x + kappa * (m_ua + std::fabs(k.xm) + std::fabs(k.xref));
    const double e_dv = e_y + kappa * (m_vq + std::fabs(k.ym) + std::fabs(k.yref));
    const double cs = std::fabs(k.cos1) + std::fabs(k.sin1), c0 = std::fabs(k.xc) + std::fabs(k.yc);
    v4l risque = {};
    for (std::int32_t j = 0; j < n; j += 4) {
        v4d uu;
        std::memcpy(&uu, u + j, sizeof uu);
        // Undo echelle_finale, rotation_cadre and facteur_aspect.
        const v4d ur = uu * k.cos2 - vs;
        const v4d vr = uu * k.sin2 + vc;
        const v4d x = ur * k.aspect + k.xm;
        const v4d y = vr * k.inv_aspect + k.ym;
        // Undo constantes_perspective.
        const v4d du = x - k.xref;
        const v4d dv = y - k.yref;
        const v4d den = dv - k.xc1;
        const v4d e_den = e_dv + kappa * absolu(den);
        const v4d inverse = 1 / den;
        const v4d dy = (k.yc1 * dv) * inverse;
        const v4d e_dy = k.yc1_xc1 * e_den * (inverse * inverse) + kappa * absolu(dy);
        const v4d kd = k.pente * dy;
        const v4d f = kd + 1;
        const v4d e_f = std::fabs(k.pente) * e_dy + kappa * (absolu(kd) + 1);
        const v4d dx = du * f;
        const v4d e_dx = (absolu(f) + e_f) * e_du + absolu(du) * e_f + kappa * absolu(dx);
        // Undo rotation_horizon. With D = |dx2| + |dy2|: x2 and dx2 are off by
        // at most e_dx + kappa (2 |dx2| + |xc|), y2 and dy2 likewise, and the
        // turn adds kappa (D + |xc|) (|cos|, |sin| <= 1); the same bound,
        // taken for both, covers xs and ys.
        const v4d dx2 = (dx + k.xref) - k.xc;
        const v4d dy2 = (dy + k.yref) - k.yc;
        const v4d xs = (dx2 * k.cos1 - dy2 * k.sin1) + k.xc;
        const v4d ys = (dx2 * k.sin1 + dy2 * k.cos1) + k.yc;
        const v4d d = absolu(dx2) + absolu(dy2);
        const v4d e = 2 * (cs * (e_dx + e_dy + kappa * (2 * d + c0)) + kappa * (d + c0));

        // Every test is false on a NaN: such a lane is risky.
        const v4l valide = (absolu(den) > 2 * e_den) & (absolu(dy) < grand) & (absolu(dx) < grand) & (e < grand);
        const v4l dedans = (xs > e) & (xs < k.max_x - e) & (ys > e) & (ys < k.max_y - e);
        const v4l dehors = (xs < -e) | (xs > k.max_x + e) | (ys < -e) | (ys > k.max_y + e);
        std::memcpy(t.xs + j, &xs, sizeof xs);
        std::memcpy(t.ys + j, &ys, sizeof ys);
        std::memcpy(t.ex + j, &e, sizeof e);
        std::memcpy(t.ey + j, &e, sizeof e);
        // An invalid lane is classe_risquee (3), the others as above.
        ecrire_classes(((2 + dedans + (dehors + dehors)) & valide) | (3 & ~valide), t.classe + j);
        risque |= ~valide;
    }
    // Padding lanes beyond W count too: they repeat the last column.
    return risque[0] | risque[1] | risque[2] | risque[3];
}

// ---- Samples -----------------------------------------------------------------

// Writes output row i into ligne (travail1's row, or a caller's row buffer
// holding the row's pixels beforehand) from the positions in t. Literal
// pixels may raise (only those of classe_risquee can), leaving the pixels
// before them written.
inline TAVRIN_CIBLE void echantillons_ligne(const jeu_images& images, const etat_geometrie& g, std::int32_t i,
                               const tampon_ligne& t, std::uint8_t* const ligne, statistiques_boucle& stats) {
    // Everything the loop reads is held in locals: the pixels it writes are
    // bytes, which the compiler must otherwise assume may change any of it.
    const std::int32_t larg = images.larg_img, haut = images.haut_img;
    std::uint8_t* const* const source = images.lignes_img.data();
    const double* const xs_ = t.xs;
    const double* const ys_ = t.ys;
    const double* const ex_ = t.ex;
    const double* const ey_ = t.ey;
    const std::uint8_t* const classes = t.classe;
    std::uint32_t fond;
    std::memcpy(&fond, images.fond, 4);
    std::uint64_t rapides = 0, hors = 0, positions = 0, arrondis = 0, reprises = 0;
    // The neighbourhoods walk across the source along a slanted curve, which
    // the processor's own prefetching does not foresee: ask for the four rows
    // of the pixel a few columns ahead. The rows of the table are a constant
    // step apart; a prefetch of an address outside the picture (first and
    // last rows) does nothing, and the address is formed as an integer. One
    // column in four or so is enough: neighbouring columns' neighbourhoods
    // share their cache lines (16 bytes of a 64-byte line per row).
    constexpr std::int32_t avance = 32;
    const std::uintptr_t origine = reinterpret_cast<std::uintptr_t>(source[0]);
    const std::uintptr_t pas = haut > 1 ? reinterpret_cast<std::uintptr_t>(source[1]) - origine : 0;
    // The single-precision tier's weights and thresholds, a block of columns
    // at a time (noyau_bicubique_corps.h).
    bloc_poids bloc;
    std::int32_t prochain_prechargement = 0;
    for (std::int32_t debut = 0; debut < larg; debut += taille_bloc) {
        const std::int32_t fin = std::min(larg, debut + taille_bloc);
        preparer_bloc(xs_ + debut, ys_ + debut, ex_ + debut, ey_ + debut, classes + debut, fin - debut, bloc);
        for (std::int32_t j = debut; j < fin; ++j) {
            if (j >= prochain_prechargement) {
                prochain_prechargement = j + 4;
                if (j + avance < larg && classes[j + avance] == classe_dedans)
                    precharger_voisins(origine, pas, xs_[j + avance], ys_[j + avance]);
            }
            const std::uint8_t classe = classes[j];
            if (classe == classe_hors) {
                // Runs of pixels outside (a third of a typical output) eight
                // at a time.
                std::uint64_t huit;
                if (j + 8 <= fin && (std::memcpy(&huit, classes + j, 8), huit == 0)) {
                    hors += 8;
                    j += 7;
                } else {
                    ++hors;
                }
                continue;
            }
            if (classe == classe_dedans) {
                // Eight or sixteen columns inside with their whole
                // neighbourhoods: the single-precision tier takes them
                // together, writing them all; those it does not decide are
                // then taken one by one.
                const std::uint8_t* lignes[groupe_max][4];
                unsigned doute = 0;
                const std::int32_t largeur = groupe_flottant(bloc, j - debut, fin - j, classes + j, source, larg, haut,
                                                             lignes, ligne + 4 * static_cast<std::size_t>(j), doute);
                if (largeur > 0) {
                    rapides += static_cast<std::uint64_t>(largeur);
                    for (; doute != 0; doute &= doute - 1) {
                        const int q = __builtin_ctz(doute);
                        const std::int32_t c = j + q;
                        const double xs = xs_[c], ys = ys_[c];
                        const double fx = xs - static_cast<std::int32_t>(xs), fy = ys - static_cast<std::int32_t>(ys);
                        const double position_h = noyau::pente_max * ex_[c], position_v = noyau::pente_max * ey_[c];
                        std::uint32_t pixel;
                        if (echantillon(lignes[q], fx, fy, noyau::marge_calcul + position_h,
                                        noyau::marge_calcul + position_v, pixel)) {
                            std::memcpy(ligne + 4 * static_cast<std::size_t>(c), &pixel, 4);
                            ++reprises;
                        } else {
                            --rapides;
                            ++arrondis;
                            pixel_defaut(images, g, i, c, ligne);
                        }
                    }
                    j += largeur - 1;
                    continue;
                }
            }
            if (classe == classe_dedans) {
                // 0 < xs < W - 1 and 0 < ys < H: Trunc is the floor.
                const double xs = xs_[j], ys = ys_[j];
                const auto x0 = static_cast<std::int32_t>(xs);
                const auto y0 = static_cast<std::int32_t>(ys);
                const std::uint8_t* lignes[4];
                alignas(16) std::uint8_t voisins[4][16];
                voisins_image(source, larg, haut, fond, x0, y0, lignes, voisins);
                std::uint32_t pixel;
                // Each pass's values are off by at most pente_max times the
                // position's bound, beside the kernel's own margin. Single
                // precision first (with AVX2), then double.
                bool decide = echantillon_flottant_bloc(lignes, bloc, j - debut, pixel);
                if (!decide) {
                    const double fx = xs - x0, fy = ys - y0;
                    const double position_h = noyau::pente_max * ex_[j], position_v = noyau::pente_max * ey_[j];
                    decide = echantillon(lignes, fx, fy, noyau::marge_calcul + position_h,
                                         noyau::marge_calcul + position_v, pixel);
                    reprises += decide;
                }
                if (decide) {
                    std::memcpy(ligne + 4 * static_cast<std::size_t>(j), &pixel, 4);
                    ++rapides;
                    continue;
                }
                ++arrondis;
            } else {
                ++positions;
            }
            pixel_defaut(images, g, i, j, ligne);
        }
    }
    stats.rapides += rapides;
    stats.hors += hors;
    stats.positions_litterales += positions;
    stats.arrondis_litteraux += arrondis;
    stats.reprises_doubles += reprises;
}
