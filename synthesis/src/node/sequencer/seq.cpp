#include "synthesis/node/sequencer/seq.hpp"

#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "synthesis/convert.hpp"

namespace synthesis {

float note_ratio(float note) {
    if (note == 0.0f) return 0.0f;
    return std::exp2f((note - 60.0f) / 12.0f);
}

seq seq::create(std::vector<language::SeqEvent> events) {
    seq node;
    node.events = std::move(events);
    return node;
}

seq seq::with_reference_map(seq node, ReferenceMap references) {
    node.references = std::move(references);
    return node;
}

float seq::event_ratio(const language::SeqEvent& event, const NodeInputs& inputs,
                       bool has_speed_input, std::size_t frame) const {
    const auto& value = event.value.value;
    if (const auto* number = std::get_if<language::NodeParam::Number>(&value)) {
        return note_ratio(number->value);
    }
    const auto* reference = std::get_if<language::NodeParam::Reference>(&value);
    if (reference == nullptr || inputs.empty()) return 0.0f;
    // A reference the map does not hold, or whose input is not connected (yet),
    // is a silent step rather than a stop: the engine keeps map, list and
    // edges in step, and a half-done update must not end the sound.
    const auto found = references.find(reference->text);
    if (found == references.end()) return 0.0f;
    // The engine puts the main (speed) input in front of the referenced chains.
    const std::size_t position = found->second + (has_speed_input ? 1 : 0);
    const NodeInput* source = input_at(inputs, input_list, position);
    if (source == nullptr || source->blocks.empty()) return 0.0f;
    return note_ratio(source->blocks[0][frame]);
}

void seq::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (outputs.empty()) return;
    SampleBlock& out = outputs[0];

    bool has_speed_input = false;
    if (!inputs.empty()) {
        const NodeInput* control = input_at(inputs, input_list, 0);
        if (control != nullptr && !control->blocks.empty()) {
            const SampleBlock& block = control->blocks[0];
            if (block[0] > 0.0f && block[1] == 0.0f) {
                speed = block[0];
                has_speed_input = true;
            }
        }
    }

    const double period = static_cast<double>(sample_rate) * (240.0 / static_cast<double>(bpm)) /
                          static_cast<double>(speed);
    const std::uint64_t length = saturating_u64(period);

    // A bar shorter than one sample (an extreme speed) has no place for a
    // step: the node stays silent until the speed comes back into range.
    if (events.empty() || length == 0) {
        out.fill(0.0f);
        clock += kBlockFrames;
        return;
    }

    // Frame i sounds the last event whose step `at` equals (clock + i) % length.
    // Taking the events one by one, in order, and writing each at the frames
    // of its step gives the same block without testing every event per frame.
    out.fill(0.0f);
    if (clock > std::numeric_limits<std::uint64_t>::max() - kBlockFrames) {
        // The clock wraps inside this block: count the frames one by one.
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            const std::uint64_t t = (clock + i) % length;
            for (const language::SeqEvent& event : events) {
                const std::uint64_t at =
                    saturating_u64(static_cast<double>(event.position) * period);
                if (t == at) out[i] = event_ratio(event, inputs, has_speed_input, i);
            }
        }
        clock += kBlockFrames;
        return;
    }
    const std::uint64_t start = clock % length;
    for (const language::SeqEvent& event : events) {
        const std::uint64_t at = saturating_u64(static_cast<double>(event.position) * period);
        if (at >= length) continue;  // never reached within a bar
        // The first frame at that step, then one a bar later each time.
        const std::uint64_t first = at >= start ? at - start : at + (length - start);
        for (std::uint64_t i = first; i < kBlockFrames;) {
            out[i] = event_ratio(event, inputs, has_speed_input, static_cast<std::size_t>(i));
            if (length >= kBlockFrames - i) break;  // also keeps i + length from wrapping
            i += length;
        }
    }
    clock += kBlockFrames;
}

void seq::receive_message(NodeMessage message) {
    if (auto* sequence = std::get_if<NodeMessage::ParamSequence>(&message)) {
        if (sequence->position == 0) events = std::move(sequence->events);
        return;
    }
    if (auto* order = std::get_if<NodeMessage::ReferenceOrder>(&message)) {
        references = std::move(order->references);
        return;
    }
    if (const auto* tempo = std::get_if<NodeMessage::TempoChange>(&message)) {
        bpm = tempo->bpm;
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
