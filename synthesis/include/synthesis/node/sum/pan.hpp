#pragma once

#include <span>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// Equal-power panner of a mono signal into two channels: with l = (pan + 1) / 2
// the left gain is sqrt(1 - l), the right sqrt(l). One input: pan from the
// parameter; two or more: the signal at input position 0 and the pan signal
// at position 1, per frame. Pan values outside [-1, 1] act as the nearest end.
class pan final : public SynthNode {
public:
    explicit pan(float value) : value(value) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    InputList input_list;
    float value;  // the pan parameter; a received value is clamped to [-1, 1]
};

}  // namespace synthesis
