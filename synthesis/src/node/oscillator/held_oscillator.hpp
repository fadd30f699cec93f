#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "node/oscillator/phase.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// The shared body of saw_osc, squ_osc and tri_osc: with no input the phase runs
// at the frequency parameter; with one input every non-zero sample (NaN
// included) becomes the held frequency, which outlives the block. Writes output
// channel 0 only; two or more inputs leave node and outputs as they were.
template <float (*Shape)(float), class Node>
void held_oscillator_block(Node& node, const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (inputs.size() > 1 || outputs.empty()) return;
    const float rate = static_cast<float>(node.sample_rate);
    SampleBlock& out = outputs[0];
    float p = node.phase;
    if (inputs.empty()) {
        p = run_phase(p, node.frequency / rate,
                      [&out](std::size_t i, float q) { out[i] = Shape(q); });
    } else {
        const NodeInput* modulator = modulating_input(inputs, node.input_list);
        if (modulator == nullptr || modulator->blocks.empty()) return;
        const SampleBlock& hz = modulator->blocks[0];
        float held = node.held_frequency;
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            if (hz[i] != 0.0f) held = hz[i];
            out[i] = Shape(p);
            p = advance_phase(p, held / rate);
        }
        node.held_frequency = held;
    }
    node.phase = p;
}

// Frequency at position 0 and the input-list messages.
template <class Node>
void oscillator_message(Node& node, const NodeMessage& message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position == 0) node.frequency = number->value;
        return;
    }
    apply_input_message(node.input_list, message);
}

}  // namespace synthesis
