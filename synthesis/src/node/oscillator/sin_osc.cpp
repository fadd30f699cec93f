/*
 * The sine oscillator alone: its phase advances at the frequency parameter, or per sample from one
 * modulating input, then becomes sines through the kernel chosen at startup, and channel 0 is
 * copied to every other channel.
 */
#include "synthesis/node/oscillator/sin_osc.hpp"

#include <variant>

#include "node/oscillator/phase.hpp"
#include "synthesis/node/oscillator/sine_block.hpp"

namespace synthesis {

void sin_osc::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (inputs.size() > 1 || outputs.empty()) return;
    const float rate = static_cast<float>(sample_rate);
    SampleBlock& first = outputs[0];
    if (inputs.empty()) {
        phase = sine_block(first, phase, frequency / rate);
    } else {
        // The phases go into channel 0 first, then become their sines in one
        // vector pass.
        const NodeInput* modulator = modulating_input(inputs, input_list);
        if (modulator == nullptr || modulator->blocks.empty()) return;
        const SampleBlock& hz = modulator->blocks[0];
        float p = phase;
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            first[i] = p;
            // Each sample is this frame's frequency: unlike the held oscillators, a zero sample
            // stops the phase instead of keeping the last frequency.
            p = advance_phase(p, hz[i] / rate);
        }
        phase = p;
        sine_of_phases(first);
    }
    // Channels after the first are copies, so a stereo sine computes its samples once.
    for (std::size_t c = 1; c < outputs.size(); ++c) outputs[c] = first;
}

void sin_osc::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position == 0) frequency = number->value;
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
