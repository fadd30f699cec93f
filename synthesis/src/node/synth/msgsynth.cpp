/*
 * Plays timed notes given as text. Each event's seconds become a sample time, and during rendering
 * a voice starts on any frame whose clock equals an event time. All voices are mixed into channel
 * 0 under the attack and decay envelope.
 */
#include "synthesis/node/synth/msgsynth.hpp"

#include <variant>

#include "synthesis/convert.hpp"
#include "synthesis/node/synth/event_text.hpp"

namespace synthesis {

msgsynth msgsynth::create() {
    msgsynth node;
    node.voices.reserve(16);
    return node;
}

void msgsynth::add_event_text(std::string_view text) {
    const auto event = parse_timed_note(text);
    if (!event) return;
    events.emplace_back(saturating_u64(event->first * static_cast<float>(sample_rate)),
                        event->second);
    // Each event fires once, so there are never more voices than events: with
    // room for all of them, starting a voice never allocates.
    voices.reserve(events.size());
}

void msgsynth::process_block(const NodeInputs& /*inputs*/, std::span<SampleBlock> outputs) {
    if (outputs.empty()) return;
    SampleBlock& out = outputs[0];
    const EnvelopeShape shape(attack, decay, sample_rate);
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        for (const auto& [time, note] : events) {
            // Every event is compared on every frame; an event at a time the clock has already
            // passed never fires, and two events at one time start two voices.
            if (time == clock) voices.start(clock, note);
        }
        out[i] = render_voices(voices, clock, shape);
        clock += 1;
    }
}

void msgsynth::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position == 1) attack = number->value;
        if (number->position == 2) decay = number->value;
        return;
    }
    if (const auto* text = std::get_if<NodeMessage::ParamText>(&message)) {
        // Text adds to the events and never replaces them; a number at position 0 is ignored.
        if (text->position == 3) add_event_text(text->text);
        return;
    }
    if (auto* order = std::get_if<NodeMessage::ReferenceOrder>(&message)) {
        references = std::move(order->references);
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
