#pragma once
// The trace log: diagnostic lines appended by the frame and straightening
// procedures, and the number formats those lines use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/reel.h"

namespace tavrin {

// Integer in decimal: leading minus sign when negative, no padding.
std::string format_entier(std::int64_t n);

// Real in the general format: at most 15 significant digits, trailing zeros
// dropped, 1.0 written "1". Fixed notation, except exponent notation
// ("1,5E-6", "1E20") when the magnitude is nonzero and below 0.00001, or when
// it needs more than 15 digits before the decimal separator. The value is
// formatted as given: an extended value keeps its extra digits.
std::string format_reel(reel v, char separateur);

struct journal_trace {
    // The log starts with one empty line and is never cleared.
    std::vector<std::string> lignes{std::string()};
    // Decimal separator of the user's locale (',' under French settings).
    char separateur = '.';

    void ajouter(std::string ligne) { lignes.push_back(std::move(ligne)); }
    std::string reel_(reel v) const { return format_reel(v, separateur); }
    std::size_t taille() const { return lignes.size(); }
};

}  // namespace tavrin
