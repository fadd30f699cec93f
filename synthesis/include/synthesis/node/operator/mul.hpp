#pragma once

#include <span>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// Product of a signal and an operand, sample by sample. One input: the single
// input * the operand parameter. Two inputs: input position 0 * input
// position 1 (the parameter is then unused); a mono input feeds both output
// channels. Other input counts leave the outputs as they were.
class mul final : public SynthNode {
public:
    explicit mul(float operand) : operand(operand) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;
    const LaneKernel* lane_kernel(NodeShape shape) const override;  // operator_lanes.cpp

    InputList input_list;
    float operand;
};

}  // namespace synthesis
