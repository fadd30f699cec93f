#include "synthesis/node/compound/compound_node.hpp"

#include <algorithm>
#include <variant>

#include "synthesis/node/sum/pass.hpp"
#include "synthesis/run_graph.hpp"

namespace synthesis {

CompoundNode CompoundNode::with_input_node(NetworkSize size) {
    CompoundNode node{
        SynthContext::create(SynthContextConfig::fixed_network(size.nodes, size.edges)), {}, 0};
    node.input_node = node.inner.add_node(pass(), 1);
    return node;
}

void CompoundNode::forward_number(std::string_view tag, std::uint8_t position, float value) {
    if (const auto target = inner.tagged(tag)) {
        inner.send(*target, NodeMessage::ParamNumber{position, value});
    }
}

namespace {

// Puts `signal` (silence when null) into the input node, renders the inner
// graph once from its destination and copies the destination's channels out.
void feed_and_render(SynthContext& inner, std::uint32_t input_node, const SampleBlock* signal,
                     std::span<SampleBlock> outputs) {
    NodeSlot* input = inner.slot(input_node);
    if (input == nullptr || input->outputs.empty()) return;
    // The input node has no incoming edge: its pass finds no input and keeps
    // this block in place for the nodes that read it.
    if (signal != nullptr) {
        input->outputs[0] = *signal;
    } else {
        input->outputs[0].fill(0.0f);
    }
    run_graph(inner, inner.destination);
    const NodeSlot* destination = inner.slot(inner.destination);
    if (destination == nullptr) return;
    const std::size_t channels = std::min(outputs.size(), destination->outputs.size());
    for (std::size_t c = 0; c < channels; ++c) outputs[c] = destination->outputs[c];
}

}  // namespace

void render_inner(CompoundNode& node, const SampleBlock* signal, std::span<SampleBlock> outputs) {
    feed_and_render(node.inner, node.input_node, signal, outputs);
}

void compound_block(const NodeInputs& inputs, const InputList& input_list, std::uint32_t input_node,
                    SynthContext& inner, std::span<SampleBlock> outputs) {
    if (inputs.size() != 1) return;
    // Position 0 of the list names the current predecessor. When it names a
    // source that is gone (a live update replaced the predecessor without an
    // insert at 0, and InputClear is ignored), the one source there is feeds
    // the voice all the same.
    const NodeInput* trigger = input_at(inputs, input_list, 0);
    if (trigger == nullptr) trigger = &inputs.first();
    if (trigger->blocks.empty()) return;
    feed_and_render(inner, input_node, &trigger->blocks[0], outputs);
}

void compound_process_block(CompoundNode& node, const NodeInputs& inputs,
                            std::span<SampleBlock> outputs) {
    compound_block(inputs, node.input_list, node.input_node, node.inner, outputs);
}

bool apply_voice_input_message(InputList& list, const NodeMessage& message) {
    if (std::holds_alternative<NodeMessage::InputClear>(message)) return true;
    return apply_input_message(list, message);
}

}  // namespace synthesis
