#include "synthesis/run_graph.hpp"

#include "graph/non_finite.hpp"
#include "synthesis/invariant.hpp"

namespace synthesis {
namespace {

// Looked up every block: the slot may have moved with the graph's storage, and
// its node object may have been swapped in place.
NodeSlot& slot_of(SynthContext& context, const RenderStep& step) {
    NodeSlot* slot = context.graph.node(step.node);
    if (slot == nullptr) invariant_failure("no node exists for the given index");
    return *slot;
}

// What follows a node's block, whether it ran alone or in a group: the guard,
// then its channel mark, checked while the block is fresh in the cache, so that
// readers of a mono signal on two channels can do their work once.
void after_block(SynthContext& context, SilencedInWalkOrder& silenced, std::uint32_t at,
                 NodeSlot& slot) {
    const std::uint32_t node = context.plan.steps[at].node;
    if (context.non_finite.enabled && !slot.silenced &&
        guard_outputs(slot, node == context.plan.start)) {
        silenced.note(node, at);
    }
    context.plan.same_channels[node] = channels_alike(slot.outputs) ? 1 : 0;
}

void run_alone(SynthContext& context, SilencedInWalkOrder& silenced, std::uint32_t at) {
    const RenderPlan& plan = context.plan;
    const RenderStep& step = plan.steps[at];
    NodeSlot& slot = slot_of(context, step);
    // A silenced node does not run: its outputs stay zero.
    if (!slot.silenced) {
        context.node_inputs.show(plan.inputs_of(step));
        slot.node->process_block(context.node_inputs, slot.outputs);
    }
    after_block(context, silenced, at, slot);
}

void run_group(SynthContext& context, SilencedInWalkOrder& silenced, const RenderRun& run) {
    RenderPlan& plan = context.plan;
    const std::span<const std::uint32_t> steps(plan.order.data() + run.first, run.count);
    std::size_t live = 0;
    for (const std::uint32_t at : steps) {
        const RenderStep& step = plan.steps[at];
        NodeSlot& slot = slot_of(context, step);
        if (slot.silenced) continue;
        plan.members[live++] = LaneMember{slot.node.get(), plan.inputs_of(step), slot.outputs};
    }
    run.kernel->run(std::span<const LaneMember>(plan.members.data(), live), context.node_inputs,
                    chosen_lane_target());
    for (const std::uint32_t at : steps) {
        after_block(context, silenced, at, slot_of(context, plan.steps[at]));
    }
}

}  // namespace

void run_alone(const LaneMember& member, NodeInputs& view) {
    view.show(member.inputs);
    member.node->process_block(view, member.outputs);
}

void run_graph(SynthContext& context, std::uint32_t start) {
    SynthGraph& graph = context.graph;
    if (!graph.contains(start)) return;
    if (!context.plan.fits(graph.version(), start)) prepare_render_plan(context, start);

    SilencedInWalkOrder silenced(context.non_finite);
    for (const RenderRun& run : context.plan.runs) {
        if (run.kernel == nullptr) {
            run_alone(context, silenced, context.plan.order[run.first]);
        } else {
            run_group(context, silenced, run);
        }
    }
}

}  // namespace synthesis
