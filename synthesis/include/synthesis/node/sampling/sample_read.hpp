#pragma once

#include <cstddef>

#include "synthesis/sample_entry.hpp"

namespace synthesis {

// Most voices one sampler plays at once. A trigger or pattern event that would
// start one more is dropped: a trigger signal that stays positive (a slow sine
// into a sampler, say) would otherwise pile up voices without end. The voice
// lists are reserved to this size when a node is built, so playing never
// allocates.
inline constexpr std::size_t kMaxSamplerVoices = 1024;

// The value(s) a voice adds to one output frame.
struct SampleFrame {
    float left = 0.0f;
    float right = 0.0f;
    bool sounds = false;  // false: nothing is added
};

// Reads `entry` at progress `g` (0 its first frame, 1 its last), interpolating
// between the two neighbouring frames with the weight (1 - f) on the upper
// neighbour and f on the lower one. One-channel entries give the same value on
// both sides. Two-channel entries scale progress by frames - 2 and read the
// right channel at the left index plus frames + 1; an entry of fewer than two
// frames reads its first frame between the ends. Progress outside [0, 1] (or
// NaN), an empty entry and entries of more than two channels add nothing.
SampleFrame read_sample(const SampleEntry& entry, float g);

}  // namespace synthesis
