#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "node/bit_select.hpp"
#include "synthesis/sample_block.hpp"

namespace synthesis {

// One voice of a one-channel sample mixed into a block, with exactly the
// arithmetic of read_sample frame by frame, but in two passes: the first
// works out every frame's progress, position, neighbours and weights in
// loops without branches, which the compiler turns into vector code (the
// division per frame is the costly part); the second reads the sample and
// adds. Works for any one-channel voice that mono_voice_fits accepts.
struct MonoVoice {
    // first_clock - start, the voice's age at frame 0 of the block (negative
    // for a voice that starts within the block).
    std::int64_t age;
    float duration;

    // The ages of the block's frames stay within what an int32 holds, where
    // its conversion to f32 rounds exactly as the u64 one, and the sample's
    // positions fit one too.
    static bool fits(std::int64_t age, std::size_t length) {
        constexpr std::int64_t kLimit = std::int64_t{1} << 30;
        return length > 0 && length < static_cast<std::size_t>(kLimit) && age > -kLimit &&
               age < kLimit;
    }

    // Adds the voice into `left` (and `right`, when given) from frame `from`
    // on; returns the frame at which it is found finished (its progress above
    // 1 or NaN), or kBlockFrames when it plays on.
    std::size_t play(std::span<const float> s, std::size_t from, SampleBlock& left,
                     SampleBlock* right) const {
        const std::size_t last = s.size() - 1;
        const float scale = static_cast<float>(last);
        const auto age0 = static_cast<std::int32_t>(age);
        std::array<float, kBlockFrames> g;
        std::array<float, kBlockFrames> weight_lo;  // f, on the lower neighbour
        std::array<float, kBlockFrames> weight_hi;  // 1 - f, on the upper one
        std::array<std::int32_t, kBlockFrames> lo;
        std::array<std::int32_t, kBlockFrames> hi;
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            g[i] = static_cast<float>(age0 + static_cast<std::int32_t>(i)) / duration;
        }
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            // Only frames with 0 < g < 1 use these; there x lies in [0, last]
            // already. Other frames read 0, so that their conversions stay defined.
            const float scaled = g[i] * scale;
            const float x = select_float((scaled >= 0.0f) & (scaled <= scale), scaled, 0.0f);
            lo[i] = static_cast<std::int32_t>(x);
            const float below = static_cast<float>(lo[i]);
            hi[i] = lo[i] + static_cast<std::int32_t>(x > below);
            weight_lo[i] = x - below;
            weight_hi[i] = 1.0f - weight_lo[i];
        }
        const auto top = static_cast<std::int32_t>(last);
        for (std::size_t i = from; i < kBlockFrames; ++i) {
            const float p = g[i];
            if (p > 1.0f || std::isnan(p)) return i;  // finished
            float v;
            if (p == 0.0f) {
                v = s[0];
            } else if (p == 1.0f) {
                v = s[last];
            } else if (p > 0.0f) {
                const auto h = static_cast<std::size_t>(std::min(hi[i], top));
                const auto l = static_cast<std::size_t>(lo[i]);
                v = weight_hi[i] * s[h] + weight_lo[i] * s[l];
            } else {
                continue;  // before its start: adds nothing
            }
            left[i] += v;
            if (right != nullptr) (*right)[i] += v;
        }
        return kBlockFrames;
    }
};

}  // namespace synthesis
