#pragma once

#include <cstdint>
#include <span>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// Percussive attack-decay envelope. Every positive sample of the trigger (the
// input at position 0, channel 0) restarts it, scaled by that sample: a linear
// rise over `attack` seconds to the level, then a linear fall to 0 over
// `decay` seconds. A new node plays one envelope of height 1.0 without a
// trigger. Writes output channel 0; needs exactly one input.
class envperc final : public SynthNode {
public:
    envperc(float attack, float decay, std::uint64_t sample_rate)
        : sample_rate(sample_rate), attack(attack), decay(decay) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    InputList input_list;
    std::uint64_t count = 0;  // samples since the last trigger
    std::uint64_t sample_rate;
    float attack;        // seconds
    float decay;         // seconds
    float level = 1.0f;  // the last trigger value

private:
    // Fills `out` and returns true when one case of the frame rule holds for
    // every frame of a block without a trigger (a, d, m: the attack, decay
    // and total sample counts).
    bool steady_block(std::uint64_t a, std::uint64_t d, std::uint64_t m, float a_f, float d_f,
                      SampleBlock& out) const;
};

}  // namespace synthesis
