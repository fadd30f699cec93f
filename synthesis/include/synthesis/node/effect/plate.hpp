#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "synthesis/context.hpp"
#include "synthesis/node/compound/compound_node.hpp"
#include "synthesis/node_slot.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// Stereo plate reverb on a mono input: a band limiter, a 50 ms pre-delay and
// four diffusers feed a figure-eight tank (delays, all-passes, two damping
// filters and two feedback gains of 0.3, two of its all-passes swept by a
// 0.1 Hz sine); the left and the right output each take their own set of taps
// on the tank, mixed with the dry input as (1 - m) * dry + m * wet.
// NodeMessage::ParamNumber at position 0 sets the mix m.
class plate final : public SynthNode {
public:
    // The network's 49 nodes; inner node k of the network has index k.
    static plate create(float mix);

    // Adds the slots to the inner graph in list order; returns their indices
    // in the same order.
    static std::vector<std::uint32_t> add_inner_nodes(std::vector<NodeSlot> slots,
                                                      SynthContext& context);

    explicit plate(CompoundNode compound) : compound(std::move(compound)) {}

    // Feeds channel 0 of the input at position 0 of the input list (or of the
    // one input when position 0 names none) through the network. With no
    // usable input the network runs on silence, so a tail rings out and an
    // unfed plate is silent.
    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    CompoundNode compound;
};

}  // namespace synthesis
