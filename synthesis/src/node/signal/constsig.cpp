/*
 * Outputs a constant value, or, once pattern events are set, a value that the tempo pattern
 * changes frame by frame. The value and the clock persist between blocks.
 */
#include "synthesis/node/signal/constsig.hpp"

#include <utility>
#include <variant>

#include "node/signal/tempo_pattern.hpp"

namespace synthesis {

constsig constsig::with_pattern(constsig node, std::vector<NumberEvent> events) {
    node.events = std::move(events);
    return node;
}

void constsig::process_block(const NodeInputs& /*inputs*/, std::span<SampleBlock> outputs) {
    if (outputs.empty()) return;
    SampleBlock& out = outputs[0];
    if (events.empty()) {
        out.fill(value);
    } else {
        const TempoPattern pattern = TempoPattern::at(bpm, span, sample_rate);
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            // The pattern works on the member value, which carries over from frame to frame. A
            // frame without an event repeats the last value.
            pattern.apply(events, clock + i, value);
            out[i] = value;
        }
    }
    // The clock advances even without events, so a pattern set later starts in step with time.
    clock += kBlockFrames;
}

void constsig::receive_message(NodeMessage message) {
    if (auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        // Only position 0 sets the value.
        if (number->position == 0) value = number->value;
    } else if (auto* pattern = std::get_if<NodeMessage::NumberPattern>(&message)) {
        events = std::move(pattern->events);
        span = pattern->span;
    } else if (auto* tempo = std::get_if<NodeMessage::TempoChange>(&message)) {
        bpm = tempo->bpm;
    } else {
        apply_input_message(input_list, message);
    }
}

}  // namespace synthesis
