#pragma once

#include <cstdint>
#include <span>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// Gated attack-decay-sustain-release envelope. A rising edge of the gate (the
// input at position 0, channel 0, going from exactly 0 to above 0) ramps from
// the current output up to 1.0 over `attack` seconds and down to `sustain`
// over `decay`; a falling edge (from above 0 to exactly 0) ramps from the
// current output down to 0 over `release`. Writes channel 0 and copies it to
// channel 1 when there is one; needs exactly one input.
class adsr final : public SynthNode {
public:
    adsr(float attack, float decay, float sustain, float release, std::uint64_t sample_rate)
        : sample_rate(sample_rate),
          attack(attack),
          decay(decay),
          sustain(sustain),
          release(release) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    enum Phase : std::uint8_t { kIdle = 0, kGateOn = 1, kRelease = 2 };

    InputList input_list;
    std::uint64_t count = 0;  // samples since the current phase began
    std::uint64_t sample_rate;
    float attack;   // seconds
    float decay;    // seconds
    float sustain;  // level
    float release;  // seconds
    float previous_input = 0.0f;
    float last_output = 0.0f;
    float start_level = 0.0f;  // the output when the current phase began
    std::uint8_t phase = kIdle;
};

}  // namespace synthesis
