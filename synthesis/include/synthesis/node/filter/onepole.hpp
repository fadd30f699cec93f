#pragma once

#include <span>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// One-pole low-pass, y = y * b + x * a, on channel 0 of its input, written to
// output channel 0. One input: the coefficients come from the rate
// parameter. Two inputs: the signal at input position 0 and a rate signal at
// position 1, read per frame; the rate of the last frame stays in force.
class onepole final : public SynthNode {
public:
    explicit onepole(float rate) { set_rate(rate); }

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    // b = expf(rate * -2 pi), a = 1 - b.
    void set_rate(float rate);

    InputList input_list;
    float a = 0.0f;
    float b = 1.0f;
    float y = 0.0f;  // the previous output
};

}  // namespace synthesis
