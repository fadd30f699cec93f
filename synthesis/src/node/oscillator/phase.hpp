#pragma once

#include <cmath>
#include <cstddef>

#include "synthesis/sample_block.hpp"

namespace synthesis {

// Brings a phase that left [0, 1] back into it: a negative frequency, an
// increment above one cycle per frame, or a NaN or infinite modulating sample
// would otherwise drive the phase (and the saw and triangle outputs) without
// bound, or leave it NaN for good.
inline float recover_phase(float phase) {
    if (!std::isfinite(phase)) return 0.0f;
    const float wrapped = phase - std::floor(phase);
    return wrapped <= 1.0f ? wrapped : 0.0f;
}

// The phase after one frame: one subtraction when it passes 1.0 (a phase of
// exactly 1.0 stays), the rare out-of-range cases wrapped by recover_phase.
inline float advance_phase(float phase, float increment) {
    phase += increment;
    if (phase > 1.0f) phase -= 1.0f;
    if (phase >= 0.0f && phase <= 1.0f) return phase;
    return recover_phase(phase);
}

// Whether a block at a constant increment can step its phase with
// advance_in_range: with the phase in [0, 1] and the increment in [0, 1] (every
// frequency from 0 Hz to the sample rate) the sum lies in [0, 2], and taking 1
// from a value in (1, 2] is exact and lands in (0, 1], so advance_phase's range
// check always passes and the phase stays in [0, 1] for the whole block.
inline bool phase_stays_in_range(float phase, float increment) {
    return phase >= 0.0f && phase <= 1.0f && increment >= 0.0f && increment <= 1.0f;
}

// advance_phase without its range check, for blocks where phase_stays_in_range
// holds: the same two operations, so the same phases, with two fewer branches a
// frame on the block's serial chain of additions.
inline float advance_in_range(float phase, float increment) {
    phase += increment;
    if (phase > 1.0f) [[unlikely]]
        phase -= 1.0f;
    return phase;
}

// Runs the phase through one block at a constant increment: frame(i, p) gets
// the phase of frame i (before its advance), and the phase after the block is
// returned. Every step is advance_phase(p, increment).
template <class Frame>
inline float run_phase(float phase, float increment, Frame frame) {
    if (phase_stays_in_range(phase, increment)) {
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            frame(i, phase);
            phase = advance_in_range(phase, increment);
        }
        return phase;
    }
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        frame(i, phase);
        phase = advance_phase(phase, increment);
    }
    return phase;
}

// The shapes, from a phase p in [0, 1].
inline float saw_shape(float p) { return p + p - 1.0f; }
inline float square_shape(float p) { return p <= 0.5f ? 1.0f : -1.0f; }
inline float triangle_shape(float p) { return (std::fabs(p + p - 1.0f) - 0.5f) * 2.0f; }

}  // namespace synthesis
