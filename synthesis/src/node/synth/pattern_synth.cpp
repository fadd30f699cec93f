#include "synthesis/node/synth/pattern_synth.hpp"

#include <variant>

#include "synthesis/convert.hpp"
#include "synthesis/node/synth/event_text.hpp"

namespace synthesis {

pattern_synth pattern_synth::create(std::vector<std::pair<float, float>> events) {
    pattern_synth node;
    node.events = std::move(events);
    node.reserve_voices();
    return node;
}

void pattern_synth::reserve_voices() {
    // A note lasts attack + decay (about 0.1 s), far less than the bar, so at
    // most one voice per event sounds at a time; twice that leaves room for
    // notes of an earlier pattern still playing out.
    voices.reserve(2 * events.size() + 16);
}

void pattern_synth::set_event_text(std::string_view text) {
    events = parse_pattern_events(text);
    reserve_voices();
}

void pattern_synth::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (!inputs.empty() || outputs.empty()) return;
    SampleBlock& out = outputs[0];
    const float rate = static_cast<float>(sample_rate);
    // A cycle of 0 samples (a sample rate of 0) starts no notes.
    const std::uint64_t cycle = saturating_u64(bar_seconds * span * rate);
    const EnvelopeShape shape(attack, decay, sample_rate);
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        if (cycle != 0 && !events.empty()) {
            const std::uint64_t position = clock % cycle;
            for (const auto& [time, note] : events) {
                if (position == saturating_u64(time * bar_seconds * rate))
                    voices.start(clock, note);
            }
        }
        out[i] = render_voices(voices, clock, shape);
        clock += 1;
    }
}

void pattern_synth::receive_message(NodeMessage message) {
    if (const auto* text = std::get_if<NodeMessage::ParamText>(&message)) {
        if (text->position == 0) set_event_text(text->text);
        return;
    }
    if (auto* order = std::get_if<NodeMessage::ReferenceOrder>(&message)) {
        references = std::move(order->references);
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
