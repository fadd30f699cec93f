#pragma once

#include <cstdint>
#include <span>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// Saw oscillator: 2 phase - 1. With one input, each non-zero input sample sets
// the held frequency in Hz. Writes output channel 0 only. Oscillators without
// an input run side by side in vector lanes (saw_osc_lanes.cpp).
class saw_osc final : public SynthNode {
public:
    saw_osc(float frequency, std::uint64_t sample_rate)
        : sample_rate(sample_rate), frequency(frequency) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;
    const LaneKernel* lane_kernel(NodeShape shape) const override;

    InputList input_list;
    std::uint64_t sample_rate;
    float frequency;  // Hz, used while the node has no input
    float phase = 0.0f;
    // The last non-zero input sample, kept across blocks: an input that falls to
    // 0 keeps the last frequency sounding; 0 (the initial value) holds the phase.
    float held_frequency = 0.0f;
};

}  // namespace synthesis
