#include "synthesis/run_graph.hpp"

#include "graph/non_finite.hpp"
#include "synthesis/invariant.hpp"

namespace synthesis {

void run_graph(SynthContext& context, std::uint32_t start) {
    SynthGraph& graph = context.graph;
    if (!graph.contains(start)) return;
    if (!context.plan.fits(graph.version(), start)) prepare_render_plan(context, start);

    const RenderPlan& plan = context.plan;
    for (const RenderStep& step : plan.steps) {
        // Looked up every block: the slot may have moved with the graph's
        // storage, and its node object may have been swapped in place.
        NodeSlot* slot = graph.node(step.node);
        if (slot == nullptr) invariant_failure("no node exists for the given index");
        context.node_inputs.show(plan.inputs_of(step));
        render_node(context, step.node, *slot, step.node == start);
        // Checked while the block is fresh in the cache, so that readers of a
        // mono signal on two channels can do their work once.
        context.plan.same_channels[step.node] = channels_alike(slot->outputs) ? 1 : 0;
    }
}

}  // namespace synthesis
