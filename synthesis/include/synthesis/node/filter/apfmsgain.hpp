#pragma once

#include <cstdint>
#include <span>

#include "ring/ring_buffer.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// All-pass with a delay of L samples and a gain: y = l * gain + (m - gain * x),
// where m and l are the input and the output of L samples ago, kept in two
// rings of length L. One input: the signal at input position 0. Two inputs:
// the delay in milliseconds is read per frame from the sidechain at position 1
// and taken between two taps of the rings; the ring length stays. Writes
// output channel 0.
class apfmsgain final : public SynthNode {
public:
    // Rings of one sample, gain 0.5, 44100 Hz.
    static apfmsgain create();

    // The node with both rings replaced by zeroed rings of (ms / 1000) * sample
    // rate samples, or three seconds of samples when ms is exactly 0. A delay
    // below one sample (or negative) keeps one sample; a delay too long to
    // allocate leaves the rings as they were.
    static apfmsgain with_delay_ms(apfmsgain node, float ms);

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    ring::RingBuffer ring_a;  // input history
    ring::RingBuffer ring_b;  // output history
    InputList input_list;
    std::uint64_t sample_rate;
    float gain;

private:
    void swept_block(const SampleBlock& x, const SampleBlock& ms, SampleBlock& out);

    apfmsgain(ring::RingBuffer a, ring::RingBuffer b, std::uint64_t sample_rate, float gain)
        : ring_a(std::move(a)), ring_b(std::move(b)), sample_rate(sample_rate), gain(gain) {}
};

}  // namespace synthesis
