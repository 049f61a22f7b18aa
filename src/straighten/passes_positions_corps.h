// The positions of one row of a fast pass, TAVRIN_VOIES_POSITIONS lanes at a
// time (see positions_ligne in passes_rapides.h). No include guard:
// passes_rapides.h includes this once per instruction set, inside a
// namespace of its own, with TAVRIN_CIBLE_POSITIONS giving the AVX2
// version's functions their instruction set (the description's always
// inlined mapping is compiled within them, four lanes to a register).

// The lanes of a mask as bits, lane l in bit l.
#if TAVRIN_VOIES_POSITIONS == 4
[[gnu::always_inline]] TAVRIN_CIBLE_POSITIONS inline unsigned bits_voies(vm_n<4> m) {
    return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(m)));
}
#else
[[gnu::always_inline]] inline unsigned bits_voies(vm_n<2> m) {
    return static_cast<unsigned>(_mm_movemask_pd(reinterpret_cast<__m128d>(m)));
}
#endif

// Columns [a, b) of row i, column j in slot base + j - a. Each group of
// lanes is classed by the pass's bounds rule (classer_v); a group whose
// every lane is decided (inside, or outside / without source) is placed at
// once, the others lane by lane, the literal mapping taking the lanes in
// doubt, in column order. The last group is shifted back to end at b, its
// lanes already done skipped.
template <class D, class L>
TAVRIN_CIBLE_POSITIONS void positions_ligne(const D& d, std::int32_t i, std::uint8_t* ligne, std::int32_t larg,
                                            std::int32_t haut, const L& litteral, tampon_passe& t, std::int32_t a,
                                            std::int32_t b, std::size_t base) {
    constexpr int n_voies = TAVRIN_VOIES_POSITIONS;
    constexpr unsigned toutes = (1u << n_voies) - 1;
    std::int32_t j = a;  // the pixel the literal mapping is asked about
    auto slot = [&](std::int32_t k) { return base + static_cast<std::size_t>(k - a); };
    auto par_la_lettre = [&](std::int32_t k) {
        j = k;
        position_source p;
        t.compter_litterale();
        if (litteral(k, p) && dans_image(D::regle, p, larg, haut))
            t.placer(slot(k), ligne + 4 * static_cast<std::size_t>(k), p.ys, p.xs);
        else
            t.laisser(slot(k));
    };
    try {
        if (b - a < n_voies) {
            for (std::int32_t k = a; k < b; ++k) par_la_lettre(k);
            return;
        }
        const auto approchee = d.template approchee<n_voies>(i);
        const tampon_passe::places places = t.ecriture();
        for (std::int32_t debut = a; debut < b; debut += n_voies) {
            const std::int32_t j0 = std::min(debut, b - n_voies);
            positions_v<n_voies> v;
            approchee(j0, v);
            vm_n<n_voies> dedans_v, dehors_v;
            classer_v(D::regle, v, larg, haut, dedans_v, dehors_v);
            const unsigned dedans = bits_voies(dedans_v), dehors = bits_voies(dehors_v);
            if (j0 == debut && (dedans | dehors) == toutes) {
                places.placer_v(slot(j0), ligne + 4 * static_cast<std::size_t>(j0), v, dedans & ~dehors);
                continue;
            }
            for (std::int32_t l = debut - j0; l < n_voies; ++l) {
                const std::int32_t k = j0 + l;
                if (dehors >> l & 1)
                    t.laisser(slot(k));
                else if (dedans >> l & 1)
                    t.placer(slot(k), ligne + 4 * static_cast<std::size_t>(k), v.ys[l], v.xs[l], v.e[l]);
                else
                    par_la_lettre(k);
            }
        }
    } catch (...) {
        t.fixer_taille(slot(j));
        throw;
    }
}
