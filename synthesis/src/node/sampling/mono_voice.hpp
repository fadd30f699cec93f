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
// arithmetic of read_sample frame by frame, but in passes: every frame's
// progress, position, neighbours and weights first, in loops without
// branches that the compiler turns into vector code (the division per frame
// is the costly part); then the reads of the sample, the one part that
// cannot be vector code; then the additions into the block, again as vector
// code. Works for any one-channel voice that fits() accepts.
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
    [[gnu::always_inline]] std::size_t play(std::span<const float> s, std::size_t from,
                                            SampleBlock& left, SampleBlock* right) const {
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
        for (std::size_t i = 0; i < kBlockFrames; ++i) hi[i] = std::min(hi[i], top);
        // The voice plays up to the first frame whose progress is above 1 or NaN.
        std::size_t end = from;
        if (duration > 0.0f) {
            // The progress then never falls from frame to frame, so the frames
            // that play are the first ones from `from` on: count them.
            const auto first_frame = static_cast<std::int32_t>(from);
            std::int32_t playing = 0;
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(kBlockFrames); ++i) {
                playing += static_cast<std::int32_t>((i >= first_frame) & (g[i] <= 1.0f));
            }
            end += static_cast<std::size_t>(playing);
        } else {
            while (end < kBlockFrames && !(g[end] > 1.0f || std::isnan(g[end]))) ++end;
        }
        // The reads themselves, the ends of the sample taken exactly.
        std::array<float, kBlockFrames> v;
        v.fill(0.0f);
        const float first = s[0];
        const float final = s[last];
        for (std::size_t i = from; i < end; ++i) {
            const float p = g[i];
            const float between = weight_hi[i] * s[static_cast<std::size_t>(hi[i])] +
                                  weight_lo[i] * s[static_cast<std::size_t>(lo[i])];
            v[i] = select_float(p == 0.0f, first, select_float(p == 1.0f, final, between));
        }
        // A progress below 0 (a voice before its start) adds nothing.
        // (Frame numbers as int32, the width of the samples, so that the
        // loop vectorises.)
        const auto first_frame = static_cast<std::int32_t>(from);
        const auto end_frame = static_cast<std::int32_t>(end);
        const auto mix = [&](SampleBlock& out) {
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(kBlockFrames); ++i) {
                const bool plays = (i >= first_frame) & (i < end_frame) & (g[i] >= 0.0f);
                out[i] = select_float(plays, out[i] + v[i], out[i]);
            }
        };
        mix(left);
        if (right != nullptr) mix(*right);
        return end;
    }
};

}  // namespace synthesis
