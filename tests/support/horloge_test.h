#pragma once
// A clock whose time of day the test sets before each press.

#include <cstdint>

#include "frame/toile.h"

namespace tavrin::test {

class horloge_test : public horloge {
public:
    std::int32_t heure = 0;  // returned by every read until changed
    int lectures = 0;        // how many times the time was read

    std::int32_t heure_ms() override {
        ++lectures;
        return heure;
    }
};

}  // namespace tavrin::test
