#include "synthesis/run_graph.hpp"

#include <optional>

#include "synthesis/invariant.hpp"

namespace synthesis {
namespace {

// One step of the depth-first post-order walk: the next node whose sources
// have all been handed out (or are on the current path, for a cycle), or
// nothing when the walk is done. A node is marked visited when it first
// reaches the top of the stack and finished when it is handed out.
std::optional<std::uint32_t> next_post_order(SynthContext& context) {
    std::vector<std::uint32_t>& stack = context.visit_stack;
    while (!stack.empty()) {
        const std::uint32_t top = stack.back();
        if (!context.visited.test(top)) {
            context.visited.set(top);
            // The newest edge is pushed first, so the oldest source runs first.
            for (const graph::EdgeRef edge : context.graph.incoming(top)) {
                if (!context.visited.test(edge.source)) stack.push_back(edge.source);
            }
            continue;
        }
        stack.pop_back();
        if (!context.finished.test(top)) {
            context.finished.set(top);
            return top;
        }
    }
    return std::nullopt;
}

}  // namespace

void run_graph(SynthContext& context, std::uint32_t start) {
    SynthGraph& graph = context.graph;
    if (!graph.contains(start)) return;

    const std::size_t bound = graph.node_bound();
    context.visited.reset(bound);
    context.finished.reset(bound);
    context.visit_stack.clear();
    context.visit_stack.push_back(start);

    while (const std::optional<std::uint32_t> next = next_post_order(context)) {
        const std::uint32_t n = *next;
        context.node_inputs.clear();
        for (const graph::EdgeRef edge : graph.incoming(n)) {
            if (edge.source == n) continue;
            const NodeSlot* source = graph.node(edge.source);
            if (source == nullptr) invariant_failure("no node exists for the given index");
            context.node_inputs.insert_or_assign(NodeInput{source->outputs, edge.source});
        }
        NodeSlot* slot = graph.node(n);
        if (slot == nullptr) invariant_failure("no node exists for the given index");
        slot->node->process_block(context.node_inputs, slot->outputs);
    }
}

}  // namespace synthesis
