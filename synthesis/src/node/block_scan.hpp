#pragma once

#include <cstddef>
#include <cstdint>

#include "synthesis/sample_block.hpp"

namespace synthesis {

// Whether any frame of `block` is above zero (a NaN is not), for nodes that
// start something on a positive trigger and have nothing to do on most
// blocks. One pass without a branch: a vector compare and an or per vector
// (the compare's all-ones lanes are kept as they are, not turned into 1s).
[[gnu::always_inline]] inline bool any_above_zero(const SampleBlock& block) {
    std::int32_t above = 0;
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        above |= -static_cast<std::int32_t>(block[i] > 0.0f);
    }
    return above != 0;
}

}  // namespace synthesis
