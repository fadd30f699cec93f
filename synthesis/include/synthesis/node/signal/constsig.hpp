#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "synthesis/synth_node.hpp"

namespace synthesis {

// A constant, or a stepwise value following a pattern of (value, time) events
// locked to the tempo: a sample-and-hold of the last event passed, repeating
// every `span` bars. Writes output channel 0; inputs are not read.
class constsig final : public SynthNode {
public:
    constsig(float value, std::uint64_t sample_rate) : sample_rate(sample_rate), value(value) {}

    // The node with its events replaced by `events`.
    static constsig with_pattern(constsig node, std::vector<NumberEvent> events);

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    std::vector<NumberEvent> events;
    InputList input_list;  // kept for the connection messages, never read
    std::uint64_t sample_rate;
    std::uint64_t clock = 0;  // samples since the node was built
    float value;              // the held output
    float span = 1.0f;        // bars per pattern period
    float bpm = 120.0f;
};

}  // namespace synthesis
