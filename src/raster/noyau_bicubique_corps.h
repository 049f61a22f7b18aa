// The bicubic kernel (see noyau_bicubique.h for why its bytes are the literal
// sampler's). No include guard: a source file includes this once per
// instruction set, inside a namespace of its own, with TAVRIN_NOYAU_AVX2
// defined within a target("avx2") region for the AVX2 version. Everything
// here is always inlined into that file's functions.
//
// Requires noyau_bicubique.h.

using v4d = double __attribute__((vector_size(32)));
using v4l = long long __attribute__((vector_size(32)));

#define TAVRIN_EN_LIGNE [[gnu::always_inline]] inline

TAVRIN_EN_LIGNE v4d diffuser(double x) { return v4d{x, x, x, x}; }

TAVRIN_EN_LIGNE v4d absolu(v4d x) {
    return reinterpret_cast<v4d>(reinterpret_cast<v4l>(x) & 0x7FFFFFFFFFFFFFFFLL);
}

// Nearest integer, ties to even (default rounding mode), exact for |x| < 2^51.
TAVRIN_EN_LIGNE v4d arrondi(v4d x) {
    const v4d magique = diffuser(0x1.8p52);
    return (x + magique) - magique;
}

// One pixel's four bytes as four doubles.
#ifdef TAVRIN_NOYAU_AVX2
TAVRIN_EN_LIGNE v4d en_reels(const std::uint8_t* p) {
    int u;
    std::memcpy(&u, p, 4);
    return reinterpret_cast<v4d>(_mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(u))));
}
#else
TAVRIN_EN_LIGNE v4d en_reels(const std::uint8_t* p) {
    int u;
    std::memcpy(&u, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i mots = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(u), zero), zero);
    const __m128d bas = _mm_cvtepi32_pd(mots), haut = _mm_cvtepi32_pd(_mm_srli_si128(mots, 8));
    return v4d{bas[0], bas[1], haut[0], haut[1]};
}
#endif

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

#undef TAVRIN_EN_LIGNE
