/*
 * Filters a block through a resonant section whose history stays in the node. With one input and a
 * number pattern, events may move the cutoff on any frame, so the coefficients are fetched per
 * frame. clock counts frames filtered, which the pattern reads to place its events. With two
 * inputs, the sidechain's first sample sets one cutoff for the block.
 */
#include "synthesis/node/filter/rlpf.hpp"

#include <utility>
#include <variant>

#include "node/filter/resonant.hpp"
#include "node/signal/tempo_pattern.hpp"

namespace synthesis {

rlpf rlpf::with_pattern(rlpf node, std::vector<NumberEvent> events) {
    // The node is taken by value, and the events are moved into its copy.
    node.events = std::move(events);
    return node;
}

void rlpf::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (outputs.empty()) return;
    ResonantHistory history{x1, x2, y1, y2};
    if (inputs.size() == 1) {
        const NodeInput& signal = inputs.first();
        if (signal.blocks.empty()) return;
        const SampleBlock& in = signal.blocks[0];
        SampleBlock& out = outputs[0];
        if (events.empty()) {
            history.run(coefficients.get(cutoff, q, sample_rate), in, out);
            // clock advances even without events, so a pattern that arrives later starts at the
            // right frame.
            clock += kBlockFrames;
        } else {
            // An event may move the cutoff on any frame; the coefficients
            // follow on that very frame.
            const TempoPattern pattern = TempoPattern::at(bpm, span, sample_rate);
            for (std::size_t i = 0; i < kBlockFrames; ++i) {
                // The event is applied at the frame's clock value before the increment.
                pattern.apply(events, clock, cutoff);
                ++clock;
                out[i] = history.step(coefficients.get(cutoff, q, sample_rate), in[i]);
            }
        }
        // Both paths store the history back.
        history.store(x1, x2, y1, y2);
        return;
    }
    // With two inputs, the events are not applied.
    if (inputs.size() == 2) {
        float block_cutoff = cutoff;
        const SampleBlock* signal = resonant_block_input(inputs, input_list, block_cutoff);
        // A missing input returns without advancing clock.
        if (signal == nullptr) return;
        history.run(coefficients.get(block_cutoff, q, sample_rate), *signal, outputs[0]);
        history.store(x1, x2, y1, y2);
        clock += kBlockFrames;
    }
}

void rlpf::receive_message(NodeMessage message) {
    if (auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position == 0) cutoff = number->value;
        if (number->position == 1) q = number->value;
    } else if (auto* pattern = std::get_if<NodeMessage::NumberPattern>(&message)) {
        // This replaces the events and span; bpm keeps its value.
        events = std::move(pattern->events);
        span = pattern->span;
    } else {
        apply_input_message(input_list, message);
    }
}

}  // namespace synthesis
