#pragma once
// The message of the error a piece of code raises, for tests that compare
// it with the program's own text.

#include <string>

#include "common/erreur.h"

namespace tavrin::test {

// Message of the erreur that f raises, or "" when it raises none.
template <class F>
std::string message_de(F&& f) {
    try {
        f();
    } catch (const erreur& e) {
        return e.message();
    }
    return "";
}

}  // namespace tavrin::test
