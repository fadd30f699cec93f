#include "synthesis/node/sequencer/arrange.hpp"

#include <optional>
#include <variant>

namespace synthesis {

namespace {

using language::NodeParam;

// The pair playing at bar `d`: the first pair whose running total of bars
// exceeds d. Nothing when the arrangement is over; `broken` is set when a
// pair's second entry is not a number before one is found.
std::optional<std::size_t> select_pair(const std::vector<NodeParam>& entries, float d,
                                       bool& broken) {
    float total = 0.0f;
    const std::size_t pairs = entries.size() / 2;
    for (std::size_t k = 0; k < pairs; ++k) {
        const auto* bars = std::get_if<NodeParam::Number>(&entries[2 * k + 1].value);
        if (bars == nullptr) {
            broken = true;
            return std::nullopt;
        }
        total += bars->value;
        if (total > d) return k;
    }
    return std::nullopt;
}

}  // namespace

void arrange::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (entries.size() < 2 || outputs.empty()) {
        position += kBlockFrames;
        return;
    }
    SampleBlock& out = outputs[0];
    const float bar = (240.0f / bpm) * static_cast<float>(sample_rate);

    for (std::size_t j = 0; j < kBlockFrames; ++j) {
        const float d = static_cast<float>(position) / bar;
        bool broken = false;
        std::optional<std::size_t> pair = select_pair(entries, d, broken);
        if (broken) return;  // a pair without a number of bars ends the block here
        if (!pair) {
            position = 0;
            pair = 0;
        }
        const NodeInput* source = input_at(inputs, input_list, *pair);
        out[j] = (source != nullptr && !source->blocks.empty()) ? source->blocks[0][j] : 0.0f;
        position += 1;
    }
}

void arrange::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        // A changed number of bars replaces the entry at its position; a
        // position past the end extends the entries with 0 bars up to it.
        const std::size_t p = number->position;
        position = 0;
        if (p < entries.size()) {
            entries[p] = NodeParam{NodeParam::Number{number->value}};
            return;
        }
        while (entries.size() < p) entries.push_back(NodeParam{NodeParam::Number{0.0f}});
        entries.push_back(NodeParam{NodeParam::Number{number->value}});
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
