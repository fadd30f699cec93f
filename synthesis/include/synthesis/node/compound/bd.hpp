#pragma once

#include <span>
#include <utility>

#include "synthesis/node/compound/compound_node.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// Kick drum: a sine swept from 110 Hz down to 60 Hz by a pitch envelope, under an
// amplitude envelope (attack 3 ms, decay d).
// The trigger (channel 0 of the one input) restarts the envelopes and scales
// them by its value. NodeMessage::ParamNumber at position 0 sets the decay.
class bd final : public SynthNode {
public:
    static bd create(float decay);

    explicit bd(CompoundNode compound) : compound(std::move(compound)) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override {
        compound_process_block(compound, inputs, outputs);
    }
    void receive_message(NodeMessage message) override;

    CompoundNode compound;
};

}  // namespace synthesis
