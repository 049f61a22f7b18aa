/*
 * Writes integers and extended reals as text. format_reel has snprintf round the value once,
 * splits the result into sign, digits and exponent, then lays the digits out itself, so that the
 * separator is the caller's.
 */
#include "common/journal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrin {

std::string format_entier(std::int64_t n) { return std::to_string(n); }

std::string format_reel(reel v, char separateur) {
    // Also catches -0, which compares equal to 0 and so loses its sign.
    if (v == 0) return "0";
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";

    // 15 significant digits, correctly rounded: d.dddddddddddddde[+-]x
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14Le", v);
    const char* p = buf;
    const bool negatif = *p == '-';
    if (negatif) ++p;
    // Keep the digits only: the C library writes the decimal point of the
    // current locale (a comma once a program has called setlocale).
    std::string chiffres;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') chiffres.push_back(*p);
    // Read after rounding, so a carry is already counted: 999999999999999.9 becomes digit 1 with
    // exponent 15 and is written "1E15".
    const int exposant = *p == 'e' ? std::atoi(p + 1) : 0;
    while (chiffres.size() > 1 && chiffres.back() == '0') chiffres.pop_back();

    const reel magnitude = v < 0 ? -v : v;
    std::string r;
    if (negatif) r.push_back('-');
    if (magnitude < 0.00001L || exposant >= 15) {
        r += chiffres[0];
        if (chiffres.size() > 1) {
            r += separateur;
            r.append(chiffres, 1, std::string::npos);
        }
        r += 'E';
        r += std::to_string(exposant);
        return r;
    }
    if (exposant < 0) {
        r += '0';
        r += separateur;
        // 0.00123 has digits 123 and exponent -3, so two zeros follow the separator.
        r.append(static_cast<std::size_t>(-exposant - 1), '0');
        r += chiffres;
        return r;
    }
    const std::size_t entiers = static_cast<std::size_t>(exposant) + 1;
    // Puts back the zeros dropped above: 1200 has digits 12 and exponent 3, so entiers is 4 and
    // two zeros are added. For 12.5, entiers is 2 and 125 splits into 12 and 5.
    if (chiffres.size() <= entiers) {
        r += chiffres;
        r.append(entiers - chiffres.size(), '0');
    } else {
        r.append(chiffres, 0, entiers);
        r += separateur;
        r.append(chiffres, entiers, std::string::npos);
    }
    return r;
}

}  // namespace tavrin
