#pragma once

#include <span>
#include <utility>

#include "synthesis/node/compound/compound_node.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// Pitched saw voice: the trigger value is a pitch ratio (1.0 is 261.63 Hz; the
// oscillator holds the last non-zero pitch between triggers) and also restarts
// and scales the envelope (attack a, decay d; inner tag "env_amp").
// NodeMessage::ParamNumber at position 0 sets the attack, at 1 the decay.
class sawsynth final : public SynthNode {
public:
    static sawsynth create(float attack, float decay);

    explicit sawsynth(CompoundNode compound) : compound(std::move(compound)) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override {
        compound_process_block(compound, inputs, outputs);
    }
    void receive_message(NodeMessage message) override;

    CompoundNode compound;
};

}  // namespace synthesis
