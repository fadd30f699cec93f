#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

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

// The coefficients a section last made, with the cutoff, q and sample rate
// they were made from. Making them costs a sine, a cosine and three
// divisions, far more than filtering a sample, while a cutoff changes only
// by a message, a pattern event or a sidechain's new block: a node keeps
// them here and makes new ones only when an argument differs. The arguments
// are compared bit for bit, so a NaN matches itself and 0 differs from -0:
// the kept coefficients are always exactly the ones make() would give now.
class ResonantCache {
public:
    explicit ResonantCache(bool high_pass) : high_pass_(high_pass) {}

    const ResonantCoefficients& get(float cutoff, float q, std::uint64_t sample_rate) {
        const std::uint32_t cutoff_bits = std::bit_cast<std::uint32_t>(cutoff);
        const std::uint32_t q_bits = std::bit_cast<std::uint32_t>(q);
        if (!made_ || cutoff_bits != cutoff_bits_ || q_bits != q_bits_ ||
            sample_rate != sample_rate_) {
            coefficients_ = ResonantCoefficients::make(cutoff, q, sample_rate, high_pass_);
            cutoff_bits_ = cutoff_bits;
            q_bits_ = q_bits;
            sample_rate_ = sample_rate;
            made_ = true;
        }
        return coefficients_;
    }

private:
    ResonantCoefficients coefficients_{};
    std::uint64_t sample_rate_ = 0;
    std::uint32_t cutoff_bits_ = 0;
    std::uint32_t q_bits_ = 0;
    bool made_ = false;
    bool high_pass_;
};

}  // namespace synthesis
