// The bicubic kernel (see noyau_bicubique.h for why its bytes are the literal
// sampler's). No include guard: noyau_versions.h includes this once per
// instruction set, inside a namespace of its own, with TAVRIN_NOYAU_AVX2
// defined for the AVX2 version. Everything here is always inlined into the
// including file's functions, which for the AVX2 version carry TAVRIN_CIBLE
// as well.
//
// Requires noyau_bicubique.h.

using v4d = double __attribute__((vector_size(32)));
using v4l = long long __attribute__((vector_size(32)));

// The AVX2 version's functions carry their instruction set themselves, as a
// function attribute: both GCC and clang then accept the AVX2 intrinsics in
// them (clang ignores a target region opened with a pragma), and nothing else
// of the including file is compiled for AVX2.
// The AVX-512 version (TAVRIN_NOYAU_AVX512, with TAVRIN_NOYAU_AVX2 as well)
// is the AVX2 one with sixteen-sample groups added.
#if defined(TAVRIN_NOYAU_AVX512)
#define TAVRIN_CIBLE __attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512dq")))
#elif defined(TAVRIN_NOYAU_AVX2)
#define TAVRIN_CIBLE __attribute__((target("avx2,fma")))
#else
#define TAVRIN_CIBLE
#endif
#define TAVRIN_EN_LIGNE [[gnu::always_inline]] inline TAVRIN_CIBLE

TAVRIN_EN_LIGNE v4d diffuser(double x) { return v4d{x, x, x, x}; }

TAVRIN_EN_LIGNE v4d absolu(v4d x) {
    return reinterpret_cast<v4d>(reinterpret_cast<v4l>(x) & 0x7FFFFFFFFFFFFFFFLL);
}

// Nearest integer, ties to even (default rounding mode), exact for |x| < 2^51.
TAVRIN_EN_LIGNE v4d arrondi(v4d x) {
    const v4d magique = diffuser(0x1.8p52);
    return (x + magique) - magique;
}


// The sixteen pixels around (y0, x0) of a full-size picture of larg x haut
// pixels (rows source): four pointers straight into the rows when the
// neighbourhood lies inside the picture, else into voisins, filled as the
// literal sampler fetches them, the background fond outside.
TAVRIN_EN_LIGNE void voisins_image(std::uint8_t* const* source, std::int32_t larg, std::int32_t haut,
                                   std::uint32_t fond, std::int32_t x0, std::int32_t y0,
                                   const std::uint8_t* lignes[4], std::uint8_t (&voisins)[4][16]) {
    if (x0 >= 1 && x0 + 2 <= larg - 1 && y0 >= 1 && y0 + 2 <= haut - 1) {
        for (int r = 0; r < 4; ++r) lignes[r] = source[y0 - 1 + r] + 4 * (x0 - 1);
        return;
    }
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

// Asks for the four rows of the neighbourhood of (ys, xs) ahead of its use:
// neighbourhoods that walk across the source along a slanted curve are not
// foreseen by the processor's own prefetching. The rows are pas bytes apart
// from origine (the first row); an address outside the picture does nothing,
// and it is formed as an integer.
TAVRIN_EN_LIGNE void precharger_voisins(std::uintptr_t origine, std::uintptr_t pas, double xs, double ys) {
    const auto xa = static_cast<std::uintptr_t>(static_cast<std::int32_t>(xs));
    const auto ya = static_cast<std::uintptr_t>(static_cast<std::int32_t>(ys));
    const std::uintptr_t a = origine + (ya - 1) * pas + 4 * (xa - 1);
    __builtin_prefetch(reinterpret_cast<const void*>(a));
    __builtin_prefetch(reinterpret_cast<const void*>(a + pas));
    __builtin_prefetch(reinterpret_cast<const void*>(a + 2 * pas));
    __builtin_prefetch(reinterpret_cast<const void*>(a + 3 * pas));
}

struct poids {
    double w1, w2, w3, w4;
};

// Lagrange weights of the positions -1, 0, 1, 2 at t.
TAVRIN_EN_LIGNE poids poids_cubiques(double t) {
    const double tp1 = t + 1, tm1 = t - 1, tm2 = t - 2;
    const double p = t * tm1, q = tp1 * tm2;
    return {p * tm2 * (-1.0 / 6), q * tm1 * 0.5, q * t * -0.5, p * tp1 * (1.0 / 6)};
}

TAVRIN_EN_LIGNE v4d combiner(const poids& w, v4d s1, v4d s2, v4d s3, v4d s4) {
    return ((w.w1 * s1 + w.w2 * s2) + w.w3 * s3) + w.w4 * s4;
}

// Lanes whose value lies within marge of a half-integer (or is not a number).
TAVRIN_EN_LIGNE v4l douteux(v4d v, v4d k, double marge) {
    return ~(absolu(v - k) < diffuser(0.5 - marge));
}

TAVRIN_EN_LIGNE v4d borner(v4d k) {
    k = k < diffuser(0) ? diffuser(0) : k;
    return k > diffuser(255) ? diffuser(255) : k;
}

// The sample whose neighbourhood rows are lignes[0..3] (each the 16 bytes of
// columns x0-1 .. x0+2), at fractions fx, fy. The horizontal values must lie
// farther than marge_h from every half-integer, the vertical ones farther than
// marge_v (marge_calcul at least). Returns false, resultat untouched, when one
// does not; otherwise resultat is the literal sampler's pixel (fourth byte 0).
#ifdef TAVRIN_NOYAU_AVX2

// The same operations with AVX2 and FMA instructions: the sums of products
// as fused multiply-adds (fewer roundings than the bound allows for), the
// rounding to the nearest integer in one instruction, the distances to the
// half-integers gathered with a maximum (the values are finite: the weights
// come from finite fractions).
TAVRIN_EN_LIGNE __m256d en_reels_avx2(const std::uint8_t* p) {
    int u;
    std::memcpy(&u, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(u)));
}

TAVRIN_EN_LIGNE bool echantillon(const std::uint8_t* const lignes[4], double fx, double fy, double marge_h,
                                 double marge_v, std::uint32_t& resultat) {
    // Weights of fx (low lane) and fy (high lane), each as poids_cubiques.
    const __m128d t = _mm_set_pd(fy, fx);
    const __m128d tp1 = _mm_add_pd(t, _mm_set1_pd(1)), tm1 = _mm_sub_pd(t, _mm_set1_pd(1)),
                  tm2 = _mm_sub_pd(t, _mm_set1_pd(2));
    const __m128d p = _mm_mul_pd(t, tm1), q = _mm_mul_pd(tp1, tm2);
    const __m128d w1 = _mm_mul_pd(_mm_mul_pd(p, tm2), _mm_set1_pd(-1.0 / 6));
    const __m128d w2 = _mm_mul_pd(_mm_mul_pd(q, tm1), _mm_set1_pd(0.5));
    const __m128d w3 = _mm_mul_pd(_mm_mul_pd(q, t), _mm_set1_pd(-0.5));
    const __m128d w4 = _mm_mul_pd(_mm_mul_pd(p, tp1), _mm_set1_pd(1.0 / 6));

    const __m256d zero = _mm256_setzero_pd(), c255 = _mm256_set1_pd(255), signe = _mm256_set1_pd(-0.0);
    const __m256d x1 = _mm256_broadcastsd_pd(w1), x2 = _mm256_broadcastsd_pd(w2), x3 = _mm256_broadcastsd_pd(w3),
                  x4 = _mm256_broadcastsd_pd(w4);
    __m256d ecart = zero;
    __m256d octets[4];
    for (int r = 0; r < 4; ++r) {
        const std::uint8_t* l = lignes[r];
        __m256d h = _mm256_mul_pd(x1, en_reels_avx2(l));
        h = _mm256_fmadd_pd(x2, en_reels_avx2(l + 4), h);
        h = _mm256_fmadd_pd(x3, en_reels_avx2(l + 8), h);
        h = _mm256_fmadd_pd(x4, en_reels_avx2(l + 12), h);
        const __m256d k = _mm256_round_pd(h, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        ecart = _mm256_max_pd(ecart, _mm256_andnot_pd(signe, _mm256_sub_pd(h, k)));
        octets[r] = _mm256_min_pd(_mm256_max_pd(k, zero), c255);
    }
    const __m256d y1 = _mm256_permute4x64_pd(_mm256_castpd128_pd256(w1), 0x55),
                  y2 = _mm256_permute4x64_pd(_mm256_castpd128_pd256(w2), 0x55),
                  y3 = _mm256_permute4x64_pd(_mm256_castpd128_pd256(w3), 0x55),
                  y4 = _mm256_permute4x64_pd(_mm256_castpd128_pd256(w4), 0x55);
    __m256d v = _mm256_mul_pd(y1, octets[0]);
    v = _mm256_fmadd_pd(y2, octets[1], v);
    v = _mm256_fmadd_pd(y3, octets[2], v);
    v = _mm256_fmadd_pd(y4, octets[3], v);
    const __m256d k = _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d doute = _mm256_or_pd(
        _mm256_cmp_pd(ecart, _mm256_set1_pd(0.5 - marge_h), _CMP_NLT_UQ),
        _mm256_cmp_pd(_mm256_andnot_pd(signe, _mm256_sub_pd(v, k)), _mm256_set1_pd(0.5 - marge_v), _CMP_NLT_UQ));
    // The fourth lane carries the meaningless fourth byte: not tested.
    if (_mm256_movemask_pd(doute) & 7) return false;
    const __m128i entiers = _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(k, zero), c255));
    const __m128i trois = _mm_shuffle_epi8(entiers, _mm_setr_epi8(0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    resultat = static_cast<std::uint32_t>(_mm_cvtsi128_si32(trois));
    return true;
}

// The first tier of the fast loop: the same sample in single precision, two
// neighbourhood rows per 8-lane vector, half the work of the double version.
// Its values are within 1.3e-4 of the exact ones (see noyau_bicubique.h);
// the thresholds are 0.5 - marge rounded to float, marge including
// marge_flottante. When it declines, the double version decides.
//
// x1..x4: the horizontal weights w1(fx)..w4(fx) in every lane; ya: w1(fy) in
// the low half, w2(fy) in the high one; yb likewise w3(fy), w4(fy).
TAVRIN_EN_LIGNE bool echantillon_flottant_poids(const std::uint8_t* const lignes[4], __m256 x1, __m256 x2,
                                                __m256 x3, __m256 x4, __m256 ya, __m256 yb, __m128 seuil_h,
                                                __m128 seuil_v, std::uint32_t& resultat) {
    // Byte k of pixel i of each row (two rows, one per 128-bit half) into
    // lane k of that half, as a 32-bit integer.
    const __m256i m0 = _mm256_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1, 0, -1, -1, -1, 1,
                                        -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1);
    const __m256i quatre = _mm256_set1_epi32(4);
    const __m256i m1 = _mm256_add_epi32(m0, quatre), m2 = _mm256_add_epi32(m1, quatre),
                  m3 = _mm256_add_epi32(m2, quatre);
    const __m256 zero = _mm256_setzero_ps(), c255 = _mm256_set1_ps(255), signe = _mm256_set1_ps(-0.0f);
    __m256 ecart = zero;
    __m256 octets[2];
    for (int paire = 0; paire < 2; ++paire) {
        const __m256i deux = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lignes[2 * paire]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(lignes[2 * paire + 1])), 1);
        __m256 h = _mm256_mul_ps(x1, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(deux, m0)));
        h = _mm256_fmadd_ps(x2, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(deux, m1)), h);
        h = _mm256_fmadd_ps(x3, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(deux, m2)), h);
        h = _mm256_fmadd_ps(x4, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(deux, m3)), h);
        const __m256 k = _mm256_round_ps(h, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        ecart = _mm256_max_ps(ecart, _mm256_andnot_ps(signe, _mm256_sub_ps(h, k)));
        octets[paire] = _mm256_min_ps(_mm256_max_ps(k, zero), c255);
    }
    // Vertical pass: (w1(fy) row 0 + w3(fy) row 2 | w2(fy) row 1 + w4(fy) row 3),
    // then the two halves added.
    const __m256 somme = _mm256_fmadd_ps(yb, octets[1], _mm256_mul_ps(ya, octets[0]));
    const __m128 v = _mm_add_ps(_mm256_castps256_ps128(somme), _mm256_extractf128_ps(somme, 1));
    const __m128 k = _mm_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m128 ecart_h = _mm_max_ps(_mm256_castps256_ps128(ecart), _mm256_extractf128_ps(ecart, 1));
    const __m128 doute = _mm_or_ps(_mm_cmpnlt_ps(ecart_h, seuil_h),
                                   _mm_cmpnlt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(v, k)), seuil_v));
    // The fourth lane carries the meaningless fourth byte: not tested.
    if (_mm_movemask_ps(doute) & 7) return false;
    const __m128i entiers = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(k, _mm_setzero_ps()), _mm_set1_ps(255)));
    const __m128i trois = _mm_shuffle_epi8(entiers, _mm_setr_epi8(0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    resultat = static_cast<std::uint32_t>(_mm_cvtsi128_si32(trois));
    return true;
}

// The single-precision tier for one sample at fractions fx, fy, with margins
// marge_h, marge_v (marge_flottante included).
TAVRIN_EN_LIGNE bool echantillon_flottant(const std::uint8_t* const lignes[4], double fx, double fy,
                                          double marge_h, double marge_v, std::uint32_t& resultat) {
    // The weights as the double version computes them, then rounded to float:
    // wa = (w1(fx), w1(fy), w2(fx), w2(fy)), wb likewise for w3, w4.
    const __m128d t = _mm_set_pd(fy, fx);
    const __m128d tp1 = _mm_add_pd(t, _mm_set1_pd(1)), tm1 = _mm_sub_pd(t, _mm_set1_pd(1)),
                  tm2 = _mm_sub_pd(t, _mm_set1_pd(2));
    const __m128d p = _mm_mul_pd(t, tm1), q = _mm_mul_pd(tp1, tm2);
    const __m128 wa = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(p, tm2), _mm_set1_pd(-1.0 / 6))),
                                    _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(q, tm1), _mm_set1_pd(0.5))));
    const __m128 wb = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(q, t), _mm_set1_pd(-0.5))),
                                    _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(p, tp1), _mm_set1_pd(1.0 / 6))));
    const __m256 x1 = _mm256_broadcastss_ps(wa), x2 = _mm256_broadcastss_ps(_mm_movehl_ps(wa, wa));
    const __m256 x3 = _mm256_broadcastss_ps(wb), x4 = _mm256_broadcastss_ps(_mm_movehl_ps(wb, wb));
    const __m256 ya = _mm256_blend_ps(_mm256_broadcastss_ps(_mm_shuffle_ps(wa, wa, 1)),
                                      _mm256_broadcastss_ps(_mm_shuffle_ps(wa, wa, 3)), 0xF0);
    const __m256 yb = _mm256_blend_ps(_mm256_broadcastss_ps(_mm_shuffle_ps(wb, wb, 1)),
                                      _mm256_broadcastss_ps(_mm_shuffle_ps(wb, wb, 3)), 0xF0);
    return echantillon_flottant_poids(lignes, x1, x2, x3, x4, ya, yb,
                                      _mm_set1_ps(static_cast<float>(0.5 - marge_h)),
                                      _mm_set1_ps(static_cast<float>(0.5 - marge_v)), resultat);
}

// A row's samples come in blocks: the weights and thresholds of a block of
// positions are computed first, eight positions per vector, off the chain of
// each sample; then each sample reads them from memory (broadcasts from
// memory cost no shuffle). The weights are computed in single precision from
// the fraction rounded to float (see noyau_bicubique.h for the bound of
// that tier, which covers them); the thresholds are those echantillon_flottant
// forms, 0.5 - marge rounded to float.
inline constexpr std::int32_t taille_bloc = 128;

struct bloc_poids {
    alignas(32) float w[8][taille_bloc];  // w1..w4 of fx, then w1..w4 of fy
    alignas(32) float seuil_h[taille_bloc];
    alignas(32) float seuil_v[taille_bloc];
    alignas(32) std::int32_t x0[taille_bloc];  // Trunc(xs), Trunc(ys)
    alignas(32) std::int32_t y0[taille_bloc];
};

// p[j .. j + 3], the lanes at or beyond n not read and set to zero.
TAVRIN_EN_LIGNE __m256d charger_pd(const double* p, std::int32_t j, std::int32_t n) {
    if (n - j >= 4) return _mm256_loadu_pd(p + j);
    if (n - j <= 0) return _mm256_setzero_pd();
    const __m256i actifs = _mm256_cmpgt_epi64(_mm256_set1_epi64x(n - j), _mm256_setr_epi64x(0, 1, 2, 3));
    return _mm256_maskload_pd(p + j, actifs);
}

// The fractions x - Trunc(x) (exact in double) of four positions, rounded to
// float; Trunc(x) into entiers.
TAVRIN_EN_LIGNE __m128 fractions(__m256d x, std::int32_t* entiers) {
    const __m128i t = _mm256_cvttpd_epi32(x);
    _mm_store_si128(reinterpret_cast<__m128i*>(entiers), t);
    return _mm256_cvtpd_ps(_mm256_sub_pd(x, _mm256_cvtepi32_pd(t)));
}

// 0.5 - (marge_flottante + pente_max * e) for four bounds e, rounded to float.
TAVRIN_EN_LIGNE __m128 seuils(__m256d e) {
    return _mm256_cvtpd_ps(_mm256_sub_pd(
        _mm256_set1_pd(0.5),
        _mm256_add_pd(_mm256_set1_pd(noyau::marge_flottante), _mm256_mul_pd(_mm256_set1_pd(noyau::pente_max), e))));
}

// The four Lagrange weights of eight fractions f, in single precision.
TAVRIN_EN_LIGNE void poids8(__m256 f, __m256 (&w)[4]) {
    const __m256 un = _mm256_set1_ps(1), deux = _mm256_set1_ps(2);
    const __m256 tp1 = _mm256_add_ps(f, un), tm1 = _mm256_sub_ps(f, un), tm2 = _mm256_sub_ps(f, deux);
    const __m256 p = _mm256_mul_ps(f, tm1), q = _mm256_mul_ps(tp1, tm2);
    w[0] = _mm256_mul_ps(_mm256_mul_ps(p, tm2), _mm256_set1_ps(-1.0f / 6));
    w[1] = _mm256_mul_ps(_mm256_mul_ps(q, tm1), _mm256_set1_ps(0.5f));
    w[2] = _mm256_mul_ps(_mm256_mul_ps(q, f), _mm256_set1_ps(-0.5f));
    w[3] = _mm256_mul_ps(_mm256_mul_ps(p, tp1), _mm256_set1_ps(1.0f / 6));
}

// Positions xs, ys [0, n) (n <= taille_bloc) of a block, with the bounds ex,
// ey of their distances to the exact ones (null: exact positions; ey may be
// ex). echantillonnes[j] is 0 for a position that will not be sampled; only
// the others, with 0 <= xs, ys < 2^31, are to be sampled. A position not
// sampled gets meaningless values, never used (eight of them in a row are
// skipped). Reads nothing beyond n.
TAVRIN_EN_LIGNE void preparer_bloc(const double* xs, const double* ys, const double* ex, const double* ey,
                                   const std::uint8_t* echantillonnes, std::int32_t n, bloc_poids& b) {
    for (std::int32_t j = 0; j < n; j += 8) {
        if (j + 8 <= n) {
            std::uint64_t huit;
            std::memcpy(&huit, echantillonnes + j, 8);
            if (huit == 0) continue;
        }
        const __m256 t[2] = {
            _mm256_set_m128(fractions(charger_pd(xs, j + 4, n), b.x0 + j + 4), fractions(charger_pd(xs, j, n), b.x0 + j)),
            _mm256_set_m128(fractions(charger_pd(ys, j + 4, n), b.y0 + j + 4), fractions(charger_pd(ys, j, n), b.y0 + j))};
        for (int a = 0; a < 2; ++a) {
            __m256 w[4];
            poids8(t[a], w);
            for (int i = 0; i < 4; ++i) _mm256_store_ps(&b.w[4 * a + i][j], w[i]);
        }
        const __m256d zero = _mm256_setzero_pd();
        const __m256 sh = _mm256_set_m128(seuils(ex ? charger_pd(ex, j + 4, n) : zero),
                                          seuils(ex ? charger_pd(ex, j, n) : zero));
        _mm256_store_ps(&b.seuil_h[j], sh);
        _mm256_store_ps(&b.seuil_v[j], ey == ex ? sh
                                                : _mm256_set_m128(seuils(ey ? charger_pd(ey, j + 4, n) : zero),
                                                                  seuils(ey ? charger_pd(ey, j, n) : zero)));
    }
}

// The single-precision tier for position k of a prepared block.
TAVRIN_EN_LIGNE bool echantillon_flottant_bloc(const std::uint8_t* const lignes[4], const bloc_poids& b,
                                               std::int32_t k, std::uint32_t& resultat) {
    const __m256 ya = _mm256_blend_ps(_mm256_broadcast_ss(&b.w[4][k]), _mm256_broadcast_ss(&b.w[5][k]), 0xF0);
    const __m256 yb = _mm256_blend_ps(_mm256_broadcast_ss(&b.w[6][k]), _mm256_broadcast_ss(&b.w[7][k]), 0xF0);
    return echantillon_flottant_poids(lignes, _mm256_broadcast_ss(&b.w[0][k]), _mm256_broadcast_ss(&b.w[1][k]),
                                      _mm256_broadcast_ss(&b.w[2][k]), _mm256_broadcast_ss(&b.w[3][k]), ya, yb,
                                      _mm_broadcast_ss(&b.seuil_h[k]), _mm_broadcast_ss(&b.seuil_v[k]), resultat);
}

// Eight samples at once, positions k .. k + 7 of a prepared block, one per
// lane: lignes[q] are the neighbourhood rows of position k + q. The values
// are those echantillon_flottant_bloc computes, operation for operation
// (each horizontal value a product and three fused multiply-adds over
// columns 0 to 3; the vertical one (w1 o0 + w3 o2) + (w2 o1 + w4 o3)), so
// its bound and its test hold unchanged; only their layout differs: a lane
// per sample and a vector per column and channel, which needs no shuffle of
// weights and keeps eight samples' chains side by side. Writes the eight
// pixels to cible (fourth byte 0); bit q of the result is set when sample q
// is not decided (its pixel in cible is then meaningless).
//
// The weights and thresholds come as registers (x: w1..w4 of fx, y: of fy)
// and ligne(q, r) gives the address of neighbourhood row r of sample q.
struct poids_huit {
    __m256 x[4], y[4];
    __m256 seuil_h, seuil_v;
};

template <class A>
TAVRIN_EN_LIGNE int echantillons_flottants_huit_par(const A& ligne, const poids_huit& w, std::uint8_t* cible) {
    const __m256 zero = _mm256_setzero_ps(), c255 = _mm256_set1_ps(255), signe = _mm256_set1_ps(-0.0f);
    // Byte ch of each 32-bit pixel, as a 32-bit integer.
    const __m256i canal[3] = {
        _mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1, 0, -1, -1, -1, 4, -1, -1, -1, 8,
                         -1, -1, -1, 12, -1, -1, -1),
        _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1, -1, 5, -1, -1, -1, 9,
                         -1, -1, -1, 13, -1, -1, -1),
        _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1, -1, 6, -1, -1, -1,
                         10, -1, -1, -1, 14, -1, -1, -1)};
    const __m256 x1 = w.x[0], x2 = w.x[1], x3 = w.x[2], x4 = w.x[3];
    __m256 ecart = zero;
    __m256 a[3], c[3];  // w1 o0 + w3 o2 and w2 o1 + w4 o3, per channel
    for (int r = 0; r < 4; ++r) {
        // Row r of the eight neighbourhoods, transposed: colonne[i] holds
        // column i's pixel of samples 0..7.
        __m256i y[4];
        for (int q = 0; q < 4; ++q)
            y[q] = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ligne(q, r)))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(ligne(q + 4, r))), 1);
        const __m256i t0 = _mm256_unpacklo_epi32(y[0], y[1]), t1 = _mm256_unpackhi_epi32(y[0], y[1]);
        const __m256i t2 = _mm256_unpacklo_epi32(y[2], y[3]), t3 = _mm256_unpackhi_epi32(y[2], y[3]);
        const __m256i colonne[4] = {_mm256_unpacklo_epi64(t0, t2), _mm256_unpackhi_epi64(t0, t2),
                                    _mm256_unpacklo_epi64(t1, t3), _mm256_unpackhi_epi64(t1, t3)};
        const __m256 wy = w.y[r];
        for (int ch = 0; ch < 3; ++ch) {
            __m256 h = _mm256_mul_ps(x1, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(colonne[0], canal[ch])));
            h = _mm256_fmadd_ps(x2, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(colonne[1], canal[ch])), h);
            h = _mm256_fmadd_ps(x3, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(colonne[2], canal[ch])), h);
            h = _mm256_fmadd_ps(x4, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(colonne[3], canal[ch])), h);
            const __m256 e = _mm256_round_ps(h, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            ecart = _mm256_max_ps(ecart, _mm256_andnot_ps(signe, _mm256_sub_ps(h, e)));
            const __m256 o = _mm256_min_ps(_mm256_max_ps(e, zero), c255);
            if (r == 0) a[ch] = _mm256_mul_ps(wy, o);
            if (r == 1) c[ch] = _mm256_mul_ps(wy, o);
            if (r == 2) a[ch] = _mm256_fmadd_ps(wy, o, a[ch]);
            if (r == 3) c[ch] = _mm256_fmadd_ps(wy, o, c[ch]);
        }
    }
    const __m256 seuil_v = w.seuil_v;
    __m256 doute = _mm256_cmp_ps(ecart, w.seuil_h, _CMP_NLT_UQ);
    __m256i pixels = _mm256_setzero_si256();
    for (int ch = 0; ch < 3; ++ch) {
        const __m256 v = _mm256_add_ps(a[ch], c[ch]);
        const __m256 e = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        doute = _mm256_or_ps(doute, _mm256_cmp_ps(_mm256_andnot_ps(signe, _mm256_sub_ps(v, e)), seuil_v, _CMP_NLT_UQ));
        const __m256i octet = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(e, zero), c255));
        pixels = _mm256_or_si256(pixels, _mm256_slli_epi32(octet, 8 * ch));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cible), pixels);
    return _mm256_movemask_ps(doute);
}

// The same for positions k .. k + 7 of a prepared block, lignes[q] the
// neighbourhood rows of position k + q.
TAVRIN_EN_LIGNE int echantillons_flottants_huit(const std::uint8_t* const lignes[8][4], const bloc_poids& b,
                                                std::int32_t k, std::uint8_t* cible) {
    poids_huit w;
    for (int i = 0; i < 4; ++i) {
        w.x[i] = _mm256_loadu_ps(&b.w[i][k]);
        w.y[i] = _mm256_loadu_ps(&b.w[4 + i][k]);
    }
    w.seuil_h = _mm256_loadu_ps(&b.seuil_h[k]);
    w.seuil_v = _mm256_loadu_ps(&b.seuil_v[k]);
    return echantillons_flottants_huit_par([&](int q, int r) TAVRIN_CIBLE { return lignes[q][r]; }, w, cible);
}

// Whether the eight positions k .. k + 7 of a prepared block (all inside the
// picture: Trunc is the floor) have their whole neighbourhoods inside the
// picture of larg x haut pixels (rows source); if so, lignes gets their
// rows as voisins_image gives them.
TAVRIN_EN_LIGNE bool groupe_interieur(const bloc_poids& b, std::int32_t k, std::uint8_t* const* source,
                                      std::int32_t larg, std::int32_t haut, const std::uint8_t* lignes[8][4]) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.x0 + k));
    const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.y0 + k));
    const __m256i zero = _mm256_setzero_si256();
    // 1 <= x0, x0 + 2 <= larg - 1, 1 <= y0, y0 + 2 <= haut - 1.
    const __m256i dedans = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(x0, zero), _mm256_cmpgt_epi32(_mm256_set1_epi32(larg - 2), x0)),
        _mm256_and_si256(_mm256_cmpgt_epi32(y0, zero), _mm256_cmpgt_epi32(_mm256_set1_epi32(haut - 2), y0)));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(dedans)) != 0xFF) return false;
    for (int q = 0; q < 8; ++q)
        for (int r = 0; r < 4; ++r) lignes[q][r] = source[b.y0[k + q] - 1 + r] + 4 * (b.x0[k + q] - 1);
    return true;
}

#ifdef TAVRIN_NOYAU_AVX512
// Sixteen samples at once, positions k .. k + 15 of a prepared block, one
// per lane of a 512-bit vector: the operations of echantillons_flottants_huit
// lane for lane (the same values, the same test, so the same proof), twice
// as many samples per instruction. lignes[q] are the neighbourhood rows of
// position k + q; bit q of the result is set when sample q is not decided.
//
// The arithmetic is one routine for two ways of gathering the pixels:
// colonnes(r, colonne) gives, for neighbourhood row r, colonne[i] holding
// column i's pixel of samples 0 .. 15, lane q for sample k + q. The
// weights and thresholds of the sixteen samples are those of a prepared
// block (poids_seize_bloc), or the same values computed the same way
// without one.
struct poids_seize {
    __m512 x[4], y[4];  // w1..w4 of fx, of fy
    __m512 seuil_h, seuil_v;
};

TAVRIN_EN_LIGNE poids_seize poids_seize_bloc(const bloc_poids& b, std::int32_t k) {
    poids_seize p;
    for (int i = 0; i < 4; ++i) {
        p.x[i] = _mm512_loadu_ps(&b.w[i][k]);
        p.y[i] = _mm512_loadu_ps(&b.w[4 + i][k]);
    }
    p.seuil_h = _mm512_loadu_ps(&b.seuil_h[k]);
    p.seuil_v = _mm512_loadu_ps(&b.seuil_v[k]);
    return p;
}

// One channel of sixteen horizontal values: colonne[i] holds column i's
// pixel of the sixteen neighbourhood rows, canal picks the channel's byte
// of each pixel; x are the four weights. The value rounded and clamped to
// 0 .. 255; ecart gathers its distance to the nearest integer.
TAVRIN_EN_LIGNE __m512 horizontale_seize(const __m512i (&colonne)[4], __m512 x1, __m512 x2, __m512 x3, __m512 x4,
                                         __m512i canal, __m512& ecart) {
    __m512 h = _mm512_mul_ps(x1, _mm512_cvtepi32_ps(_mm512_shuffle_epi8(colonne[0], canal)));
    h = _mm512_fmadd_ps(x2, _mm512_cvtepi32_ps(_mm512_shuffle_epi8(colonne[1], canal)), h);
    h = _mm512_fmadd_ps(x3, _mm512_cvtepi32_ps(_mm512_shuffle_epi8(colonne[2], canal)), h);
    h = _mm512_fmadd_ps(x4, _mm512_cvtepi32_ps(_mm512_shuffle_epi8(colonne[3], canal)), h);
    const __m512 e = _mm512_roundscale_ps(h, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    ecart = _mm512_max_ps(ecart, _mm512_abs_ps(_mm512_sub_ps(h, e)));
    return _mm512_min_ps(_mm512_max_ps(e, _mm512_setzero_ps()), _mm512_set1_ps(255));
}

// Sixteen values of one channel rounded to the nearest integer and clamped
// to a byte, into byte ch of each pixel of pixels; doute gains the lanes
// within 0.5 - seuil of a half-integer (or not a number).
TAVRIN_EN_LIGNE void arrondir_canal_seize(__m512 v, __m512 seuil, int ch, __mmask16& doute, __m512i& pixels) {
    const __m512 e = _mm512_roundscale_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    doute = static_cast<__mmask16>(doute | _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(v, e)), seuil, _CMP_NLT_UQ));
    const __m512i octet =
        _mm512_cvtps_epi32(_mm512_min_ps(_mm512_max_ps(e, _mm512_setzero_ps()), _mm512_set1_ps(255)));
    pixels = _mm512_or_si512(pixels, _mm512_slli_epi32(octet, static_cast<unsigned>(8 * ch)));
}

// Column i's pixel of sixteen neighbourhoods on one row, into colonne[i]:
// the 32 pixels from rang, two loads, and lane q of decalage where sample
// q's first column lies among them.
TAVRIN_EN_LIGNE void colonnes_rang(const std::uint8_t* rang, __m512i decalage, __m512i (&colonne)[4]) {
    const __m512i bas = _mm512_loadu_si512(rang), haut = _mm512_loadu_si512(rang + 64);
    for (int i = 0; i < 4; ++i)
        colonne[i] = _mm512_permutex2var_epi32(bas, _mm512_add_epi32(decalage, _mm512_set1_epi32(i)), haut);
}

template <class F>
TAVRIN_EN_LIGNE int seize_depuis_colonnes(const F& colonnes, const poids_seize& w, std::uint8_t* cible) {
    const __m512 zero = _mm512_setzero_ps();
    const __m512i canal[3] = {
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1)),
        _mm512_broadcast_i32x4(_mm_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1)),
        _mm512_broadcast_i32x4(_mm_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1))};
    const __m512 x1 = w.x[0], x2 = w.x[1], x3 = w.x[2], x4 = w.x[3];
    __m512 ecart = zero;
    __m512 a[3], c[3];  // w1 o0 + w3 o2 and w2 o1 + w4 o3, per channel
    for (int r = 0; r < 4; ++r) {
        __m512i colonne[4];
        colonnes(r, colonne);
        const __m512 wy = w.y[r];
        for (int ch = 0; ch < 3; ++ch) {
            const __m512 o = horizontale_seize(colonne, x1, x2, x3, x4, canal[ch], ecart);
            if (r == 0) a[ch] = _mm512_mul_ps(wy, o);
            if (r == 1) c[ch] = _mm512_mul_ps(wy, o);
            if (r == 2) a[ch] = _mm512_fmadd_ps(wy, o, a[ch]);
            if (r == 3) c[ch] = _mm512_fmadd_ps(wy, o, c[ch]);
        }
    }
    const __m512 seuil_v = w.seuil_v;
    __mmask16 doute = _mm512_cmp_ps_mask(ecart, w.seuil_h, _CMP_NLT_UQ);
    __m512i pixels = _mm512_setzero_si512();
    for (int ch = 0; ch < 3; ++ch) {
        arrondir_canal_seize(_mm512_add_ps(a[ch], c[ch]), seuil_v, ch, doute, pixels);
    }
    _mm512_storeu_si512(cible, pixels);
    return doute;
}

// ligne(q, r) is the address of neighbourhood row r of position k + q: row
// r of the sixteen neighbourhoods, transposed within each 128-bit quarter
// (quarter h of colonne[i] holds column i's pixel of samples 4h .. 4h + 3).
template <class A>
TAVRIN_EN_LIGNE int echantillons_flottants_seize_par(const A& ligne, const poids_seize& w, std::uint8_t* cible) {
    auto colonnes = [&](int r, __m512i(&colonne)[4]) TAVRIN_CIBLE {
        auto charger = [&](int q) TAVRIN_CIBLE {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ligne(q, r)));
        };
        __m512i y[4];
        for (int q = 0; q < 4; ++q) {
            __m512i v = _mm512_castsi128_si512(charger(q));
            v = _mm512_inserti32x4(v, charger(q + 4), 1);
            v = _mm512_inserti32x4(v, charger(q + 8), 2);
            y[q] = _mm512_inserti32x4(v, charger(q + 12), 3);
        }
        const __m512i t0 = _mm512_unpacklo_epi32(y[0], y[1]), t1 = _mm512_unpackhi_epi32(y[0], y[1]);
        const __m512i t2 = _mm512_unpacklo_epi32(y[2], y[3]), t3 = _mm512_unpackhi_epi32(y[2], y[3]);
        colonne[0] = _mm512_unpacklo_epi64(t0, t2);
        colonne[1] = _mm512_unpackhi_epi64(t0, t2);
        colonne[2] = _mm512_unpacklo_epi64(t1, t3);
        colonne[3] = _mm512_unpackhi_epi64(t1, t3);
    };
    return seize_depuis_colonnes(colonnes, w, cible);
}

// lignes[q] are the neighbourhood rows of position k + q.
TAVRIN_EN_LIGNE int echantillons_flottants_seize(const std::uint8_t* const lignes[16][4], const poids_seize& w,
                                                 std::uint8_t* cible) {
    return echantillons_flottants_seize_par([&](int q, int r) TAVRIN_CIBLE { return lignes[q][r]; }, w, cible);
}

// Sixteen samples whose neighbourhoods share their four rows (one Trunc(ys))
// and lie within 32 pixels of one row: rangs[r] points at the first of those
// 32 pixels in neighbourhood row r, and lane q of decalage is where sample
// k + q's first column lies among them. Each row is two loads, and column i
// of the sixteen neighbourhoods one permutation of them: none of the
// sixteen narrow loads and the transposition above. The same values as
// echantillons_flottants_seize.
TAVRIN_EN_LIGNE int echantillons_flottants_seize_rang(const std::uint8_t* const rangs[4], __m512i decalage,
                                                      const poids_seize& w, std::uint8_t* cible) {
    auto colonnes = [&](int r, __m512i(&colonne)[4]) TAVRIN_CIBLE { colonnes_rang(rangs[r], decalage, colonne); };
    return seize_depuis_colonnes(colonnes, w, cible);
}

// Sixteen positions k .. k + 15 of a prepared block (all inside the picture)
// on one neighbourhood row set, their columns close enough together for
// echantillons_flottants_seize_rang, whose neighbourhoods lie wholly inside
// the picture of larg x haut pixels: the pixels to cible, bit q of the
// result set for a sample left in doubt, whose rows alone go to lignes[q].
// False (nothing written) when the positions are not so.
TAVRIN_EN_LIGNE bool groupe_rang(const bloc_poids& b, std::int32_t k, std::uint8_t* const* source, std::int32_t larg,
                                 std::int32_t haut, const std::uint8_t* lignes[16][4], std::uint8_t* cible,
                                 unsigned& doute) {
    const __m512i x0 = _mm512_loadu_si512(b.x0 + k), y0 = _mm512_loadu_si512(b.y0 + k);
    const std::int32_t y = b.y0[k];
    if (_mm512_cmpneq_epi32_mask(y0, _mm512_set1_epi32(y)) != 0 || y < 1 || y + 2 > haut - 1) return false;
    const std::int32_t x_min = _mm512_reduce_min_epi32(x0), x_max = _mm512_reduce_max_epi32(x0);
    // Columns x0 - 1 .. x0 + 2 of every sample among the 32 from x_min - 1,
    // all inside the row: 1 <= x_min, x_max + 2 <= x_min + 30, and the 32
    // pixels read end within the row.
    if (x_min < 1 || x_max - x_min > 28 || x_min - 1 > larg - 32) return false;
    const std::uint8_t* rangs[4];
    for (int r = 0; r < 4; ++r) rangs[r] = source[y - 1 + r] + 4 * static_cast<std::size_t>(x_min - 1);
    const __m512i decalage = _mm512_sub_epi32(x0, _mm512_set1_epi32(x_min));
    doute = static_cast<unsigned>(echantillons_flottants_seize_rang(rangs, decalage, poids_seize_bloc(b, k), cible));
    for (unsigned d = doute; d != 0; d &= d - 1) {
        const int q = __builtin_ctz(d);
        for (int r = 0; r < 4; ++r) lignes[q][r] = rangs[r] + 4 * static_cast<std::size_t>(b.x0[k + q] - x_min);
    }
    return true;
}
inline constexpr std::int32_t groupe_max = 16;
#else
inline constexpr std::int32_t groupe_max = 8;
#endif

// The widest group of samples the single-precision tier takes at once at
// position k of a prepared block (reste positions left in it, echantillons
// their flags from k on, 1 for a position to be sampled): sixteen or eight
// positions all to be sampled whose neighbourhoods lie wholly inside the
// picture (sixteen on one set of source rows first, see groupe_rang).
// Returns the group's width, its pixels written to cible (four bytes each)
// and bit q of doute set for a sample the tier leaves in doubt (its four
// bytes in cible meaningless, its neighbourhood's rows in lignes[q]; the
// other entries of lignes may be left unset); 0 when no group applies
// (nothing written).
TAVRIN_EN_LIGNE std::int32_t groupe_flottant(const bloc_poids& b, std::int32_t k, std::int32_t reste,
                                             const std::uint8_t* echantillons, std::uint8_t* const* source,
                                             std::int32_t larg, std::int32_t haut,
                                             const std::uint8_t* lignes[groupe_max][4], std::uint8_t* cible,
                                             unsigned& doute) {
    constexpr std::uint64_t tous = 0x0101010101010101ULL;
    if (reste < 8) return 0;
    std::uint64_t huit;
    std::memcpy(&huit, echantillons, 8);
    if (huit != tous) return 0;
#ifdef TAVRIN_NOYAU_AVX512
    bool seize = false;
    if (reste >= 16) {
        std::memcpy(&huit, echantillons + 8, 8);
        seize = huit == tous;
        if (seize && groupe_rang(b, k, source, larg, haut, lignes, cible, doute)) return 16;
    }
#endif
    if (!groupe_interieur(b, k, source, larg, haut, lignes)) return 0;
#ifdef TAVRIN_NOYAU_AVX512
    if (seize && groupe_interieur(b, k + 8, source, larg, haut, lignes + 8)) {
        doute = static_cast<unsigned>(echantillons_flottants_seize(lignes, poids_seize_bloc(b, k), cible));
        return 16;
    }
#endif
    doute = static_cast<unsigned>(echantillons_flottants_huit(lignes, b, k, cible));
    return 8;
}

#else

// No single-precision tier without AVX2: the double version decides.
TAVRIN_EN_LIGNE bool echantillon_flottant(const std::uint8_t* const*, double, double, double, double,
                                          std::uint32_t&) {
    return false;
}

inline constexpr std::int32_t taille_bloc = 128;
struct bloc_poids {};
TAVRIN_EN_LIGNE void preparer_bloc(const double*, const double*, const double*, const double*, const std::uint8_t*,
                                   std::int32_t, bloc_poids&) {}
TAVRIN_EN_LIGNE bool echantillon_flottant_bloc(const std::uint8_t* const*, const bloc_poids&, std::int32_t,
                                               std::uint32_t&) {
    return false;
}
TAVRIN_EN_LIGNE bool groupe_interieur(const bloc_poids&, std::int32_t, std::uint8_t* const*, std::int32_t,
                                      std::int32_t, const std::uint8_t* [8][4]) {
    return false;
}
inline constexpr std::int32_t groupe_max = 8;
TAVRIN_EN_LIGNE std::int32_t groupe_flottant(const bloc_poids&, std::int32_t, std::int32_t, const std::uint8_t*,
                                             std::uint8_t* const*, std::int32_t, std::int32_t,
                                             const std::uint8_t* [groupe_max][4], std::uint8_t*, unsigned&) {
    return 0;
}

// One pixel's four bytes as four doubles.
TAVRIN_EN_LIGNE v4d en_reels(const std::uint8_t* p) {
    int u;
    std::memcpy(&u, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i mots = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(u), zero), zero);
    const __m128d bas = _mm_cvtepi32_pd(mots), haut = _mm_cvtepi32_pd(_mm_srli_si128(mots, 8));
    return v4d{bas[0], bas[1], haut[0], haut[1]};
}

TAVRIN_EN_LIGNE bool echantillon(const std::uint8_t* const lignes[4], double fx, double fy, double marge_h,
                                 double marge_v, std::uint32_t& resultat) {
    const poids wx = poids_cubiques(fx);
    const poids wy = poids_cubiques(fy);
    v4l doute = {};
    v4d octets[4];
    for (int r = 0; r < 4; ++r) {
        const std::uint8_t* l = lignes[r];
        const v4d h = combiner(wx, en_reels(l), en_reels(l + 4), en_reels(l + 8), en_reels(l + 12));
        const v4d k = arrondi(h);
        doute |= douteux(h, k, marge_h);
        octets[r] = borner(k);
    }
    const v4d v = combiner(wy, octets[0], octets[1], octets[2], octets[3]);
    const v4d k = arrondi(v);
    doute |= douteux(v, k, marge_v);
    // The fourth lane carries the meaningless fourth byte: not tested.
    if (doute[0] | doute[1] | doute[2]) return false;
    const v4d b = borner(k);
    resultat = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16;
    return true;
}

#endif

#undef TAVRIN_EN_LIGNE
// TAVRIN_CIBLE stays defined for a body included after the kernel; the
// including file undefines it.
