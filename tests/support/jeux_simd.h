#pragma once
// The instruction sets the fast kernels run under in a comparison: the
// widest the processor has (AVX-512 where it has it, else AVX2), AVX2 alone,
// and the generic SSE2 versions. The results must not change from one to
// another.

#include <gtest/gtest.h>

#include "raster/noyau_bicubique.h"

namespace tavrin::test {

enum class jeu { large, avx2, sse2 };

inline constexpr jeu jeux_simd[] = {jeu::large, jeu::avx2, jeu::sse2};

inline const char* nom_jeu(jeu j) {
    return j == jeu::large ? "le plus large" : j == jeu::avx2 ? "AVX2" : "SSE2";
}

inline void choisir_jeu(jeu j) {
    noyau::avx2_permis = j != jeu::sse2;
    noyau::avx512_permis = j == jeu::large;
}

// The choice for the life of the object, named in the failures' trace; the
// widest is allowed again afterwards.
class jeu_simd {
public:
    explicit jeu_simd(jeu j) : trace_(__FILE__, __LINE__, nom_jeu(j)) { choisir_jeu(j); }
    ~jeu_simd() { choisir_jeu(jeu::large); }
    jeu_simd(const jeu_simd&) = delete;
    jeu_simd& operator=(const jeu_simd&) = delete;

private:
    ::testing::ScopedTrace trace_;
};

}  // namespace tavrin::test
