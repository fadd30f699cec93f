#pragma once

#include <span>
#include <utility>

#include "synthesis/node/compound/compound_node.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// Snare: a swept sine (60 Hz up to 115 Hz) plus noise at 0.3, under an amplitude
// envelope (attack 1 ms, decay d).
// The trigger (channel 0 of the one input) restarts the envelopes and scales
// them by its value. NodeMessage::ParamNumber at position 0 sets the decay.
class sn final : public SynthNode {
public:
    static sn create(float decay);

    explicit sn(CompoundNode compound) : compound(std::move(compound)) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override {
        compound_process_block(compound, inputs, outputs);
    }
    void receive_message(NodeMessage message) override;

    CompoundNode compound;
};

}  // namespace synthesis
