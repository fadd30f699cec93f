#pragma once

#include <cstddef>

#include "synthesis/sample_block.hpp"

namespace synthesis {

// out[i] += in[i]; a plain loop the compiler turns into vector adds.
inline void add_into(SampleBlock& out, const SampleBlock& in) {
    for (std::size_t i = 0; i < kBlockFrames; ++i) out[i] += in[i];
}

}  // namespace synthesis
