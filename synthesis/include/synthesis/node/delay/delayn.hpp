#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ring/ring_buffer.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// Delay by a whole number of samples n on channel 0 of the single input; a
// mono input into two output channels goes to both. n = 0 passes the input
// through undelayed. Needs exactly one input.
class delayn final : public SynthNode {
public:
    // A zeroed ring of max(n, 1) samples; n itself is kept (0 passes through).
    static delayn create(std::uint64_t n);

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    // Empty only when a ring of n samples could not be allocated (n beyond
    // what memory holds): such a delay never lets anything through, so the
    // delayed channels are silent.
    std::optional<ring::RingBuffer> ring;
    InputList input_list;
    std::uint64_t n;  // delay in samples

private:
    delayn(std::optional<ring::RingBuffer> ring, std::uint64_t n) : ring(std::move(ring)), n(n) {}
};

}  // namespace synthesis
