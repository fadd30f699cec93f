#pragma once

#include <cstdint>
#include <span>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// Sine oscillator: sinf(2 pi phase). With one input, the input's sample is
// the instantaneous frequency in Hz, zeros included. Writes every output
// channel; two or more inputs leave it as it was. Oscillators without an input
// run side by side in vector lanes (sin_osc_lanes.cpp).
class sin_osc final : public SynthNode {
public:
    sin_osc(float frequency, std::uint64_t sample_rate)
        : sample_rate(sample_rate), frequency(frequency) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;
    const LaneKernel* lane_kernel(NodeShape shape) const override;

    InputList input_list;
    std::uint64_t sample_rate;
    float frequency;  // Hz, used while the node has no input
    float phase = 0.0f;
};

}  // namespace synthesis
