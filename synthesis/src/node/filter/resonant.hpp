#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "synthesis/sample_block.hpp"

namespace synthesis {

// Coefficients of the second-order resonant sections (rlpf, rhpf) from a
// cutoff in Hz, a resonance q and the sample rate, all in f32.
struct ResonantCoefficients {
    float a0, a1, a2;
    float gamma, beta;

    static ResonantCoefficients make(float cutoff, float q, std::uint64_t sample_rate,
                                     bool high_pass) {
        const float theta = cutoff * 6.2831855f / static_cast<float>(sample_rate);
        const float s = std::sin(theta);
        const float c = std::cos(theta);
        const float d = 1.0f / q;
        const float h = d * s * 0.5f;
        const float beta = ((1.0f - h) * 0.5f) / (h + 1.0f);
        const float gamma = (0.5f + beta) * c;
        if (high_pass) {
            const float alpha = (0.5f + beta) + gamma;
            return {alpha / 2.0f, -alpha, alpha / 2.0f, gamma, beta};
        }
        const float alpha = (0.5f + beta) - gamma;
        return {alpha / 2.0f, alpha, alpha / 2.0f, gamma, beta};
    }
};

// The history of a section (the two previous inputs and outputs), copied out of
// the node's fields for a block so it stays in registers, then stored back.
struct ResonantHistory {
    float x1, x2, y1, y2;

    float step(const ResonantCoefficients& k, float x) {
        const float y = k.a0 * x + k.a1 * x1 + k.a2 * x2 + 2.0f * k.gamma * y1 - 2.0f * k.beta * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void run(const ResonantCoefficients& k, const SampleBlock& in, SampleBlock& out) {
        for (std::size_t i = 0; i < kBlockFrames; ++i) out[i] = step(k, in[i]);
    }

    void store(float& x1_out, float& x2_out, float& y1_out, float& y2_out) const {
        x1_out = x1;
        x2_out = x2;
        y1_out = y1;
        y2_out = y2;
    }
};

}  // namespace synthesis
