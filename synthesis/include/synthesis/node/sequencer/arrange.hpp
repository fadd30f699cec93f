#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "language/score_model.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// Plays its inputs one after another, each for a number of bars, then starts
// over. `entries` are read in pairs (a reference, then a number of bars); the
// k-th pair plays the k-th entry of the input list (the reference names are
// not consulted while playing). A pair whose input is not connected plays
// silence for its bars. Writes output channel 0 only.
class arrange final : public SynthNode {
public:
    arrange(std::vector<language::NodeParam> entries, std::uint64_t sample_rate, float bpm)
        : entries(std::move(entries)), sample_rate(sample_rate), bpm(bpm) {}

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    std::vector<language::NodeParam> entries;
    InputList input_list;
    std::uint64_t sample_rate;
    std::uint64_t position = 0;  // samples
    float bpm;
};

}  // namespace synthesis
