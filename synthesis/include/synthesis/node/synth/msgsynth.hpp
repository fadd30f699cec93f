#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "synthesis/node/synth/synth_voice.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// A polyphonic sawtooth synth driven by messages: each text such as
// "1.5 => 60" (seconds, MIDI note) at parameter position 3 adds one event,
// which fires once, when the clock reaches its time. No input; one output
// channel.
class msgsynth final : public SynthNode {
public:
    static msgsynth create();

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    // Adds the event of one "time => note" text; a malformed text adds none.
    void add_event_text(std::string_view text);

    SynthVoices voices;                                   // the voices and their parallel phases
    std::vector<std::pair<std::uint64_t, float>> events;  // (time in samples, note), arrival order
    InputList input_list;                                 // not read while rendering
    ReferenceMap references;                              // not read while rendering
    std::uint64_t sample_rate = 44100;
    std::uint64_t clock = 0;
    float attack = 0.001f;  // seconds
    float decay = 0.1f;     // seconds
};

}  // namespace synthesis
