#pragma once

#include <cstdint>
#include <span>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// Impulse train: 1.0 on every frame whose clock is a multiple of the period,
// 0.0 elsewhere, on output channel 0. Frequency 0 gives one impulse at clock 0
// and none after; a period of 0 (frequency above the sample rate, negative or
// NaN) gives no impulses. Inputs are not read.
class imp final : public SynthNode {
public:
    imp(float frequency, std::uint64_t sample_rate)
        : clock(0),
          period(period_from_frequency(frequency, sample_rate)),
          sample_rate(sample_rate) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    // sample_rate / frequency in f32, truncated and saturated to u64.
    static std::uint64_t period_from_frequency(float frequency, std::uint64_t sample_rate);

    InputList input_list;
    std::uint64_t clock;   // samples since the node was built
    std::uint64_t period;  // samples between impulses
    std::uint64_t sample_rate;
};

}  // namespace synthesis
