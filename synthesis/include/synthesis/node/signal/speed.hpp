#pragma once

#include <span>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// A control value for the sequencers: frame 0 of every block holds the value,
// frames 1 to 127 are 0. Writes output channel 0; inputs are not read.
class speed final : public SynthNode {
public:
    explicit speed(float value) : value(value) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    InputList input_list;
    float value;
};

}  // namespace synthesis
