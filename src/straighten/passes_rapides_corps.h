// The sampling half of a unit of a fast pass (see passes_rapides.cpp). No
// include guard: passes_rapides.cpp includes this (through
// raster/noyau_versions.h) once per instruction set, inside a namespace of
// its own, after the kernel (noyau_bicubique_corps.h) of the same
// instruction set, whose TAVRIN_CIBLE gives the AVX2 version's functions
// their instruction set.

#define TAVRIN_EN_LIGNE_PASSE [[gnu::always_inline]] inline TAVRIN_CIBLE

// Samples slots premier .. n - 1 of a unit's buffer that are to be sampled
// (positions inside the picture by the pass's bounds rule, each within e of
// the literal one) and writes the pixels the kernel decides. The others'
// slots go to indecis, in order; returns how many there are.
//
// The slots come in blocks of taille_bloc whose single-precision weights
// and thresholds are computed first (preparer_bloc, each position's
// thresholds widened by pente_max times its bound, e serving both axes).
// Eight or sixteen neighbouring slots all sampled, whose neighbourhoods lie
// wholly inside the picture, go through the kernel together, one lane each
// (groupe_flottant: the same values and the same test as one sample of the
// block, so the same proof); every other slot, and a lane of a group that
// tier leaves in doubt, goes through the tiers one by one:
// single precision from the block (where the group did not already try
// it), then double with the same widened margins, then the literal sampler.
// A group's pixels land in a local buffer and only those decided are
// written: an undecided slot is never written with a meaningless pixel,
// and a unit's slots need not be neighbouring pixels of the output.
// A slot to be sampled lies inside the picture, 0 <= xs, ys < 2^31, as
// preparer_bloc and groupe_interieur require (Trunc is then the floor); a
// group's block is the same as its single slots', so a group never reaches
// past the end of its block.
inline TAVRIN_CIBLE std::size_t echantillons_unite(const source_passe& s, const tampon_passe& t, std::size_t n,
                                                   std::uint32_t* indecis, std::size_t premier = 0) {
    // Everything the loop reads is held in locals: the pixels it writes are
    // bytes, which the compiler must otherwise assume may change any of it.
    std::uint8_t* const* const source = s.lignes;
    const std::int32_t larg = s.larg, haut = s.haut;
    const std::uint32_t fond = s.fond;
    const std::uintptr_t origine = s.origine, pas = s.pas;
    const double* const xs_ = t.xs();
    const double* const ys_ = t.ys();
    const double* const e_ = t.e();
    const auto cibles = t.cibles();
    const std::uint8_t* const etats = t.etats();
    std::size_t nb_indecis = 0;
    // The neighbourhoods of a slanted or scaled pass walk across the source
    // in ways the processor's own prefetching does not foresee: ask for the
    // four rows of the pixel a few slots ahead (an address outside the
    // picture does nothing). (This helper and the next carry the instruction
    // set themselves: a lambda does not take its enclosing function's.)
    constexpr std::size_t avance = 12;
    auto precharger = [&](std::size_t k) TAVRIN_CIBLE {
        if (k + avance < n && etats[k + avance]) precharger_voisins(origine, pas, xs_[k + avance], ys_[k + avance]);
    };
    // One slot through the double tier (after the single one, unless essaye
    // says it was already tried), else into indecis.
    auto un_par_un = [&](std::size_t k, const std::uint8_t* const lignes[4], const bloc_poids& bloc,
                         std::int32_t dans_bloc, bool essaye) TAVRIN_CIBLE {
        const double xs = xs_[k], ys = ys_[k];
        const double fx = xs - static_cast<std::int32_t>(xs), fy = ys - static_cast<std::int32_t>(ys);
        const double position = noyau::pente_max * e_[k];
        std::uint32_t pixel;
        if ((!essaye && echantillon_flottant_bloc(lignes, bloc, dans_bloc, pixel)) ||
            echantillon(lignes, fx, fy, noyau::marge_calcul + position, noyau::marge_calcul + position, pixel)) {
            std::memcpy(cibles[k], &pixel, 4);
        } else {
            indecis[nb_indecis++] = static_cast<std::uint32_t>(k);
        }
    };
    bloc_poids bloc;
    for (std::size_t debut = premier; debut < n; debut += taille_bloc) {
        const std::size_t fin = std::min(n, debut + static_cast<std::size_t>(taille_bloc));
        preparer_bloc(xs_ + debut, ys_ + debut, e_ + debut, e_ + debut, etats + debut,
                      static_cast<std::int32_t>(fin - debut), bloc);
        for (std::size_t k = debut; k < fin; ++k) {
            precharger(k);
            if (!etats[k]) continue;
            const auto dans_bloc = static_cast<std::int32_t>(k - debut);
            {
                const std::uint8_t* lignes[groupe_max][4];
                alignas(64) std::uint8_t pixels[4 * groupe_max];
                unsigned doute = 0;
                const std::int32_t largeur = groupe_flottant(bloc, dans_bloc, static_cast<std::int32_t>(fin - k),
                                                             etats + k, source, larg, haut, lignes, pixels, doute);
                if (largeur > 0) {
                    for (std::int32_t q = 1; q < largeur; ++q) precharger(k + static_cast<std::size_t>(q));
                    // Neighbouring pixels of a row (as a row pass places
                    // them), all decided: one copy.
                    bool voisins_en_ligne = doute == 0;
                    for (std::int32_t q = 1; q < largeur && voisins_en_ligne; ++q)
                        voisins_en_ligne = cibles[k + static_cast<std::size_t>(q)] == cibles[k] + 4 * q;
                    if (voisins_en_ligne) {
                        std::memcpy(cibles[k], pixels, 4 * static_cast<std::size_t>(largeur));
                    } else {
                        for (std::int32_t q = 0; q < largeur; ++q) {
                            const std::size_t c = k + static_cast<std::size_t>(q);
                            if (doute >> q & 1)
                                un_par_un(c, lignes[q], bloc, dans_bloc + q, true);
                            else
                                std::memcpy(cibles[c], pixels + 4 * q, 4);
                        }
                    }
                    k += static_cast<std::size_t>(largeur) - 1;
                    continue;
                }
            }
            // 0 <= xs and 0 <= ys: Trunc is the floor (-0 included).
            const auto x0 = static_cast<std::int32_t>(xs_[k]);
            const auto y0 = static_cast<std::int32_t>(ys_[k]);
            const std::uint8_t* lignes[4];
            alignas(16) std::uint8_t voisins[4][16];
            voisins_image(source, larg, haut, fond, x0, y0, lignes, voisins);
            un_par_un(k, lignes, bloc, dans_bloc, false);
        }
    }
    return nb_indecis;
}

#ifdef TAVRIN_NOYAU_AVX2
// A sample the single-precision tier left in doubt, slot c with its
// neighbourhood rows lignes: the double tier with the margins widened by
// its bound (as echantillons_unite's un_par_un), its pixel to cibles[c];
// false when that tier cannot decide either.
TAVRIN_EN_LIGNE_PASSE bool echantillon_double(const tampon_passe& t, std::size_t c, const std::uint8_t* const lignes[4]) {
    const double xs = t.xs()[c], ys = t.ys()[c];
    const double position = noyau::pente_max * t.e()[c];
    std::uint32_t pixel;
    if (!echantillon(lignes, xs - static_cast<std::int32_t>(xs), ys - static_cast<std::int32_t>(ys),
                     noyau::marge_calcul + position, noyau::marge_calcul + position, pixel))
        return false;
    std::memcpy(t.cibles()[c], &pixel, 4);
    return true;
}

// The slots k + q of a group that the single-precision tier left in doubt
// (bit q of doute), each through echantillon_double, rangees(q, lignes)
// giving its neighbourhood rows; those it cannot decide either go to
// indecis, in order. Returns how many did.
template <class R>
TAVRIN_EN_LIGNE_PASSE std::size_t doutes_au_double(const tampon_passe& t, std::size_t k, unsigned doute,
                                                   const R& rangees, std::uint32_t* indecis) {
    std::size_t n = 0;
    for (unsigned d = doute; d != 0; d &= d - 1) {
        const int q = __builtin_ctz(d);
        const std::uint8_t* lignes[4];
        rangees(q, lignes);
        if (!echantillon_double(t, k + static_cast<std::size_t>(q), lignes))
            indecis[n++] = static_cast<std::uint32_t>(k + static_cast<std::size_t>(q));
    }
    return n;
}

#endif

#ifdef TAVRIN_NOYAU_AVX512
// What preparer_bloc computes for sixteen slots, lane for lane the same
// operations, held in registers: the fractions of positions p .. p + 15
// (inside the picture: Trunc is the floor) rounded to float, with their
// Trunc in entiers; the Lagrange weights of sixteen fractions; the
// thresholds 0.5 - (marge_flottante + pente_max e) rounded to float.
TAVRIN_EN_LIGNE_PASSE __m512 fractions16(const double* p, __m512i& entiers) {
    const __m512d bas = _mm512_loadu_pd(p), haut = _mm512_loadu_pd(p + 8);
    const __m256i eb = _mm512_cvttpd_epi32(bas), eh = _mm512_cvttpd_epi32(haut);
    entiers = _mm512_inserti64x4(_mm512_castsi256_si512(eb), eh, 1);
    const __m256 fb = _mm512_cvtpd_ps(_mm512_sub_pd(bas, _mm512_cvtepi32_pd(eb)));
    const __m256 fh = _mm512_cvtpd_ps(_mm512_sub_pd(haut, _mm512_cvtepi32_pd(eh)));
    return _mm512_insertf32x8(_mm512_castps256_ps512(fb), fh, 1);
}

// Byte ch of each 32-bit pixel, as a 32-bit integer (-1: a zero byte), for
// the channels ch = 0, 1, 2 of sixteen pixels. (From memory: GCC 12's
// broadcast from a 128-bit vector warns of an uninitialised placeholder
// inside its own header.)
TAVRIN_EN_LIGNE_PASSE void canaux_seize(__m512i (&canal)[3]) {
    alignas(64) std::int8_t masques[3][64];
    for (int ch = 0; ch < 3; ++ch)
        for (int b = 0; b < 64; ++b) masques[ch][b] = static_cast<std::int8_t>(b % 4 == 0 ? (b % 16) + ch : -1);
    for (int ch = 0; ch < 3; ++ch) canal[ch] = _mm512_load_si512(masques[ch]);
}

TAVRIN_EN_LIGNE_PASSE void poids16(__m512 f, __m512 (&w)[4]) {
    const __m512 un = _mm512_set1_ps(1), deux = _mm512_set1_ps(2);
    const __m512 tp1 = _mm512_add_ps(f, un), tm1 = _mm512_sub_ps(f, un), tm2 = _mm512_sub_ps(f, deux);
    const __m512 p = _mm512_mul_ps(f, tm1), q = _mm512_mul_ps(tp1, tm2);
    w[0] = _mm512_mul_ps(_mm512_mul_ps(p, tm2), _mm512_set1_ps(-1.0f / 6));
    w[1] = _mm512_mul_ps(_mm512_mul_ps(q, tm1), _mm512_set1_ps(0.5f));
    w[2] = _mm512_mul_ps(_mm512_mul_ps(q, f), _mm512_set1_ps(-0.5f));
    w[3] = _mm512_mul_ps(_mm512_mul_ps(p, tp1), _mm512_set1_ps(1.0f / 6));
}

TAVRIN_EN_LIGNE_PASSE __m512 seuils16(const double* e) {
    auto huit = [](const double* d) TAVRIN_CIBLE {
        return _mm512_cvtpd_ps(_mm512_sub_pd(
            _mm512_set1_pd(0.5), _mm512_add_pd(_mm512_set1_pd(noyau::marge_flottante),
                                               _mm512_mul_pd(_mm512_set1_pd(noyau::pente_max), _mm512_loadu_pd(d)))));
    };
    return _mm512_insertf32x8(_mm512_castps256_ps512(huit(e)), huit(e + 8), 1);
}

// The neighbourhood rows of sixteen positions whose Trunc are x0, y0 (the
// neighbourhoods inside the picture), computed from the source's first row
// and step: row r of lane q at adresses[r][q], its first pixel column x0 - 1.
TAVRIN_EN_LIGNE_PASSE void adresses_seize(std::uintptr_t origine, std::uintptr_t pas, __m512i x0, __m512i y0,
                                          std::uintptr_t (&adresses)[4][16]) {
    const __m512i p = _mm512_set1_epi64(static_cast<long long>(pas));
    for (int h = 0; h < 2; ++h) {
        const __m256i x = h ? _mm512_extracti64x4_epi64(x0, 1) : _mm512_castsi512_si256(x0);
        const __m256i y = h ? _mm512_extracti64x4_epi64(y0, 1) : _mm512_castsi512_si256(y0);
        // origine + (y - 1) pas + 4 (x - 1), each term a whole 64-bit value.
        __m512i a = _mm512_add_epi64(
            _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(origine)),
                             _mm512_mullo_epi64(_mm512_sub_epi64(_mm512_cvtepi32_epi64(y), _mm512_set1_epi64(1)), p)),
            _mm512_slli_epi64(_mm512_sub_epi64(_mm512_cvtepi32_epi64(x), _mm512_set1_epi64(1)), 2));
        for (int r = 0; r < 4; ++r, a = _mm512_add_epi64(a, p)) _mm512_store_si512(&adresses[r][8 * h], a);
    }
}

// Slots premier .. n - 1 of a unit's buffer as echantillons_unite samples
// them, sixteen slots all to be sampled whose neighbourhoods lie wholly
// inside the picture at a time, their weights and thresholds computed in
// registers (the values preparer_bloc gives) rather than through a block;
// every other slot through echantillons_unite.
inline TAVRIN_CIBLE std::size_t echantillons_seize(const source_passe& s, const tampon_passe& t, std::size_t n,
                                                   std::uint32_t* indecis) {
    std::uint8_t* const* const source = s.lignes;
    const std::int32_t larg = s.larg, haut = s.haut;
    const double* const xs_ = t.xs();
    const double* const ys_ = t.ys();
    const double* const e_ = t.e();
    const auto cibles = t.cibles();
    const std::uint8_t* const etats = t.etats();
    const __m512i un = _mm512_set1_epi32(1);
    // Slots repli .. k - 1 wait for echantillons_unite, taken together
    // (one block for a run of groups that do not fit), in order.
    std::size_t nb_indecis = 0, k = 0, repli = 0;
    for (; k + 16 <= n; k += 16) {
        std::uint64_t huit[2];
        std::memcpy(huit, etats + k, 16);
        if ((huit[0] & huit[1]) != 0x0101010101010101ULL) continue;
        // The group after this one, asked for ahead (its first and last
        // samples' rows): a slanted pass walks across the source in ways
        // the processor's own prefetching does not foresee.
        if (k + 32 <= n && etats[k + 16] && etats[k + 31]) {
            precharger_voisins(s.origine, s.pas, xs_[k + 16], ys_[k + 16]);
            precharger_voisins(s.origine, s.pas, xs_[k + 31], ys_[k + 31]);
        }
        __m512i x0, y0;
        poids_seize w;
        poids16(fractions16(xs_ + k, x0), w.x);
        poids16(fractions16(ys_ + k, y0), w.y);
        // 1 <= x0 <= larg - 3 and 1 <= y0 <= haut - 3 in every lane.
        const __mmask16 dedans = _mm512_cmpge_epi32_mask(x0, un) & _mm512_cmple_epi32_mask(x0, _mm512_set1_epi32(larg - 3)) &
                                 _mm512_cmpge_epi32_mask(y0, un) & _mm512_cmple_epi32_mask(y0, _mm512_set1_epi32(haut - 3));
        if (dedans != 0xFFFF) continue;
        if (repli < k) nb_indecis += echantillons_unite(s, t, k, indecis + nb_indecis, repli);
        repli = k + 16;
        w.seuil_h = w.seuil_v = seuils16(e_ + k);
        alignas(64) std::uint8_t pixels[64];
        unsigned doute;
        const std::int32_t x_min = _mm512_reduce_min_epi32(x0), x_max = _mm512_reduce_max_epi32(x0);
        const std::int32_t y_premier = _mm_cvtsi128_si32(_mm512_castsi512_si128(y0));
        if (_mm512_cmpneq_epi32_mask(y0, _mm512_set1_epi32(y_premier)) == 0 && x_max - x_min <= 28 &&
            x_min - 1 <= larg - 32) {
            // One row set, columns close together: two loads per row.
            const std::uintptr_t premier = s.origine + static_cast<std::uintptr_t>(y_premier - 1) * s.pas +
                                           4 * static_cast<std::uintptr_t>(x_min - 1);
            const std::uint8_t* rangs[4];
            for (int r = 0; r < 4; ++r)
                rangs[r] = reinterpret_cast<const std::uint8_t*>(premier + static_cast<std::uintptr_t>(r) * s.pas);
            doute = static_cast<unsigned>(echantillons_flottants_seize_rang(
                rangs, _mm512_sub_epi32(x0, _mm512_set1_epi32(x_min)), w, pixels));
        } else {
            // The rows' addresses computed sixteen at a time, not looked up
            // in the row table one by one: that chain of scalar loads cost
            // more than a tenth of a slanted pass.
            alignas(64) std::uintptr_t adresses[4][16];
            adresses_seize(s.origine, s.pas, x0, y0, adresses);
            doute = static_cast<unsigned>(echantillons_flottants_seize_par(
                [&](int q, int r) TAVRIN_CIBLE { return reinterpret_cast<const std::uint8_t*>(adresses[r][q]); }, w,
                pixels));
        }
        if (cibles[k + 15] == cibles[k] + 60) {
            _mm512_mask_storeu_epi32(cibles[k], static_cast<__mmask16>(~doute), _mm512_load_si512(pixels));
        } else {
            for (unsigned d = ~doute & 0xFFFFu; d != 0; d &= d - 1) {
                const int q = __builtin_ctz(d);
                std::memcpy(cibles[k + static_cast<std::size_t>(q)], pixels + 4 * q, 4);
            }
        }
        if (doute == 0) continue;
        alignas(64) std::int32_t xa[16], ya[16];
        _mm512_store_si512(xa, x0);
        _mm512_store_si512(ya, y0);
        nb_indecis += doutes_au_double(
            t, k, doute,
            [&](int q, const std::uint8_t* (&lignes)[4]) {
                for (int r = 0; r < 4; ++r)
                    lignes[r] = source[ya[q] - 1 + r] + 4 * static_cast<std::size_t>(xa[q] - 1);
            },
            indecis + nb_indecis);
    }
    return nb_indecis + echantillons_unite(s, t, n, indecis + nb_indecis, repli);
}

// The first n slots of a row of a pass whose output column k samples the
// same source column at every row, the literal one, in slot k (whose pixel
// goes to cible[0] + 4 k), as echantillons_unite samples them; m holds
// what this thread kept of the rows before (memoire_colonnes).
//
// Sixteen columns all to be sampled, on two neighbouring source row sets
// at most (Trunc(ys) within one of each other), their neighbourhoods
// inside the picture and their columns close enough together for two wide
// loads per row (as groupe_rang), go together: the horizontal values of
// their source rows come from m, those not there yet computed and kept;
// each output pixel combines four of them. The values are those of
// seize_depuis_colonnes lane for lane: the weights are preparer_bloc's,
// each horizontal value the same product and fused multiply-adds of the
// same bytes and weights (the source column, hence its weights, is the
// same at every row), each vertical one the same sums of the same
// products; so the same bound. Only the horizontal test differs: the
// source column is the literal one, so its threshold carries no position
// bound (0.5 - marge_flottante), while the vertical one keeps the row's.
// A sample that tier leaves in doubt goes to the double one, then to
// indecis; every other group to echantillons_unite.
inline TAVRIN_CIBLE std::size_t echantillons_colonnes(const source_passe& s, const tampon_passe& t, std::size_t n,
                                                      std::uint32_t* indecis, memoire_colonnes& m) {
    constexpr std::size_t largeur = memoire_colonnes::largeur_groupe;
    std::uint8_t* const* const source = s.lignes;
    const std::int32_t larg = s.larg, haut = s.haut;
    const double* const xs_ = t.xs();
    const double* const ys_ = t.ys();
    const double* const e_ = t.e();
    const auto cibles = t.cibles();
    const std::uint8_t* const etats = t.etats();
    __m512i canal[3];
    canaux_seize(canal);
    const __m512 zero = _mm512_setzero_ps();
    const __m512 seuil_h = _mm512_set1_ps(static_cast<float>(0.5 - noyau::marge_flottante));
    // The sixteen columns of group g, known or not yet: whether they fit.
    auto colonnes_utiles = [&](std::size_t g, std::size_t k) TAVRIN_CIBLE {
        if (m.colonnes_vues[g]) return m.colonnes_utiles[g] != 0;
        __m512i x0;
        __m512 w[4];
        poids16(fractions16(xs_ + k, x0), w);
        const std::int32_t x_min = _mm512_reduce_min_epi32(x0), x_max = _mm512_reduce_max_epi32(x0);
        _mm512_storeu_si512(m.x0.data() + g * largeur, x0);
        for (int i = 0; i < 4; ++i) _mm512_storeu_ps(m.wx.data() + (4 * g + static_cast<std::size_t>(i)) * largeur, w[i]);
        m.x_min[g] = x_min;
        m.colonnes_vues[g] = 1;
        // Columns x0 - 1 .. x0 + 2 of every sample among the 32 from
        // x_min - 1, all inside the row.
        m.colonnes_utiles[g] = x_min >= 1 && x_max - x_min <= 28 && x_min - 1 <= larg - 32;
        return m.colonnes_utiles[g] != 0;
    };

    std::size_t nb_indecis = 0;
    const std::size_t groupes = std::min(n / largeur, m.nb);
    for (std::size_t g = 0; g < groupes; ++g) {
        const std::size_t k = g * largeur;
        std::uint64_t huit[2];
        std::memcpy(huit, etats + k, 16);
        if ((huit[0] & huit[1]) != 0x0101010101010101ULL || cibles[k + largeur - 1] != cibles[k] + 4 * (largeur - 1) ||
            !colonnes_utiles(g, k)) {
            nb_indecis += echantillons_unite(s, t, k + largeur, indecis + nb_indecis, k);
            continue;
        }
        __m512i y0;
        __m512 wy[4];
        poids16(fractions16(ys_ + k, y0), wy);
        const std::int32_t y_min = _mm512_reduce_min_epi32(y0), y_max = _mm512_reduce_max_epi32(y0);
        if (y_max - y_min > 1 || y_min < 1 || y_max + 2 > haut - 1) {
            nb_indecis += echantillons_unite(s, t, k + largeur, indecis + nb_indecis, k);
            continue;
        }
        const __m512 seuil_v = seuils16(e_ + k);

        // Source rows y_min - 1 .. y_max + 2 are needed. Those kept are a
        // run bas .. haut; rows are added after it, or the run starts again.
        const std::int32_t premiere = y_min - 1, derniere = y_max + 2, x_min = m.x_min[g];
        std::int32_t& bas = m.bas[g];
        std::int32_t& haut_tenu = m.haut[g];
        if (premiere < bas || premiere > haut_tenu + 1) {
            bas = premiere;
            haut_tenu = premiere - 1;
        }
        if (haut_tenu < derniere) {
            const __m512i decalage =
                _mm512_sub_epi32(_mm512_loadu_si512(m.x0.data() + g * largeur), _mm512_set1_epi32(x_min));
            const float* wx = m.wx.data() + 4 * g * largeur;
            const __m512 x1 = _mm512_loadu_ps(wx), x2 = _mm512_loadu_ps(wx + largeur),
                         x3 = _mm512_loadu_ps(wx + 2 * largeur), x4 = _mm512_loadu_ps(wx + 3 * largeur);
            for (std::int32_t r = haut_tenu + 1; r <= derniere; ++r) {
                __m512i colonne[4];
                colonnes_rang(source[r] + 4 * static_cast<std::size_t>(x_min - 1), decalage, colonne);
                __m512 ecart = zero;
                __m512i pixels = _mm512_setzero_si512();
                for (int ch = 0; ch < 3; ++ch) {
                    const __m512i octet = _mm512_cvtps_epi32(horizontale_seize(colonne, x1, x2, x3, x4, canal[ch], ecart));
                    pixels = _mm512_or_si512(pixels, _mm512_slli_epi32(octet, static_cast<unsigned>(8 * ch)));
                }
                _mm512_storeu_si512(m.place(g, r), pixels);
                m.doute(g, r) = _mm512_cmp_ps_mask(ecart, seuil_h, _CMP_NLT_UQ);
            }
            haut_tenu = derniere;
            bas = std::max(bas, derniere - (memoire_colonnes::places - 1));
        }
        // The row the next output row will most likely add, asked for now:
        // a group's rows come from all over the source, as the columns'
        // scales differ, which the processor's own prefetching does not
        // foresee.
        if (derniere + 1 <= haut - 1) {
            const std::uint8_t* suivant = source[derniere + 1] + 4 * static_cast<std::size_t>(x_min - 1);
            __builtin_prefetch(suivant);
            __builtin_prefetch(suivant + 64);
            __builtin_prefetch(suivant + 127);
        }

        // Sample q combines rows y0 - 1 .. y0 + 2: rows premiere + i, or
        // premiere + i + 1 for the samples one row further down.
        const __mmask16 bas_un = _mm512_cmpeq_epi32_mask(y0, _mm512_set1_epi32(y_min + 1));
        __mmask16 doute = 0;
        __m512i rangs[5];
        for (int i = 0; i < 5; ++i) rangs[i] = _mm512_loadu_si512(m.place(g, std::min(premiere + i, derniere)));
        for (int i = 0; i < 4; ++i)
            doute = static_cast<__mmask16>(doute | (m.doute(g, premiere + i) & ~static_cast<unsigned>(bas_un)) |
                                           (m.doute(g, std::min(premiere + i + 1, derniere)) & bas_un));
        __m512i octets[4];
        for (int i = 0; i < 4; ++i) octets[i] = _mm512_mask_blend_epi32(bas_un, rangs[i], rangs[i + 1]);
        __m512i pixels = _mm512_setzero_si512();
        for (int ch = 0; ch < 3; ++ch) {
            __m512 o[4];
            for (int i = 0; i < 4; ++i) o[i] = _mm512_cvtepi32_ps(_mm512_shuffle_epi8(octets[i], canal[ch]));
            __m512 a = _mm512_mul_ps(wy[0], o[0]);
            __m512 c = _mm512_mul_ps(wy[1], o[1]);
            a = _mm512_fmadd_ps(wy[2], o[2], a);
            c = _mm512_fmadd_ps(wy[3], o[3], c);
            arrondir_canal_seize(_mm512_add_ps(a, c), seuil_v, ch, doute, pixels);
        }
        _mm512_mask_storeu_epi32(cibles[k], static_cast<__mmask16>(~doute), pixels);
        // The samples in doubt: the double tier, with the margins widened
        // by their bounds (as un_par_un), else the literal sampler.
        for (unsigned d = doute; d != 0; d &= d - 1) {
            const std::size_t c = k + static_cast<std::size_t>(__builtin_ctz(d));
            const auto x0 = static_cast<std::int32_t>(xs_[c]);
            const auto y0c = static_cast<std::int32_t>(ys_[c]);
            const std::uint8_t* lignes[4];
            for (int r = 0; r < 4; ++r) lignes[r] = source[y0c - 1 + r] + 4 * static_cast<std::size_t>(x0 - 1);
            if (!echantillon_double(t, c, lignes)) indecis[nb_indecis++] = static_cast<std::uint32_t>(c);
        }
    }
    return nb_indecis + echantillons_unite(s, t, n, indecis + nb_indecis, groupes * largeur);
}
#endif

#if defined(TAVRIN_NOYAU_AVX2) && !defined(TAVRIN_NOYAU_AVX512)
// What preparer_bloc computes for eight slots, lane for lane the same
// operations, held in registers: the fractions of positions p .. p + 7
// (inside the picture: Trunc is the floor) rounded to float, their Trunc in
// entiers (their weights: the kernel's poids8).
TAVRIN_EN_LIGNE_PASSE __m256 fractions8(const double* p, __m256i& entiers) {
    const __m256d bas = _mm256_loadu_pd(p), haut = _mm256_loadu_pd(p + 4);
    const __m128i eb = _mm256_cvttpd_epi32(bas), eh = _mm256_cvttpd_epi32(haut);
    entiers = _mm256_set_m128i(eh, eb);
    return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(haut, _mm256_cvtepi32_pd(eh))),
                           _mm256_cvtpd_ps(_mm256_sub_pd(bas, _mm256_cvtepi32_pd(eb))));
}

// The neighbourhood rows of eight positions whose Trunc are x0, y0 (the
// neighbourhoods inside the picture), from the source's first row and step:
// row r of lane q at adresses[r][q]. The product (y - 1) pas in 64 bits from
// two 32-bit products (y - 1 < 2^31; the step may have more than 32 bits).
TAVRIN_EN_LIGNE_PASSE void adresses_huit(std::uintptr_t origine, std::uintptr_t pas, __m256i x0, __m256i y0,
                                         std::uintptr_t (&adresses)[4][8]) {
    const __m256i p = _mm256_set1_epi64x(static_cast<long long>(pas));
    const __m256i p_haut = _mm256_srli_epi64(p, 32);
    for (int h = 0; h < 2; ++h) {
        const __m128i x = h ? _mm256_extracti128_si256(x0, 1) : _mm256_castsi256_si128(x0);
        const __m128i y = h ? _mm256_extracti128_si256(y0, 1) : _mm256_castsi256_si128(y0);
        const __m256i ym1 = _mm256_sub_epi64(_mm256_cvtepi32_epi64(y), _mm256_set1_epi64x(1));
        const __m256i produit =
            _mm256_add_epi64(_mm256_mul_epu32(ym1, p), _mm256_slli_epi64(_mm256_mul_epu32(ym1, p_haut), 32));
        __m256i a = _mm256_add_epi64(
            _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(origine)), produit),
            _mm256_slli_epi64(_mm256_sub_epi64(_mm256_cvtepi32_epi64(x), _mm256_set1_epi64x(1)), 2));
        for (int r = 0; r < 4; ++r, a = _mm256_add_epi64(a, p))
            _mm256_store_si256(reinterpret_cast<__m256i*>(&adresses[r][4 * h]), a);
    }
}

// Slots premier .. n - 1 of a unit's buffer as echantillons_unite samples
// them, eight slots all to be sampled whose neighbourhoods lie wholly inside
// the picture at a time, their weights and thresholds computed in registers
// (the values preparer_bloc gives) rather than through a block, their rows'
// addresses from the first row and the step; every other slot through
// echantillons_unite.
inline TAVRIN_CIBLE std::size_t echantillons_huit(const source_passe& s, const tampon_passe& t, std::size_t n,
                                                  std::uint32_t* indecis) {
    const std::int32_t larg = s.larg, haut = s.haut;
    const double* const xs_ = t.xs();
    const double* const ys_ = t.ys();
    const double* const e_ = t.e();
    const auto cibles = t.cibles();
    const std::uint8_t* const etats = t.etats();
    const __m256i zero = _mm256_setzero_si256();
    const __m256i x_dedans = _mm256_set1_epi32(larg - 2), y_dedans = _mm256_set1_epi32(haut - 2);
    // Slots repli .. k - 1 wait for echantillons_unite, taken together
    // (one block for a run of groups that do not fit), in order.
    std::size_t nb_indecis = 0, k = 0, repli = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t huit;
        std::memcpy(&huit, etats + k, 8);
        if (huit != 0x0101010101010101ULL) continue;
        // The group after this one, asked for ahead.
        if (k + 16 <= n && etats[k + 8] && etats[k + 15]) {
            precharger_voisins(s.origine, s.pas, xs_[k + 8], ys_[k + 8]);
            precharger_voisins(s.origine, s.pas, xs_[k + 15], ys_[k + 15]);
        }
        __m256i x0, y0;
        poids_huit w;
        poids8(fractions8(xs_ + k, x0), w.x);
        poids8(fractions8(ys_ + k, y0), w.y);
        // 1 <= x0, x0 + 2 <= larg - 1, 1 <= y0, y0 + 2 <= haut - 1.
        const __m256i dedans = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(x0, zero), _mm256_cmpgt_epi32(x_dedans, x0)),
            _mm256_and_si256(_mm256_cmpgt_epi32(y0, zero), _mm256_cmpgt_epi32(y_dedans, y0)));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(dedans)) != 0xFF) continue;
        if (repli < k) nb_indecis += echantillons_unite(s, t, k, indecis + nb_indecis, repli);
        repli = k + 8;
        w.seuil_h = w.seuil_v = _mm256_set_m128(seuils(_mm256_loadu_pd(e_ + k + 4)), seuils(_mm256_loadu_pd(e_ + k)));
        alignas(32) std::uintptr_t adresses[4][8];
        adresses_huit(s.origine, s.pas, x0, y0, adresses);
        alignas(32) std::uint8_t pixels[32];
        const auto doute = static_cast<unsigned>(echantillons_flottants_huit_par(
            [&](int q, int r) TAVRIN_CIBLE { return reinterpret_cast<const std::uint8_t*>(adresses[r][q]); }, w,
            pixels));
        if (doute == 0 && cibles[k + 7] == cibles[k] + 28) {
            std::memcpy(cibles[k], pixels, 32);
            continue;
        }
        for (unsigned d = ~doute & 0xFFu; d != 0; d &= d - 1) {
            const int q = __builtin_ctz(d);
            std::memcpy(cibles[k + static_cast<std::size_t>(q)], pixels + 4 * q, 4);
        }
        nb_indecis += doutes_au_double(
            t, k, doute,
            [&](int q, const std::uint8_t* (&lignes)[4]) {
                for (int r = 0; r < 4; ++r) lignes[r] = reinterpret_cast<const std::uint8_t*>(adresses[r][q]);
            },
            indecis + nb_indecis);
    }
    return nb_indecis + echantillons_unite(s, t, n, indecis + nb_indecis, repli);
}
#endif

// One pixel's bytes as doubles, channel c in lane c. The fourth lane holds
// the fourth byte (or 0), which no caller reads: arrondir_pixel looks at
// lanes 0 to 2 alone.
TAVRIN_EN_LIGNE_PASSE v4d octets_reels(std::uint32_t p) {
#ifdef TAVRIN_NOYAU_AVX2
    return reinterpret_cast<v4d>(_mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(p)))));
#else
    return v4d{static_cast<double>(p & 0xFF), static_cast<double>((p >> 8) & 0xFF),
               static_cast<double>((p >> 16) & 0xFF), 0};
#endif
}

// Channels 0..2 of v rounded and clamped into a pixel, or false when one lies
// within marge of a half-integer (or is not a number).
TAVRIN_EN_LIGNE_PASSE bool arrondir_pixel(v4d v, double marge, std::uint32_t& pixel) {
    const v4d k = arrondi(v);
    const v4l doute = douteux(v, k, marge);
#ifdef TAVRIN_NOYAU_AVX2
    if (_mm256_movemask_pd(reinterpret_cast<__m256d>(doute)) & 7) return false;
    // Whole numbers within 0 .. 255 in lanes 0 to 2: exact as 32-bit
    // integers, then bytes (the saturations change none of them; the
    // fourth lane, whatever it holds, is dropped).
    const __m128i entiers = _mm256_cvttpd_epi32(reinterpret_cast<__m256d>(borner(k)));
    const __m128i octets = _mm_packus_epi16(_mm_packus_epi32(entiers, entiers), _mm_setzero_si128());
    pixel = static_cast<std::uint32_t>(_mm_cvtsi128_si32(octets)) & 0x00FFFFFFu;
    return true;
#else
    if (doute[0] | doute[1] | doute[2]) return false;
    const v4d b = borner(k);
    pixel = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16;
    return true;
#endif
}

// The horizontal values of source row r (which may lie outside the
// picture: its pixels are the background) at every column of a separable
// pass whose source column lies within the rule: the literal sampler's
// bytes, or incertain where the double computation cannot prove them.
inline constexpr std::uint32_t incertain = 0xFF000000u;  // a fourth byte no value has

//
// With AVX2, eight neighbouring columns whose neighbourhoods lie inside a
// row of the picture go first through single precision, one lane per
// column (the kernel's group layout: a vector per neighbour and channel):
// exact bytes, the double weights rounded to float, a product and three
// sums per channel as combiner orders them, which is the first way of the
// kernel's single-precision tier (noyau_bicubique.h): a channel farther
// than 0.5 - marge_flottante from a half-integer rounds as the literal
// sampler rounds it. A column that tier cannot prove, and every other one,
// goes through the double computation.
inline TAVRIN_CIBLE void horizontale_ligne(const source_passe& s, const colonnes_separables& c, std::int32_t r,
                                           std::uint32_t* h) {
    const bool ligne_dedans = r >= 0 && r <= s.haut - 1;
    const std::uint8_t* const ligne = ligne_dedans ? s.lignes[r] : nullptr;
    auto une_colonne = [&](std::int32_t j) TAVRIN_CIBLE {
        const auto n = static_cast<std::size_t>(j);
        if (!c.dedans[n]) return;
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
    };
    std::int32_t j = 0;
#ifdef TAVRIN_NOYAU_AVX2
    if (ligne_dedans) {
        const __m256 zero = _mm256_setzero_ps(), c255 = _mm256_set1_ps(255), signe = _mm256_set1_ps(-0.0f);
        const __m256 seuil = _mm256_set1_ps(static_cast<float>(0.5 - noyau::marge_flottante));
        // Byte ch of each 32-bit pixel, as a 32-bit integer.
        const __m256i canal[3] = {_mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1, 0, -1,
                                                   -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1),
                                  _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1,
                                                   -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1),
                                  _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1,
                                                   -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1)};
        const auto largeur = static_cast<std::size_t>(s.larg);
        // Columns j .. j + 7.
        auto huit_colonnes = [&](std::int32_t j) TAVRIN_CIBLE {
            const auto n = static_cast<std::size_t>(j);
            std::uint64_t huit;
            std::memcpy(&huit, c.interieur.data() + n, 8);
            if (huit != 0x0101010101010101ULL) {
                for (int q = 0; q < 8; ++q) une_colonne(j + q);
                return;
            }
            // The eight neighbourhoods (four pixels each), transposed:
            // colonne[i] holds neighbour i of columns j .. j + 7.
            __m256i y[4];
            for (int q = 0; q < 4; ++q)
                y[q] = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_loadu_si128(
                        reinterpret_cast<const __m128i*>(ligne + 4 * static_cast<std::size_t>(c.x0[n + q] - 1)))),
                    _mm_loadu_si128(
                        reinterpret_cast<const __m128i*>(ligne + 4 * static_cast<std::size_t>(c.x0[n + q + 4] - 1))),
                    1);
            const __m256i t0 = _mm256_unpacklo_epi32(y[0], y[1]), t1 = _mm256_unpackhi_epi32(y[0], y[1]);
            const __m256i t2 = _mm256_unpacklo_epi32(y[2], y[3]), t3 = _mm256_unpackhi_epi32(y[2], y[3]);
            const __m256i colonne[4] = {_mm256_unpacklo_epi64(t0, t2), _mm256_unpackhi_epi64(t0, t2),
                                        _mm256_unpacklo_epi64(t1, t3), _mm256_unpackhi_epi64(t1, t3)};
            const __m256 w1 = _mm256_loadu_ps(c.wf.data() + n), w2 = _mm256_loadu_ps(c.wf.data() + largeur + n);
            const __m256 w3 = _mm256_loadu_ps(c.wf.data() + 2 * largeur + n);
            const __m256 w4 = _mm256_loadu_ps(c.wf.data() + 3 * largeur + n);
            __m256 doute = zero;
            __m256i pixels = _mm256_setzero_si256();
            for (int ch = 0; ch < 3; ++ch) {
                auto octets = [&](int i) TAVRIN_CIBLE {
                    return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(colonne[i], canal[ch]));
                };
                const __m256 v = _mm256_add_ps(
                    _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w1, octets(0)), _mm256_mul_ps(w2, octets(1))),
                                  _mm256_mul_ps(w3, octets(2))),
                    _mm256_mul_ps(w4, octets(3)));
                const __m256 e = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
                doute = _mm256_or_ps(doute,
                                     _mm256_cmp_ps(_mm256_andnot_ps(signe, _mm256_sub_ps(v, e)), seuil, _CMP_NLT_UQ));
                const __m256i octet = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(e, zero), c255));
                pixels = _mm256_or_si256(pixels, _mm256_slli_epi32(octet, 8 * ch));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(h + n), pixels);
            const unsigned a_reprendre = static_cast<unsigned>(_mm256_movemask_ps(doute));
            for (int q = 0; q < 8; ++q)
                if (a_reprendre >> q & 1) une_colonne(j + q);
        };
#ifdef TAVRIN_NOYAU_AVX512
        // With AVX-512, sixteen columns whose neighbourhoods lie within 32
        // pixels of the row go first together: two loads, a permutation per
        // neighbour, then the kernel's sixteen-lane channel (a product and
        // three fused multiply-adds on the same weights: four roundings, the
        // same bound). Others as two groups of eight.
        __m512i canal16[3];
        canaux_seize(canal16);
        const __m512 seuil16 = _mm512_set1_ps(static_cast<float>(0.5 - noyau::marge_flottante));
        for (; j + 16 <= s.larg; j += 16) {
            const auto n = static_cast<std::size_t>(j);
            std::uint64_t seize[2];
            std::memcpy(seize, c.dedans.data() + n, 16);
            if ((seize[0] | seize[1]) == 0) continue;  // no source column among them: nothing to compute
            std::memcpy(seize, c.interieur.data() + n, 16);
            const __m512i x0 = _mm512_loadu_si512(c.x0.data() + n);
            const std::int32_t x_min = _mm512_reduce_min_epi32(x0), x_max = _mm512_reduce_max_epi32(x0);
            if ((seize[0] & seize[1]) != 0x0101010101010101ULL || x_max - x_min > 28 || x_min - 1 > s.larg - 32) {
                huit_colonnes(j);
                huit_colonnes(j + 8);
                continue;
            }
            __m512i colonne[4];
            colonnes_rang(ligne + 4 * static_cast<std::size_t>(x_min - 1),
                          _mm512_sub_epi32(x0, _mm512_set1_epi32(x_min)), colonne);
            const __m512 x1 = _mm512_loadu_ps(c.wf.data() + n), x2 = _mm512_loadu_ps(c.wf.data() + largeur + n);
            const __m512 x3 = _mm512_loadu_ps(c.wf.data() + 2 * largeur + n);
            const __m512 x4 = _mm512_loadu_ps(c.wf.data() + 3 * largeur + n);
            __m512 ecart = _mm512_setzero_ps();
            __m512i pixels = _mm512_setzero_si512();
            for (int ch = 0; ch < 3; ++ch) {
                const __m512 o = horizontale_seize(colonne, x1, x2, x3, x4, canal16[ch], ecart);
                pixels = _mm512_or_si512(pixels,
                                         _mm512_slli_epi32(_mm512_cvtps_epi32(o), static_cast<unsigned>(8 * ch)));
            }
            _mm512_storeu_si512(h + n, pixels);
            for (unsigned d = _mm512_cmp_ps_mask(ecart, seuil16, _CMP_NLT_UQ); d != 0; d &= d - 1)
                une_colonne(j + __builtin_ctz(d));
        }
#endif
        for (; j + 8 <= s.larg; j += 8) huit_colonnes(j);
    }
#endif
    for (; j < s.larg; ++j) une_colonne(j);
}

// Output row of a separable pass at row fraction fy, from the horizontal
// values h[0..3] of its four source rows: the pixels the kernel decides are
// written; the columns of the others go to indecis (n of them, in order).
//
// With AVX2, two neighbouring columns whose horizontal values are all
// known go first through single precision, eight lanes (two pixels of
// four channels): the byte values are exact and the double weights are
// rounded to float, then a product and three sums per channel, as
// combiner orders them; that is the first way of the kernel's
// single-precision tier (noyau_bicubique.h), within 1.3e-4 of the exact
// value, so a channel farther than 0.5 - marge_flottante from a
// half-integer rounds as the literal sampler rounds it. The fourth lanes
// hold the fourth bytes, 0 in every known value, so they give 0 and are
// not tested. A pair that tier cannot prove, or with an unknown value, goes
// pixel by pixel through the double computation. With AVX-512, four
// columns go first together, sixteen lanes; four that cannot go so, as two
// pairs.
inline TAVRIN_CIBLE void ligne_separable(const source_passe& s, const colonnes_separables& c,
                                         const std::uint32_t* const h[4], double fy, std::uint8_t* sortie,
                                         std::int32_t* indecis, std::int32_t& n) {
    const poids wy = poids_cubiques(fy);
    auto un_pixel = [&](std::int32_t j) TAVRIN_CIBLE {
        const auto k = static_cast<std::size_t>(j);
        if (!c.dedans[k]) return;
        const std::uint32_t a = h[0][k], b = h[1][k], d = h[2][k], e = h[3][k];
        std::uint32_t pixel;
        if (((a | b | d | e) & incertain) == 0 &&
            arrondir_pixel(combiner(wy, octets_reels(a), octets_reels(b), octets_reels(d), octets_reels(e)),
                           noyau::marge_calcul, pixel)) {
            std::memcpy(sortie + 4 * k, &pixel, 4);
        } else {
            indecis[n++] = j;
        }
    };
    std::int32_t j = 0;
#ifdef TAVRIN_NOYAU_AVX2
    const __m256 w1 = _mm256_set1_ps(static_cast<float>(wy.w1)), w2 = _mm256_set1_ps(static_cast<float>(wy.w2));
    const __m256 w3 = _mm256_set1_ps(static_cast<float>(wy.w3)), w4 = _mm256_set1_ps(static_cast<float>(wy.w4));
    const __m256 seuil = _mm256_set1_ps(static_cast<float>(0.5 - noyau::marge_flottante));
    const __m256 zero = _mm256_setzero_ps(), c255 = _mm256_set1_ps(255), signe = _mm256_set1_ps(-0.0f);
    // Two pixels' bytes (eight bytes from column k of row r) as floats.
    auto flottants = [&](int r, std::size_t k) TAVRIN_CIBLE {
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(h[r] + k))));
    };
    // Columns q and q + 1.
    auto paire = [&](std::int32_t q) TAVRIN_CIBLE {
        const auto k = static_cast<std::size_t>(q);
        const bool connus = c.dedans[k] && c.dedans[k + 1] &&
                            ((h[0][k] | h[1][k] | h[2][k] | h[3][k] | h[0][k + 1] | h[1][k + 1] | h[2][k + 1] |
                              h[3][k + 1]) &
                             incertain) == 0;
        if (connus) {
            const __m256 v = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w1, flottants(0, k)), _mm256_mul_ps(w2, flottants(1, k))),
                              _mm256_mul_ps(w3, flottants(2, k))),
                _mm256_mul_ps(w4, flottants(3, k)));
            const __m256 arrondi_v = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            const __m256 doute = _mm256_cmp_ps(_mm256_andnot_ps(signe, _mm256_sub_ps(v, arrondi_v)), seuil, _CMP_NLT_UQ);
            if ((_mm256_movemask_ps(doute) & 0x77) == 0) {
                // Whole numbers within 0 .. 255: exact as integers, then bytes.
                const __m256i entiers = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(arrondi_v, zero), c255));
                const __m128i mots =
                    _mm_packus_epi32(_mm256_castsi256_si128(entiers), _mm256_extracti128_si256(entiers, 1));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(sortie + 4 * k), _mm_packus_epi16(mots, mots));
                return;
            }
        }
        un_pixel(q);
        un_pixel(q + 1);
    };
#ifdef TAVRIN_NOYAU_AVX512
    // With AVX-512, four columns at a time: the same operations on each
    // lane, sixteen lanes (four pixels of four channels).
    {
        const __m512 v1 = _mm512_set1_ps(static_cast<float>(wy.w1)), v2 = _mm512_set1_ps(static_cast<float>(wy.w2));
        const __m512 v3 = _mm512_set1_ps(static_cast<float>(wy.w3)), v4 = _mm512_set1_ps(static_cast<float>(wy.w4));
        const __m512 seuil16 = _mm512_set1_ps(static_cast<float>(0.5 - noyau::marge_flottante));
        const __m512 zero16 = _mm512_setzero_ps(), c255_16 = _mm512_set1_ps(255);
        const __m128i quatriemes = _mm_set1_epi32(static_cast<int>(incertain));
        for (; j + 3 < s.larg; j += 4) {
            const auto k = static_cast<std::size_t>(j);
            std::uint32_t dedans;
            std::memcpy(&dedans, c.dedans.data() + k, 4);
            if (dedans == 0) continue;  // four columns without a source: nothing to write
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h[0] + k));
            const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h[1] + k));
            const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h[2] + k));
            const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h[3] + k));
            const __m128i tous = _mm_or_si128(_mm_or_si128(r0, r1), _mm_or_si128(r2, r3));
            if (dedans == 0x01010101u && _mm_testz_si128(tous, quatriemes)) {
                auto flottants16 = [](__m128i r) TAVRIN_CIBLE { return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(r)); };
                const __m512 v = _mm512_add_ps(
                    _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(v1, flottants16(r0)), _mm512_mul_ps(v2, flottants16(r1))),
                                  _mm512_mul_ps(v3, flottants16(r2))),
                    _mm512_mul_ps(v4, flottants16(r3)));
                const __m512 arrondi_v = _mm512_roundscale_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
                const __mmask16 doute =
                    _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(v, arrondi_v)), seuil16, _CMP_NLT_UQ);
                if ((doute & 0x7777) == 0) {
                    const __m512i entiers =
                        _mm512_cvtps_epi32(_mm512_min_ps(_mm512_max_ps(arrondi_v, zero16), c255_16));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(sortie + 4 * k), _mm512_cvtusepi32_epi8(entiers));
                    continue;
                }
            }
            paire(j);
            paire(j + 2);
        }
    }
#endif
    for (; j + 1 < s.larg; j += 2) paire(j);
#endif
    for (; j < s.larg; ++j) un_pixel(j);
}

#undef TAVRIN_EN_LIGNE_PASSE
