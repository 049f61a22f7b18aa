#pragma once
// libjpeg's two headers, in the one order that gives its message codes their
// library values. jerror.h numbers the messages by expanding a list in which
// two entries depend on jconfig.h's arithmetic-coding macros; included before
// jpeglib.h (which brings jconfig.h) it leaves them out, and every code after
// them comes out two below the library's. Include this header, never
// jerror.h alone.

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

// The arithmetic-coding messages are in the list: jerror.h was expanded
// with jconfig.h's macros in place (a file that included jerror.h first
// would fail here, not decode with shifted codes).
#if defined(D_ARITH_CODING_SUPPORTED) || defined(C_ARITH_CODING_SUPPORTED)
static_assert(JWRN_BOGUS_ICC == JWRN_ARITH_BAD_CODE + 1, "libjpeg's message codes are shifted");
#endif
