#include "synthesis/node/sequencer/choose.hpp"

#include <utility>
#include <variant>

#include "synthesis/convert.hpp"

namespace synthesis {

// Maps x in [-1, 1] onto an index. For example, count 4 and x 0.2 give 2.4, so index 2. x = 1
// gives 4, which wraps to 0.
std::uint64_t choice_index(std::uint64_t count, double x) {
    const std::uint64_t index = saturating_u64(static_cast<double>(count) * (x * 0.5 + 0.5));
    return index >= count ? 0 : index;
}

choose choose::create(std::vector<float> choices, std::uint64_t seed) {
    choose node;
    node.choices = std::move(choices);
    node.source.counter = seed;
    return node;
}

void choose::process_block(const NodeInputs& /*inputs*/, std::span<SampleBlock> outputs) {
    // The source advances once per block even without outputs, so the draw sequence does not
    // depend on them.
    const double x = source.next_value();
    if (outputs.empty()) return;
    if (choices.empty()) {
        outputs[0].fill(0.0f);
        return;
    }
    outputs[0].fill(choices[choice_index(choices.size(), x)]);
}

void choose::receive_message(NodeMessage message) {
    if (auto* list = std::get_if<NodeMessage::ParamNumberList>(&message)) {
        // Only position 0 holds the choice list.
        if (list->position == 0) choices = std::move(list->values);
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
