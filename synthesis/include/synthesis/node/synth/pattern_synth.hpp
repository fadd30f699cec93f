#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "synthesis/node/synth/synth_voice.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// A polyphonic sawtooth synth playing a one-bar pattern of (time in bars,
// MIDI note) events, repeated every bar counted from when the node was built.
// New event text (parameter position 0, such as "0 60, 0.5 67") replaces the
// pattern; notes already sounding play out. No input (with one connected it
// holds its output and its clock); one output channel.
class pattern_synth final : public SynthNode {
public:
    static pattern_synth create(std::vector<std::pair<float, float>> events);

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    // Replaces the events with those of a pattern text (see parse_pattern_events).
    void set_event_text(std::string_view text);

    SynthVoices voices;
    std::vector<std::pair<float, float>> events;  // (time in bars, note)
    InputList input_list;
    ReferenceMap references;  // not read while rendering
    std::uint64_t sample_rate = 44100;
    std::uint64_t clock = 0;
    float attack = 0.001f;     // seconds
    float decay = 0.1f;        // seconds
    float span = 1.0f;         // cycle length in bars
    float bar_seconds = 2.0f;  // 120 beats per minute; the node follows no tempo change

private:
    void reserve_voices();
};

}  // namespace synthesis
