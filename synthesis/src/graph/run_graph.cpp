#include "synthesis/run_graph.hpp"

#include <algorithm>
#include <vector>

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
                 NodeSlot& slot, bool may_hold_non_finite = true) {
    const std::uint32_t node = context.plan.steps[at].node;
    if (context.non_finite.enabled && may_hold_non_finite && !slot.silenced &&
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

// Members [from, to) of a group: runs its kernel on those that still sound,
// then checks each.
void run_members(SynthContext& context, SilencedInWalkOrder& silenced, const RenderRun& run,
                 std::uint32_t from, std::uint32_t to) {
    RenderPlan& plan = context.plan;
    const std::span<const std::uint32_t> steps(plan.order.data() + run.first + from, to - from);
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
        after_block(context, silenced, at, slot_of(context, plan.steps[at]),
                    !run.kernel->finite_outputs);
    }
}

// Members of a chain's groups at a time: enough to fill the lanes twice, few
// enough that their blocks stay in the first-level cache from stage to stage.
constexpr std::uint32_t kChainStretch = 16;

// A group and the groups chained after it, runs[first, end): a stretch of
// members through every stage, then the next stretch. Member j of a stage
// follows member j of the stage before alone, so it has run. A mix that ends
// the chain adds each stretch of the last stage once the guard has checked it.
void run_chain(SynthContext& context, SilencedInWalkOrder& silenced, std::size_t first,
               std::size_t end) {
    const RenderPlan& plan = context.plan;
    const std::vector<RenderRun>& runs = plan.runs;
    const RenderRun& tail = runs[end - 1];
    const std::uint32_t mix_at = tail.mix != nullptr ? plan.order[tail.first] : 0;
    NodeSlot* mix = tail.mix != nullptr ? &slot_of(context, plan.steps[mix_at]) : nullptr;
    const std::span<const NodeInput> mixed =
        mix != nullptr ? plan.inputs_of(plan.steps[mix_at]) : std::span<const NodeInput>();
    if (mix != nullptr) --end;
    const bool mixing = mix != nullptr && !mix->silenced;
    if (mixing) tail.mix->begin(mix->outputs);
    const std::uint32_t count = runs[first].count;
    for (std::uint32_t from = 0; from < count; from += kChainStretch) {
        const std::uint32_t to = std::min(count, from + kChainStretch);
        for (std::size_t r = first; r < end; ++r) run_members(context, silenced, runs[r], from, to);
        if (mixing) tail.mix->add(mixed.subspan(from, to - from), mix->outputs);
    }
    if (mixing) tail.mix->finish(mixed, mix->outputs);
    if (mix != nullptr) after_block(context, silenced, mix_at, *mix);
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
    const std::vector<RenderRun>& runs = context.plan.runs;
    for (std::size_t r = 0; r < runs.size();) {
        const RenderRun& run = runs[r];
        if (run.kernel == nullptr) {
            run_alone(context, silenced, context.plan.order[run.first]);
            ++r;
            continue;
        }
        std::size_t end = r + 1;
        while (end < runs.size() && runs[end].chained) ++end;
        run_chain(context, silenced, r, end);
        r = end;
    }
}

}  // namespace synthesis
