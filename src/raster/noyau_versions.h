// The versions of a fast body, one per instruction set, each in a namespace
// of its own: generique (plain C++), avx2 (its functions carry
// target("avx2,fma")) and avx512 (the AVX2 one with sixteen-sample groups).
// Each holds the bicubic kernel (noyau_bicubique_corps.h) and, when the
// including file defines TAVRIN_CORPS as a header's path, that body after
// it. TAVRIN_SANS_AVX512 leaves the AVX-512 version out. The including file
// picks among them at run time (noyau::avx2_choisi, noyau::avx512_choisi).
//
// No include guard: a source file includes this once, inside its own
// namespace, after noyau_bicubique.h and what its body needs; the macros it
// reads are undefined afterwards.

namespace generique {
#include "raster/noyau_bicubique_corps.h"
#ifdef TAVRIN_CORPS
#include TAVRIN_CORPS
#endif
}  // namespace generique
#undef TAVRIN_CIBLE

#define TAVRIN_NOYAU_AVX2
namespace avx2 {
#include "raster/noyau_bicubique_corps.h"
#ifdef TAVRIN_CORPS
#include TAVRIN_CORPS
#endif
}  // namespace avx2
#undef TAVRIN_CIBLE

#ifndef TAVRIN_SANS_AVX512
#define TAVRIN_NOYAU_AVX512
namespace avx512 {
#include "raster/noyau_bicubique_corps.h"
#ifdef TAVRIN_CORPS
#include TAVRIN_CORPS
#endif
}  // namespace avx512
#undef TAVRIN_NOYAU_AVX512
#undef TAVRIN_CIBLE
#endif

#undef TAVRIN_NOYAU_AVX2
#undef TAVRIN_CORPS
#undef TAVRIN_SANS_AVX512
