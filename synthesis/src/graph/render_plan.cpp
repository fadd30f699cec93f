#include <algorithm>
#include <optional>
#include <vector>

#include "graph/lane_groups.hpp"
#include "graph/plan_storage.hpp"
#include "synthesis/invariant.hpp"
#include "synthesis/run_graph.hpp"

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

// Appends n's entries: its distinct sources, newest edge first, without
// self-edges. A source with several edges into n keeps the place of its newest
// edge. A source that has run before n (not one that closes a cycle) shows n
// its channel mark, written after each of its blocks.
void list_inputs(SynthContext& context, std::uint32_t n) {
    RenderPlan& plan = context.plan;
    const std::size_t first = plan.inputs.size();
    for (const graph::EdgeRef edge : context.graph.incoming(n)) {
        if (edge.source == n || plan.listed.test(edge.source)) continue;
        const NodeSlot* source = context.graph.node(edge.source);
        if (source == nullptr) invariant_failure("no node exists for the given index");
        plan.listed.set(edge.source);
        const std::uint8_t* mark = nullptr;
        if (context.finished.test(edge.source)) {
            mark = &plan.same_channels[edge.source];
            plan.marks_read[edge.source] = 1;
        }
        plan.inputs.push_back(NodeInput{source->outputs, edge.source, mark});
    }
    for (std::size_t i = first; i < plan.inputs.size(); ++i) {
        plan.listed.unset(static_cast<std::size_t>(plan.inputs[i].index));
    }
    plan.steps.push_back(RenderStep{n, static_cast<std::uint32_t>(first),
                                    static_cast<std::uint32_t>(plan.inputs.size() - first)});
}

// What a block would otherwise look up for every step: its slot, its entries,
// whether a reader uses its channel mark. Once the walk is done, when the
// entries no longer move.
void resolve_steps(SynthContext& context) {
    RenderPlan& plan = context.plan;
    for (RenderStep& step : plan.steps) {
        NodeSlot* slot = context.graph.node(step.node);
        if (slot == nullptr) invariant_failure("no node exists for the given index");
        step.slot = slot;
        step.inputs = plan.inputs.data() + step.first_input;
        step.mark_read = plan.marks_read[step.node] != 0 && slot->outputs.size() > 1;
    }
}

}  // namespace

void prepare_render_plan(SynthContext& context, std::uint32_t start) {
    const SynthGraph& graph = context.graph;
    if (!graph.contains(start)) invariant_failure("no node exists for the given index");
    RenderPlan& plan = context.plan;

    const std::size_t bound = graph.node_bound();
    context.visited.reset(bound);
    context.finished.reset(bound);
    plan.listed.reset(bound);
    plan.steps.clear();
    plan.inputs.clear();
    // A node runs at most once and lists each edge into it at most once.
    reserve_at_least(plan.steps, graph.node_count());
    reserve_at_least(plan.inputs, graph.edge_count());
    // Every mark starts at 0 (not alike) until its node's first block; the
    // entries point into this storage until the next plan.
    reserve_at_least(plan.same_channels, bound);
    plan.same_channels.assign(bound, 0);
    reserve_at_least(plan.marks_read, bound);
    plan.marks_read.assign(bound, 0);
    context.visit_stack.clear();
    context.visit_stack.push_back(start);

    while (const std::optional<std::uint32_t> next = next_post_order(context)) {
        if (!graph.contains(*next)) invariant_failure("no node exists for the given index");
        list_inputs(context, *next);
    }
    resolve_steps(context);
    plan.start = start;
    plan_runs(context);
    plan.graph_version = graph.version();
    plan.built = true;
}

}  // namespace synthesis
