#pragma once

#include <span>
#include <utility>

#include "synthesis/node/compound/compound_node.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// Hi-hat: high-passed noise (15 kHz) under an amplitude envelope (attack 3 ms,
// decay d).
// The trigger (channel 0 of the one input) restarts the envelopes and scales
// them by its value. NodeMessage::ParamNumber at position 0 sets the decay.
class hh final : public SynthNode {
public:
    static hh create(float decay);

    explicit hh(CompoundNode compound) : compound(std::move(compound)) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override {
        compound_process_block(compound, inputs, outputs);
    }
    void receive_message(NodeMessage message) override;

    CompoundNode compound;
};

}  // namespace synthesis
