#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "synthesis/node/filter/resonant_coefficients.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

struct ResonantHistory;
struct ResonantLanes;

// Resonant second-order low-pass on channel 0 of a mono signal, written to
// output channel 0. One input: the cutoff is the parameter, or follows a
// tempo-locked pattern of (cutoff, time) events, looked at every frame so a
// change lands on its exact sample. Two inputs: the signal at input position
// 0, the cutoff for the whole block from frame 0 of the sidechain at position 1.
// The coefficients are made again only when the cutoff or q they come from
// changes.
class rlpf final : public SynthNode {
public:
    rlpf(float cutoff, float q, std::uint64_t sample_rate, float span, float bpm)
        : sample_rate(sample_rate), span(span), bpm(bpm), cutoff(cutoff), q(q) {}

    // The node with its cutoff events replaced by `events`.
    static rlpf with_pattern(rlpf node, std::vector<NumberEvent> events);

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;
    // Blocks at one set of coefficients (no cutoff events) run side by side
    // with other rlpf nodes in vector lanes (rlpf_lanes.cpp).
    const LaneKernel* lane_kernel(NodeShape shape) const override;

    // The lanes' part of a block (resonant_lanes.hpp): adds this block to
    // `lanes`, filtering into `out`, where it runs at one set of coefficients
    // (false, and nothing added, where it must run alone); then takes the
    // history back after the lanes have run.
    bool add_lane(const NodeInputs& inputs, ResonantLanes& lanes, SampleBlock& out);
    void end_lane_block(const ResonantHistory& history);

    std::vector<NumberEvent> events;
    InputList input_list;
    std::uint64_t sample_rate;
    std::uint64_t clock = 0;  // samples since the node was built
    float span;               // bars per pattern period
    float bpm;
    float cutoff;  // Hz
    float q;
    float x1 = 0.0f, x2 = 0.0f;  // the two previous input samples
    float y1 = 0.0f, y2 = 0.0f;  // the two previous output samples

private:
    ResonantCache coefficients{false};
};

}  // namespace synthesis
