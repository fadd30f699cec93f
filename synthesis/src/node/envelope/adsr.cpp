/*
 * Shapes a linear attack-decay-sustain-release envelope from a gate, sample by sample, with
 * segment lengths in samples recomputed each block as seconds times the sample rate. A gate rising
 * from exactly 0 to above 0 restarts the attack from the current output level. Falling from above
 * 0 to exactly 0 starts the release from that level. count holds frames since the last edge and
 * carries across blocks.
 */
#include "synthesis/node/envelope/adsr.hpp"

#include <variant>

#include "node/envelope/segment_length.hpp"
#include "synthesis/convert.hpp"

namespace synthesis {

void adsr::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    // Anything but exactly one input, or no output, leaves the block unwritten.
    if (inputs.size() != 1 || outputs.empty()) return;
    const NodeInput* gate = input_at(inputs, input_list, 0);
    if (gate == nullptr || gate->blocks.empty()) return;
    const SampleBlock& x = gate->blocks[0];
    SampleBlock& out = outputs[0];

    const float sr = static_cast<float>(sample_rate);
    const std::uint64_t a = saturating_u64(attack * sr);
    const std::uint64_t d = saturating_u64(decay * sr);
    const std::uint64_t r = saturating_u64(sr * release);
    const std::uint64_t attack_end = a;
    const std::uint64_t decay_end = saturating_add(a, d);
    const float a_f = static_cast<float>(a);
    const float d_f = static_cast<float>(d);
    const float r_f = static_cast<float>(r);

    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        const float in = x[i];
        if (in > 0.0f && previous_input == 0.0f) {
            phase = kGateOn;
            start_level = last_output;
            count = 0;
        } else if (in == 0.0f && previous_input > 0.0f) {
            phase = kRelease;
            start_level = last_output;
            count = 0;
        }

        float y = 0.0f;
        if (phase == kGateOn) {
            // With a=2, d=4, sustain 0.5 and a start level of 0, counts 0 to 2 give 0, 0.5 and 1,
            // counts 3 to 6 fall from 0.875 to 0.5, and 0.5 then holds; with a zero attack, the
            // gate's first frame outputs 0.
            if (count <= attack_end) {
                y = a > 0 ? start_level + (1.0f - start_level) * (static_cast<float>(count) / a_f)
                          : 0.0f;
            } else if (d > 0 && count <= decay_end) {
                y = (static_cast<float>(decay_end - count) / d_f) * (1.0f - sustain) + sustain;
            } else {
                y = sustain;
            }
        } else if (phase == kRelease) {
            // Falls linearly from the level held at the falling edge and reaches 0 at count r; an
            // r of 0 gives 0 at once.
            y = count < r ? (static_cast<float>(r - count) / r_f) * start_level : 0.0f;
        }

        out[i] = y;
        last_output = y;
        ++count;
        previous_input = in;
    }
    // A second output gets a copy of the first.
    if (outputs.size() >= 2) outputs[1] = out;
}

void adsr::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        switch (number->position) {
            case 0:
                attack = number->value;
                break;
            case 1:
                decay = number->value;
                break;
            case 2:
                sustain = number->value;
                break;
            case 3:
                release = number->value;
                break;
            default:
                break;
        }
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
