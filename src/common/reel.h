#pragma once
// Checked extended-precision arithmetic.
//
// Every formula of the straightening chain is evaluated in the x87 extended
// format (64-bit mantissa) and rounded to double exactly where a named value
// is stored. The floating-point faults that the program reports are not
// masked: dividing by zero, 0/0, the square root of a negative number,
// a stored value that overflows a double and rounding a real outside the
// 64-bit integer range raise the error with its French text.
//
// The checks are explicit tests in small inline helpers rather than FPU flags
// or signals: they are cheap, they cannot be reordered away by the compiler,
// and they tell exactly which operation failed.

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/erreur.h"

namespace tavrin {

// The extended real. On x86-64 with g++ this is the 80-bit x87 format.
using reel = long double;
static_assert(std::numeric_limits<reel>::digits == 64,
              "the arithmetic needs the 80-bit extended format (64-bit mantissa)");

[[noreturn]] void lever_division_par_zero();
[[noreturn]] void lever_operation_incorrecte();
[[noreturn]] void lever_debordement();

// a / b in extended precision. A zero divisor raises division by zero, or the
// invalid operation when the dividend is zero too (0/0).
inline reel diviser(reel a, reel b) {
    if (b == 0) [[unlikely]] {
        if (a == 0 || std::isnan(a)) lever_operation_incorrecte();
        lever_division_par_zero();
    }
    return a / b;
}

// Rounds an extended value to double, as storing it in a double variable does.
// A value beyond the double range (or an infinity from an extended overflow)
// raises the overflow error; a NaN, which only an invalid operation can make,
// raises the invalid operation.
inline double stocker(reel v) {
    const double d = static_cast<double>(v);
    if (!std::isfinite(d)) [[unlikely]] {
        if (std::isnan(d)) lever_operation_incorrecte();
        lever_debordement();
    }
    return d;
}

// Square root; a negative argument is an invalid operation.
inline reel racine(reel v) {
    if (v < 0) [[unlikely]] lever_operation_incorrecte();
    return std::sqrt(v);
}

// Round: to the nearest integer, a tie going to the even one (not away from
// zero as std::llround does). Outside the 64-bit range: invalid operation.
inline std::int64_t arrondir(reel v) {
    const reel r = std::nearbyint(v);  // default rounding mode: ties to even
    if (!(r >= -0x1p63L && r < 0x1p63L)) [[unlikely]] lever_operation_incorrecte();
    return static_cast<std::int64_t>(r);
}

// Trunc: toward zero (not the floor: Trunc(-0.5) = 0, Trunc(-1.5) = -1).
inline std::int64_t tronquer(reel v) {
    const reel r = std::trunc(v);
    if (!(r >= -0x1p63L && r < 0x1p63L)) [[unlikely]] lever_operation_incorrecte();
    return static_cast<std::int64_t>(r);
}

// Difference of two 32-bit integer coordinates taken in 32-bit arithmetic
// (wrapping like the machine does) before it becomes a real.
inline std::int32_t difference32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Integer half rounded toward zero (W div 2).
inline std::int32_t moitie(std::int32_t a) { return a / 2; }

}  // namespace tavrin
