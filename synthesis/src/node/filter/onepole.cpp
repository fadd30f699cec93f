/*
 * Filters a block by the one-pole recursion y = y * b + x * a, either at the a and b that set_rate
 * keeps or, with a second input, at a coefficient recomputed each frame from the rate sidechain; y
 * carries the last output from one block to the next.
 */
#include "synthesis/node/filter/onepole.hpp"

#include <cmath>
#include <variant>

namespace synthesis {

void onepole::set_rate(float rate) {
    // Since a + b = 1, a steady input settles at its own value. Rate 0 gives b = 1 and a = 0, so
    // the output holds y. Rate 0.1 gives b = exp(-0.628) ≈ 0.534 and a ≈ 0.466.
    b = std::exp(rate * -6.2831855f);
    a = 1.0f - b;
}

void onepole::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (outputs.empty()) return;
    SampleBlock& out = outputs[0];
    float state = y;
    if (inputs.size() == 1) {
        const NodeInput& signal = inputs.first();
        // A missing channel returns before anything is written, leaving both out and y unchanged.
        if (signal.blocks.empty()) return;
        const SampleBlock& x = signal.blocks[0];
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            state = state * b + x[i] * a;
            out[i] = state;
        }
    } else if (inputs.size() == 2) {
        const NodeInput* signal = input_at(inputs, input_list, 0);
        const NodeInput* rate = input_at(inputs, input_list, 1);
        if (signal == nullptr || rate == nullptr || signal->blocks.empty() ||
            rate->blocks.empty()) {
            return;
        }
        const SampleBlock& x = signal->blocks[0];
        const SampleBlock& r = rate->blocks[0];
        float k = b;
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            k = std::exp(r[i] * -6.2831855f);
            state = state * k + (1.0f - k) * x[i];
            out[i] = state;
        }
        // The last frame's coefficient is kept, so a later block with one input goes on at that
        // rate.
        b = k;
        a = 1.0f - k;
    } else {
        // Other input counts leave the output block and y untouched.
        return;
    }
    y = state;
}

void onepole::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        // Only position 0, the rate, is taken; other positions are dropped.
        if (number->position == 0) set_rate(number->value);
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
