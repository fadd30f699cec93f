#pragma once

#include <array>
#include <cstddef>

namespace synthesis {

// Frames in one block: every node renders this many frames per call.
inline constexpr std::size_t kBlockFrames = 128;

// One channel of one block. A node's output is one SampleBlock per channel;
// `SampleBlock{}` is a block of zeros.
using SampleBlock = std::array<float, kBlockFrames>;

}  // namespace synthesis
