#pragma once

#include <span>

#include "synthesis/synth_node.hpp"

namespace synthesis {

struct OnePoleLanes;

// One-pole low-pass, y = y * b + x * a, on channel 0 of its input, written to
// output channel 0. One input: the coefficients come from the rate
// parameter. Two inputs: the signal at input position 0 and a rate signal at
// position 1, read per frame; the rate of the last frame stays in force.
class onepole final : public SynthNode {
public:
    explicit onepole(float rate) { set_rate(rate); }

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;
    // With one input, it runs side by side with other onepole nodes in vector
    // lanes (onepole_lanes.cpp).
    const LaneKernel* lane_kernel(NodeShape shape) const override;

    // The lanes' part of a block (filter_lanes.hpp): adds this block to
    // `lanes`, filtering into `out`, where the lanes can filter it (false, and
    // nothing added, otherwise); then takes the last output back.
    bool add_lane(const NodeInputs& inputs, OnePoleLanes& lanes, SampleBlock& out);
    void end_lane_block(float last);

    // b = expf(rate * -2 pi), a = 1 - b.
    void set_rate(float rate);

    InputList input_list;
    float a = 0.0f;
    float b = 1.0f;
    float y = 0.0f;  // the previous output
};

}  // namespace synthesis
