#pragma once

#include <cmath>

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

// The shapes, from a phase p in [0, 1].
inline float sine_shape(float p) { return std::sin((p + p) * 3.1415927f); }
inline float saw_shape(float p) { return p + p - 1.0f; }
inline float square_shape(float p) { return p <= 0.5f ? 1.0f : -1.0f; }
inline float triangle_shape(float p) { return (std::fabs(p + p - 1.0f) - 0.5f) * 2.0f; }

}  // namespace synthesis
