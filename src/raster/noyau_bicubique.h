#pragma once
// The bicubic sample in double precision, four lanes per pixel (blue, green,
// red, fourth byte), with the test that proves its bytes are those of the
// literal sampler (echantillonneur.cpp) - or says it cannot.
//
// Why it is exact. The literal sampler fits the cubic through four bytes
// s1..s4 (positions -1, 0, 1, 2) and evaluates it at t in extended
// precision. In exact arithmetic that value is the Lagrange form
//     v = w1(t) s1 + w2(t) s2 + w3(t) s3 + w4(t) s4,
//     w1 = -t(t-1)(t-2)/6, w2 = (t+1)(t-1)(t-2)/2,
//     w3 = -(t+1)t(t-2)/2, w4 = (t+1)t(t-1)/6,
// whose weights are shared by the three channels and the four rows.
//  - The literal value: a = N/6 and c = N'/6 (integers |N| <= 1020,
//    |N'| <= 1530) are rounded to double; N/6 is an integer, a half-integer
//    or has a periodic binary expansion (01 or 10 repeated), so it is never
//    within an extended ulp of a double midpoint and the two roundings give
//    the correctly rounded double: |da| <= 2^-53 * 170, |dc| <= 2^-53 * 255.
//    b = N''/2 and d = s2 are exact. With |t| < 1 the coefficients' errors
//    move v by at most 2^-53 * 425 < 5e-14, the extended evaluation (six
//    operations on terms below 1200) by less than 1e-15, and the rounding
//    to double (|v| < 2 * 255) by at most 2^-45 < 3e-14: the literal double
//    lies within 1e-13 of the exact v.
//  - This kernel: t - 1, t - 2, t + 1, two products, one product by 1/6 or
//    1/2 (1/6 itself rounded) give each weight within 6 * 2^-53 of its
//    relative value; four products and three sums add 4 * 2^-53 of
//    sum |w_i s_i| <= 1.7 * 255 (the largest sum |w_i| for |t| < 1 is below
//    1.64, near t = -0.55). So |v' - v| <= 10 * 2^-53 * 1.7 * 255 < 5e-13.
//  - Both values are thus within 6e-13 of each other. If v' lies farther
//    than a margin M >= 6e-13 from every half-integer k + 1/2, the literal
//    double lies strictly on the same side of k + 1/2 as v' and is not equal
//    to it: rounding it (ties to even) gives the integer nearest to v', and
//    clamping both to 0..255 gives the same byte. Otherwise (a true tie
//    such as 0, 0, 255, 255 at t = 1/2, or a value too close to call) the
//    kernel says so and the caller runs the literal sampler.
// marge_calcul = 1e-9 is that M with a factor of more than 1000 to spare.
//
// With AVX2 a first tier works in single precision (u = 2^-24 per
// operation), two rows of one sample per vector, or eight samples of a row
// side by side, one per lane (sixteen with AVX-512; the same operations on
// every value, so the same bound). Its weights come in two ways:
//  - for one sample, the double weights above rounded to float (one more
//    relative u);
//  - for a block of a row's samples, computed in single precision from the
//    fraction t rounded to float, tf (|tf - t| <= 2^-25 for 0 <= t < 1; tf
//    may be 1). The same formulas with u in place of 2^-53 give each weight
//    within 6u of its value at tf (relative); the value at tf is the value
//    of the same cubic at a position off by at most 2^-25, within
//    pente_max * 2^-25 < 9e-6 of the value at t (see below).
// The byte values are exact; a pass is a product and three fused
// multiply-adds (or a product, a fused multiply-add and a sum): four
// roundings of u relative to sum |w_i s_i| <= 1.64 * 255. So the value is
// within (6 + 4) u * 1.64 * 255 + 9e-6 < 2.6e-4 of the exact one (the first
// way: 5.01 u * 1.64 * 255 < 1.3e-4). marge_flottante = 3e-4 covers that,
// the literal's 1e-13 and the rounding of 0.5 - marge to float (2^-25); a
// sample that tier cannot prove goes to the double one.
//
// When the position itself is only known to within E (see the fast pixel
// loop), the horizontal value moves by at most pente_max * E: the derivative
// of the cubic through bytes 0..255 is sum w_i'(t) s_i with sum w_i' = 0,
// at most 255 * (sum |w_i'|) / 2 <= 255 * 7/6 < 300 for 0 <= t < 1
// (the largest sum |w_i'| is 7/3, at t = 1/2). The piecewise cubic is
// continuous where Trunc changes (at an integer position every cell gives
// the pixel there, or the background), so the bound holds across cells,
// whichever neighbourhood each side takes. The vertical pass works on the
// bytes of the horizontal pass, which the margin test has made the
// literal's, so the same bound applies to the row position.
//
// The kernel itself is in noyau_bicubique_corps.h, which a source file
// includes once per instruction set, each time inside its own namespace and
// target region (see echantillonneur_rapide.cpp): the same formulas,
// compiled for SSE2, for AVX2 with FMA and, for the sampling loops of the
// passes, for AVX-512 (the AVX2 version with sixteen-sample groups), the
// one to use chosen at run time. (A fused multiply-add rounds once where a product and a sum round
// twice: the bound above holds for both.)

#include <immintrin.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The kernel's helpers take and return 32-byte vectors; they are always
// inlined, so the ABI notes GCC gives about such functions do not apply.
// GCC gives them at the end of the translation unit, so they are silenced
// for the whole of any file that includes this one.
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12 warns of an uninitialised variable inside its own AVX-512 headers
// (the placeholder behind _mm512_setzero_ps and the masked conversions,
// GCC bug 105593), wherever they are inlined; clang has no such warning.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tavrin::noyau {

// Margin of the arithmetic alone, for positions known exactly.
inline constexpr double marge_calcul = 1e-9;
// The same for the single-precision tier.
inline constexpr double marge_flottante = 3e-4;
// Bound of the change of a pass's value per unit of position.
inline constexpr double pente_max = 300;

// How far the environment narrows the instruction sets, for measuring what
// a processor without them gets: 1 for TAVRIN_JEU=avx2 (no AVX-512), 2 for
// TAVRIN_JEU=sse2 (no AVX2 either), else 0. Read once, by the choices below.
inline int jeu_retreci() {
    const char* v = std::getenv("TAVRIN_JEU");
    if (!v) return 0;
    return std::strcmp(v, "sse2") == 0 ? 2 : std::strcmp(v, "avx2") == 0 ? 1 : 0;
}

// Whether the AVX2 versions run where the processor has AVX2 and FMA. The
// tests turn it off to check the SSE2 versions on the same machine.
inline std::atomic<bool> avx2_permis{true};

inline bool avx2_choisi() {
    static const bool disponible =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && jeu_retreci() < 2;
    return disponible && avx2_permis.load(std::memory_order_relaxed);
}

// Likewise for the AVX-512 versions (sixteen samples per group), chosen only
// where the AVX2 ones are.
inline std::atomic<bool> avx512_permis{true};

inline bool avx512_choisi() {
    static const bool disponible = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                                   jeu_retreci() < 1;
    return disponible && avx512_permis.load(std::memory_order_relaxed) && avx2_choisi();
}

}  // namespace tavrin::noyau
