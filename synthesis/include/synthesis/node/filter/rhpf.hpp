#pragma once

#include <cstdint>
#include <span>

#include "synthesis/node/filter/resonant_coefficients.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

struct ResonantHistory;
struct ResonantLanes;

// Resonant second-order high-pass on channel 0 of a mono signal, written to
// output channel 0. One input: the cutoff is the parameter. Two inputs: the
// signal at input position 0, the cutoff for the whole block from frame 0 of
// the sidechain at position 1 (the parameter stays as it was).
class rhpf final : public SynthNode {
public:
    rhpf(float cutoff, float q, std::uint64_t sample_rate)
        : sample_rate(sample_rate), cutoff(cutoff), q(q) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;
    // Runs side by side with other rhpf nodes in vector lanes
    // (rhpf_lanes.cpp).
    const LaneKernel* lane_kernel(NodeShape shape) const override;

    // The lanes' part of a block (resonant_lanes.hpp): adds this block to
    // `lanes`, filtering into `out`, where it runs at one set of coefficients
    // (false, and nothing added, where it must run alone); then takes the
    // history back after the lanes have run.
    bool add_lane(const NodeInputs& inputs, ResonantLanes& lanes, SampleBlock& out);
    void end_lane_block(const ResonantHistory& history);

    InputList input_list;
    std::uint64_t sample_rate;
    float cutoff;  // Hz
    float q;
    float x1 = 0.0f, x2 = 0.0f;  // the two previous input samples
    float y1 = 0.0f, y2 = 0.0f;  // the two previous output samples

private:
    ResonantCache coefficients{true};
};

}  // namespace synthesis
