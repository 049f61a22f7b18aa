// The sampling half of a unit of a fast pass (see passes_rapides.cpp). No
// include guard: passes_rapides.cpp includes this once per instruction set,
// inside a namespace of its own, after the kernel (noyau_bicubique_corps.h)
// of the same instruction set, whose TAVRIN_CIBLE gives the AVX2 version's
// functions their instruction set.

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
