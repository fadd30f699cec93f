/*
 * Pattern sampler that starts sample voices at fixed frames of a repeating cycle and mixes them
 * into one or two output channels. The constructor and each pattern message run prepare_events,
 * which turns every event into a frame within the cycle and a pointer to its sample entry.
 * process_block then walks each frame: it starts voices whose target frame matches the cycle
 * position and reads every voice at its progress through read_sample. A voice is dropped once its
 * progress passes 1.
 */
#include "synthesis/node/sampling/psampler.hpp"

#include <cmath>
#include <utility>
#include <variant>

#include "synthesis/convert.hpp"
#include "synthesis/node/sampling/sample_read.hpp"

namespace synthesis {

psampler::psampler(std::vector<SampleEvent> events, SampleMap samples, float span,
                   float bar_seconds, std::uint64_t sample_rate)
    : events(std::move(events)),
      samples(std::move(samples)),
      sample_rate(sample_rate),
      span(span),
      bar_seconds(bar_seconds) {
    voices.reserve(kMaxSamplerVoices);
    prepare_events();
}

void psampler::prepare_events() {
    const float rate = static_cast<float>(sample_rate);
    // Targets hold a view of the map key and a pointer to the entry, so they are rebuilt whenever
    // `samples` is replaced.
    targets_.clear();
    targets_.reserve(events.size());
    for (const SampleEvent& event : events) {
        const auto found = samples.find(event.name);
        const bool known = found != samples.end();
        // The event time in bars becomes a frame. For example, 0.5 bars at 2 s per bar and 48000
        // Hz gives frame 48000. An unknown name gets a null entry and never starts a voice.
        targets_.push_back(EventTarget{saturating_u64(event.time * bar_seconds * rate),
                                       known ? std::string_view{found->first} : std::string_view{},
                                       known ? &found->second : nullptr});
    }
}

void psampler::process_block(const NodeInputs& /*inputs*/, std::span<SampleBlock> outputs) {
    for (SampleBlock& block : outputs) block.fill(0.0f);
    if (outputs.empty()) return;
    const float rate = static_cast<float>(sample_rate);
    // A cycle shorter than one frame has no place for an event: none starts,
    // and the voices already playing play out.
    const std::uint64_t cycle = saturating_u64(bar_seconds * span * rate);
    SampleBlock& left = outputs[0];
    SampleBlock* right = outputs.size() > 1 ? &outputs[1] : nullptr;

    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        if (cycle != 0) {
            // Example: with a cycle of 96000 frames, clock 100000 is position 4000. A target at or
            // beyond the cycle length never matches.
            const std::uint64_t position = clock % cycle;
            for (const EventTarget& target : targets_) {
                if (target.frame != position || target.entry == nullptr) continue;
                // At the cap, further events are skipped; no playing voice is replaced.
                if (voices.size() >= kMaxSamplerVoices) continue;
                const SampleEntry& entry = *target.entry;
                // Length in output frames. For example, 44100 frames recorded at 44100 Hz and
                // played at 48000 Hz last 48000 frames.
                const float duration = static_cast<float>(entry.frames()) /
                                       (static_cast<float>(entry.sample_rate) / rate);
                voices.push_back(PatternSamplerVoice{target.name, clock, duration, &entry});
            }
        }
        std::size_t kept = 0;
        for (std::size_t v = 0; v < voices.size(); ++v) {
            const PatternSamplerVoice voice = voices[v];
            // Progress is age over duration. A voice started this frame has age 0, so it reads its
            // first sample.
            const float g = static_cast<float>(clock - voice.start) / voice.duration;
            if (g > 1.0f || std::isnan(g)) continue;  // finished
            const SampleFrame value = read_sample(*voice.entry, g);
            if (value.sounds) {
                left[i] += value.left;
                if (right != nullptr) (*right)[i] += value.right;
            }
            // Compaction keeps list order, so each frame sums voices oldest first.
            voices[kept++] = voice;
        }
        voices.resize(kept);
        clock += 1;
    }
}

void psampler::receive_message(NodeMessage message) {
    if (auto* pattern = std::get_if<NodeMessage::SamplePattern>(&message)) {
        // Silences the node at once; the cycle runs on from where it is.
        voices.clear();
        events = std::move(pattern->events);
        samples = std::move(pattern->samples);
        span = pattern->span;
        prepare_events();
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
