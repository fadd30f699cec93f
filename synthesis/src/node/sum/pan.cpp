/*
 * Pans one mono signal across two output channels with equal-power gains sqrt(1 - l) and sqrt(l),
 * taking the position from the stored number when there is a single input, or sample by sample
 * from a second input.
 */
#include "synthesis/node/sum/pan.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace synthesis {
namespace {

// The right-hand share l = (pan + 1) / 2, kept within [0, 1] so that a pan
// beyond the ends gives a full side rather than a NaN gain that would spread
// through everything downstream.
inline float right_share(float pan_value) {
    const float l = (pan_value + 1.0f) * 0.5f;
    return std::min(std::max(l, 0.0f), 1.0f);
}

}  // namespace

void pan::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (inputs.empty() || outputs.size() < 2) return;
    if (inputs.size() == 1) {
        const NodeInput& input = inputs.first();
        if (input.blocks.empty()) return;
        const float l = right_share(value);
        // The squared gains sum to 1, so loudness holds across positions; a centred value of 0
        // gives l = 0.5 and both gains about 0.707.
        const float left = std::sqrt(1.0f - l);
        const float right = std::sqrt(l);
        const SampleBlock& signal = input.blocks[0];
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            outputs[0][i] = signal[i] * left;
            outputs[1][i] = signal[i] * right;
        }
        return;
    }
    // With two or more inputs, list positions 0 and 1 pick the signal and the position.
    const NodeInput* signal = input_at(inputs, input_list, 0);
    const NodeInput* position = input_at(inputs, input_list, 1);
    if (signal == nullptr || position == nullptr || signal->blocks.empty() ||
        position->blocks.empty()) {
        return;
    }
    const SampleBlock& x = signal->blocks[0];
    const SampleBlock& p = position->blocks[0];
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        const float l = right_share(p[i]);
        outputs[0][i] = std::sqrt(1.0f - l) * x[i];
        outputs[1][i] = std::sqrt(l) * x[i];
    }
}

void pan::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        // Clamping here keeps the stored pan in [-1, 1] even before right_share clamps again.
        if (number->position == 0) value = std::clamp(number->value, -1.0f, 1.0f);
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
