/*
 * Reads one frame of a sample entry at progress g, where 0 is the first frame and 1 is the last,
 * interpolating between neighbouring samples. A g outside [0, 1] or NaN, an empty entry, or a
 * channel count other than 1 or 2 gives a silent frame.
 */
#include "synthesis/node/sampling/sample_read.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "synthesis/convert.hpp"

namespace synthesis {

namespace {

struct Neighbours {
    std::size_t lo;
    std::size_t hi;
    float f;  // fraction above lo
};

// Example: x = 2.25 gives lo 2, hi 3 and f 0.25. A whole x gives lo = hi and f = 0.
Neighbours neighbours(float x, std::size_t last) {
    const float below = std::floor(x);
    const std::size_t lo = std::min<std::uint64_t>(saturating_u64(below), last);
    const std::size_t hi = std::min<std::uint64_t>(saturating_u64(std::ceil(x)), last);
    return {lo, hi, x - below};
}

}  // namespace

SampleFrame read_sample(const SampleEntry& entry, float g) {
    const std::span<const float> s = entry.samples;
    const std::size_t length = s.size();
    if (entry.channels == 1) {
        if (length == 0) return {};
        float v = 0.0f;
        // The ends are taken exactly, without interpolation.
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
        // Two channels are stored one after the other: left in [0, frames), right from `frames`
        // on.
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
