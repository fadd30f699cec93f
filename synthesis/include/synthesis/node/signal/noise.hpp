#pragma once

#include <cstdint>
#include <span>

#include "synthesis/node/signal/hash_noise.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// Deterministic white noise from a HashNoise source seeded with the node's
// seed. Every output channel gets its own run of values, channel 0's first.
// Inputs are not read.
class noise final : public SynthNode {
public:
    static noise create(std::uint64_t seed) { return noise(seed); }

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    InputList input_list;
    HashNoise source;

private:
    explicit noise(std::uint64_t seed) : source{seed} {}
};

}  // namespace synthesis
