#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "synthesis/node/signal/hash_noise.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// Picks one of its choices at random for every block (one draw of its
// deterministic noise source per block) and holds it for the block's 128
// frames. With no choices it outputs silence, still drawing once per block so
// that a list arriving later picks up the same sequence. Writes output
// channel 0 only.
class choose final : public SynthNode {
public:
    static choose create(std::vector<float> choices, std::uint64_t seed);

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    std::vector<float> choices;
    InputList input_list;
    HashNoise source;
};

// The choice a draw x in (-1, 1] picks among `count`: x maps linearly onto
// [0, count], truncated; x = 1.0 would give count itself and wraps to 0.
std::uint64_t choice_index(std::uint64_t count, double x);

}  // namespace synthesis
