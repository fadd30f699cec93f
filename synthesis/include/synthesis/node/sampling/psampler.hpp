#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "synthesis/sample_entry.hpp"
#include "synthesis/synth_node.hpp"

namespace synthesis {

// One playing instance of a pattern sampler.
struct PatternSamplerVoice {
    std::string_view sample_name;  // its key in psampler.samples
    std::uint64_t start;           // psampler clock at the voice's first frame
    float duration;                // length in output frames
    // The entry under sample_name, looked up once when the voice starts. Both
    // views stay valid: the map is replaced only together with dropping every
    // voice.
    const SampleEntry* entry;
};

// A self-timed drum machine: a cyclic pattern of (sample name, time in bars)
// events; whenever the clock reaches an event's time within the cycle the
// named sample starts, at its own speed. No input; two output channels.
class psampler final : public SynthNode {
public:
    psampler(std::vector<SampleEvent> events, SampleMap samples, float span, float bar_seconds,
             std::uint64_t sample_rate);
    // Voices and event targets point into `samples`: moving keeps them valid
    // (the map's elements stay where they are), copying would not.
    psampler(psampler&&) = default;
    psampler& operator=(psampler&&) = default;
    psampler(const psampler&) = delete;
    psampler& operator=(const psampler&) = delete;

    void process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) override;
    void receive_message(NodeMessage message) override;

    std::vector<PatternSamplerVoice> voices;  // oldest first
    std::vector<SampleEvent> events;          // pattern order
    InputList input_list;                     // not read while rendering
    SampleMap samples;                        // exactly the samples the events name
    std::uint64_t clock = 0;
    std::uint64_t sample_rate;
    float span;         // cycle length in bars
    float bar_seconds;  // 60 / bpm * 4, fixed when built

private:
    // Per event, in pattern order: its frame within the cycle and its entry
    // (null when the map lacks the name: such an event starts nothing).
    struct EventTarget {
        std::uint64_t frame;
        std::string_view name;
        const SampleEntry* entry;
    };
    void prepare_events();
    std::vector<EventTarget> targets_;
};

}  // namespace synthesis
