#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "synthesis/sample_entry.hpp"

namespace synthesis {

// Most voices one sampler plays at once. A trigger or pattern event that would
// start one more is dropped: a trigger signal that stays positive (a slow sine
// into a sampler, say) would otherwise pile up voices without end. The voice
// lists are reserved to this size when a node is built, so playing never
// allocates.
inline constexpr std::size_t kMaxSamplerVoices = 256;

// The value(s) a voice adds to one output frame.
struct SampleFrame {
    float left = 0.0f;
    float right = 0.0f;
    bool sounds = false;  // false: nothing is added
};

namespace sample_read_detail {

struct Neighbours {
    std::size_t lo;
    std::size_t hi;
    float f;  // fraction above lo
};

// The frames either side of position x, which lies in [0, last].
inline Neighbours neighbours(float x, std::size_t last) {
    const std::size_t lo = std::min<std::size_t>(static_cast<std::size_t>(x), last);
    const float below = static_cast<float>(lo);
    const std::size_t hi = std::min<std::size_t>(x > below ? lo + 1 : lo, last);
    return {lo, hi, x - below};
}

}  // namespace sample_read_detail

// Reads `entry` at progress `g` (0 its first frame, 1 its last), interpolating
// between the two neighbouring frames with the weight (1 - f) on the upper
// neighbour and f on the lower one. One-channel entries give the same value on
// both sides. Two-channel entries scale progress by frames - 2 and read the
// right channel at the left index plus frames + 1; an entry of fewer than two
// frames reads its first frame between the ends. Progress outside [0, 1] (or
// NaN), an empty entry and entries of more than two channels add nothing.
inline SampleFrame read_sample(const SampleEntry& entry, float g) {
    using sample_read_detail::neighbours;
    const std::span<const float> s = entry.samples;
    const std::size_t length = s.size();
    if (entry.channels == 1) {
        if (length == 0) return {};
        float v = 0.0f;
        if (g == 0.0f) {
            v = s[0];
        } else if (g == 1.0f) {
            v = s[length - 1];
        } else if (g > 0.0f && g < 1.0f) {
            const auto [lo, hi, f] = neighbours(g * static_cast<float>(length - 1), length - 1);
            v = (1.0f - f) * s[hi] + f * s[lo];
        } else {
            return {};
        }
        return {v, v, true};
    }
    if (entry.channels == 2) {
        const std::size_t frames = length / 2;
        if (frames == 0) return {};
        if (g == 0.0f) return {s[0], s[frames], true};
        if (g == 1.0f) return {s[frames - 1], s[length - 1], true};
        if (!(g > 0.0f && g < 1.0f)) return {};
        // Between the ends the reading needs two frames per channel; a shorter
        // entry holds its first frame.
        if (frames < 2) return {s[0], s[frames], true};
        const auto [lo, hi, f] = neighbours(g * static_cast<float>(frames - 2), frames - 2);
        const float left = s[hi] * (1.0f - f) + s[lo] * f;
        const float right = (1.0f - f) * s[hi + frames + 1] + f * s[lo + frames + 1];
        return {left, right, true};
    }
    return {};
}

}  // namespace synthesis
