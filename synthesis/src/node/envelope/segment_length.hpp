#pragma once

#include <cstdint>
#include <limits>

#include "synthesis/convert.hpp"

namespace synthesis {

// Segment boundaries add up sample counts that may each be saturated at the
// largest u64 (a huge or infinite time): the sum saturates too instead of
// wrapping round to a short envelope.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace synthesis
