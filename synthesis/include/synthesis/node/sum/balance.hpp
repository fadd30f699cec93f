#pragma once

#include <span>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// Joins two mono signals into one stereo signal: output channel 0 is channel 0
// of the input at position 0, channel 1 that of the input at position 1. Any
// input count other than two leaves the outputs as they are.
class balance final : public SynthNode {
public:
    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    InputList input_list;
};

}  // namespace synthesis
