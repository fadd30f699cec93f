#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ring/ring_buffer.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// Delay by a time in milliseconds, one ring per channel (the delay of a ring
// is its length). One input: each channel the input, the output and the rings
// share goes through its ring. Two inputs: the signal at input position 0 and
// a delay time in milliseconds at position 1, read per frame and taken
// between two taps of the rings; the ring length stays. A delay of 0 removes
// the rings: the input's channel 0 then passes through.
class delayms final : public SynthNode {
public:
    explicit delayms(std::uint64_t sample_rate) : sample_rate(sample_rate) {}

    // `node` (its sample rate and input list) with `channels` zeroed rings of
    // (ms / 1000) * sample rate samples, at least 1.
    static delayms create(delayms node, std::size_t channels, float ms);

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    // Empty when d is 0 (pass-through) and when rings of d samples could not
    // be allocated (d beyond what memory holds): such a delay never lets
    // anything through, so the output is silent.
    std::vector<ring::RingBuffer> rings;
    InputList input_list;
    std::uint64_t sample_rate;
    std::uint64_t d = 0;  // delay in samples
    // How many rings a new delay makes: the channel count the node was built
    // with, kept while a delay of 0 has the rings removed.
    std::size_t ring_count = 0;

private:
    // `ring_count` zeroed rings of d samples, or none when they cannot be had.
    void make_rings();

    void pass_through(const NodeInput* input, std::span<SampleBlock> outputs) const;
    void delay_one_input(const NodeInput* input, std::span<SampleBlock> outputs);
    void delay_by_sidechain(const NodeInput& signal, const SampleBlock& ms,
                            std::span<SampleBlock> outputs);
};

}  // namespace synthesis
