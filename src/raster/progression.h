#pragma once
// How long work reports how far it has gone.

#include <cstdint>
#include <functional>

namespace tavrin {

// Called with the steps done and the total; values only grow.
using rappel_progression = std::function<void(std::int64_t faites, std::int64_t total)>;

}  // namespace tavrin
