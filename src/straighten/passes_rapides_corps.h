// The sampling half of a unit of a fast pass (see passes_rapides.cpp). No
// include guard: passes_rapides.cpp includes this once per instruction set,
// inside a namespace of its own, after the kernel (noyau_bicubique_corps.h)
// of the same instruction set, whose TAVRIN_CIBLE gives the AVX2 version's
// functions their instruction set.

#define TAVRIN_EN_LIGNE_PASSE [[gnu::always_inline]] inline TAVRIN_CIBLE

// Samples the first n slots of a unit's buffer that are to be sampled
// (positions inside the picture by the pass's bounds rule, each within e of
// the literal one) and writes the pixels the kernel decides. The others'
// slots go to indecis, in order; returns how many there are.
inline TAVRIN_CIBLE std::size_t echantillons_unite(const source_passe& s, const tampon_passe& t, std::size_t n,
                                                   std::uint32_t* indecis) {
    // Everything the loop reads is held in locals: the pixels it writes are
    // bytes, which the compiler must otherwise assume may change any of it.
    std::uint8_t* const* const source = s.lignes;
    const std::int32_t larg = s.larg, haut = s.haut;
    const std::uint32_t fond = s.fond;
    const std::uintptr_t origine = s.origine, pas = s.pas;
    const double* const xs_ = t.xs();
    const double* const ys_ = t.ys();
    const double* const e_ = t.e();
    std::uint8_t* const* const cibles = t.cibles();
    const std::uint8_t* const etats = t.etats();
    std::size_t nb_indecis = 0;
    // The neighbourhoods of a slanted or scaled pass walk across the source
    // in ways the processor's own prefetching does not foresee: ask for the
    // four rows of the pixel a few slots ahead (an address outside the
    // picture does nothing).
    constexpr std::size_t avance = 12;
    for (std::size_t k = 0; k < n; ++k) {
        if (k + avance < n && etats[k + avance]) precharger_voisins(origine, pas, xs_[k + avance], ys_[k + avance]);
        if (!etats[k]) continue;
        const double xs = xs_[k], ys = ys_[k];
        // 0 <= xs and 0 <= ys: Trunc is the floor (-0 included).
        const auto x0 = static_cast<std::int32_t>(xs);
        const auto y0 = static_cast<std::int32_t>(ys);
        const std::uint8_t* lignes[4];
        alignas(16) std::uint8_t voisins[4][16];
        voisins_image(source, larg, haut, fond, x0, y0, lignes, voisins);
        std::uint32_t pixel;
        // Each pass's values are off by at most pente_max times the
        // position's bound, beside the kernel's own margin. Single precision
        // first (with AVX2), then double.
        const double fx = xs - x0, fy = ys - y0;
        const double position = noyau::pente_max * e_[k];
        if (echantillon_flottant(lignes, fx, fy, noyau::marge_flottante + position, noyau::marge_flottante + position,
                                 pixel) ||
            echantillon(lignes, fx, fy, noyau::marge_calcul + position, noyau::marge_calcul + position, pixel)) {
            std::memcpy(cibles[k], &pixel, 4);
        } else {
            indecis[nb_indecis++] = static_cast<std::uint32_t>(k);
        }
    }
    return nb_indecis;
}

// One pixel's three channel bytes (fourth lane 0) as doubles.
TAVRIN_EN_LIGNE_PASSE v4d octets_reels(std::uint32_t p) {
    return v4d{static_cast<double>(p & 0xFF), static_cast<double>((p >> 8) & 0xFF),
               static_cast<double>((p >> 16) & 0xFF), 0};
}

// Channels 0..2 of v rounded and clamped into a pixel, or false when one lies
// within marge of a half-integer (or is not a number).
TAVRIN_EN_LIGNE_PASSE bool arrondir_pixel(v4d v, double marge, std::uint32_t& pixel) {
    const v4d k = arrondi(v);
    const v4l doute = douteux(v, k, marge);
    if (doute[0] | doute[1] | doute[2]) return false;
    const v4d b = borner(k);
    pixel = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16;
    return true;
}

// The horizontal values of source row r (which may lie outside the
// picture: its pixels are the background) at every column of a separable
// pass whose source column lies within the rule: the literal sampler's
// bytes, or incertain where the double computation cannot prove them.
inline constexpr std::uint32_t incertain = 0xFF000000u;  // a fourth byte no value has

inline TAVRIN_CIBLE void horizontale_ligne(const source_passe& s, const colonnes_separables& c, std::int32_t r,
                                           std::uint32_t* h) {
    const bool ligne_dedans = r >= 0 && r <= s.haut - 1;
    const std::uint8_t* const ligne = ligne_dedans ? s.lignes[r] : nullptr;
    for (std::int32_t j = 0; j < s.larg; ++j) {
        const auto n = static_cast<std::size_t>(j);
        if (!c.dedans[n]) continue;
        const std::int32_t x0 = c.x0[n];
        std::uint32_t p[4];
        if (ligne_dedans && x0 >= 1 && x0 + 2 <= s.larg - 1) {
            std::memcpy(p, ligne + 4 * static_cast<std::size_t>(x0 - 1), sizeof p);
        } else {
            for (int k = 0; k < 4; ++k) {
                const std::int32_t x = x0 - 1 + k;
                if (!ligne_dedans || x < 0 || x > s.larg - 1)
                    p[k] = s.fond;
                else
                    std::memcpy(&p[k], ligne + 4 * static_cast<std::size_t>(x), 4);
            }
        }
        const poids_colonne& w = c.w[n];
        const v4d v = combiner(poids{w.w1, w.w2, w.w3, w.w4}, octets_reels(p[0]), octets_reels(p[1]),
                               octets_reels(p[2]), octets_reels(p[3]));
        std::uint32_t octets;
        h[n] = arrondir_pixel(v, noyau::marge_calcul, octets) ? octets : incertain;
    }
}

// Output row of a separable pass at row fraction fy, from the horizontal
// values h[0..3] of its four source rows: the pixels the kernel decides are
// written; the columns of the others go to indecis (n of them).
inline TAVRIN_CIBLE void ligne_separable(const source_passe& s, const colonnes_separables& c,
                                         const std::uint32_t* const h[4], double fy, std::uint8_t* sortie,
                                         std::int32_t* indecis, std::int32_t& n) {
    const poids wy = poids_cubiques(fy);
    for (std::int32_t j = 0; j < s.larg; ++j) {
        const auto k = static_cast<std::size_t>(j);
        if (!c.dedans[k]) continue;
        const std::uint32_t a = h[0][k], b = h[1][k], d = h[2][k], e = h[3][k];
        std::uint32_t pixel;
        if (((a | b | d | e) & incertain) == 0 &&
            arrondir_pixel(combiner(wy, octets_reels(a), octets_reels(b), octets_reels(d), octets_reels(e)),
                           noyau::marge_calcul, pixel)) {
            std::memcpy(sortie + 4 * k, &pixel, 4);
        } else {
            indecis[n++] = j;
        }
    }
}

#undef TAVRIN_EN_LIGNE_PASSE
