#include "synthesis/run_graph.hpp"

#include <algorithm>
#include <vector>

#include "graph/non_finite.hpp"

namespace synthesis {
namespace {

// What a block reads of its plan and context, looked up once per block: the
// nodes' blocks cannot change the plan.
struct BlockRun {
    RenderPlan& plan;
    NodeInputs& view;
    SilencedInWalkOrder silenced;
    bool guard;  // the context's NonFiniteGuard is on
};

// What follows a node's block, whether it ran alone or in a group: the guard,
// then its channel mark where a reader uses it, checked while the block is
// fresh in the cache, so that readers of a mono signal on two channels can do
// their work once. What a kernel knows of the block (`known`) is not looked at.
void after_block(BlockRun& block, std::uint32_t at, MemberFacts known = MemberFacts{}) {
    const RenderStep& step = block.plan.steps[at];
    NodeSlot& slot = *step.slot;
    const bool guard = block.guard && !known.finite && !slot.silenced;
    std::uint8_t* mark = step.mark_read ? &block.plan.same_channels[step.node] : nullptr;
    if (mark != nullptr && known.alike) {
        *mark = 1;
        mark = nullptr;
    }
    if (!guard && mark == nullptr) return;
    if (check_outputs(slot, guard, step.node == block.plan.start, mark)) {
        block.silenced.note(step.node, at);
    }
}

void run_alone(BlockRun& block, std::uint32_t at) {
    const RenderStep& step = block.plan.steps[at];
    NodeSlot& slot = *step.slot;
    // A silenced node does not run: its outputs stay zero.
    if (!slot.silenced) {
        block.view.show(std::span<const NodeInput>(step.inputs, step.input_count));
        slot.node->process_block(block.view, slot.outputs);
    }
    // Most nodes of an inner graph (no guard there) have no reader of their
    // mark either: nothing to look at, and no call.
    if ((block.guard && !slot.silenced) || step.mark_read) after_block(block, at);
}

// Members [from, to) of a group: runs its kernel on those that still sound,
// then checks each.
void run_members(BlockRun& block, const RenderRun& run, std::uint32_t from, std::uint32_t to) {
    RenderPlan& plan = block.plan;
    const std::span<const std::uint32_t> steps(plan.order.data() + run.first + from, to - from);
    std::size_t live = 0;
    for (const std::uint32_t at : steps) {
        const RenderStep& step = plan.steps[at];
        NodeSlot& slot = *step.slot;
        if (slot.silenced) continue;
        plan.members[live++] = LaneMember{slot.node.get(), plan.inputs_of(step), slot.outputs};
    }
    run.kernel->run(std::span<const LaneMember>(plan.members.data(), live), block.view,
                    chosen_lane_target());
    // What the kernel knows of a member's block spares the processor a look; a
    // silenced member's zeros are finite and alike.
    for (const std::uint32_t at : steps) {
        const RenderStep& step = plan.steps[at];
        const NodeSlot& slot = *step.slot;
        MemberFacts known{run.kernel->finite_outputs, false};
        if (slot.silenced) {
            known = MemberFacts{true, true};
        } else if (run.kernel->facts != nullptr) {
            const MemberFacts facts = run.kernel->facts(
                LaneMember{slot.node.get(), plan.inputs_of(step), step.slot->outputs});
            known = MemberFacts{known.finite || facts.finite, facts.alike};
        }
        after_block(block, at, known);
    }
}

// A group and the groups chained after it, runs[first, end): a stretch of
// members through every stage, then the next stretch. Member j of a stage
// follows member j of the stage before alone, so it has run. A mix that ends
// the chain adds each stretch of the last stage once the guard has checked it.
void run_chain(BlockRun& block, std::size_t first, std::size_t end) {
    const RenderPlan& plan = block.plan;
    const std::vector<RenderRun>& runs = plan.runs;
    const RenderRun& tail = runs[end - 1];
    const std::uint32_t mix_at = tail.mix != nullptr ? plan.order[tail.first] : 0;
    NodeSlot* mix = tail.mix != nullptr ? plan.steps[mix_at].slot : nullptr;
    const std::span<const NodeInput> mixed =
        mix != nullptr ? plan.inputs_of(plan.steps[mix_at]) : std::span<const NodeInput>();
    if (mix != nullptr) --end;
    const bool mixing = mix != nullptr && !mix->silenced;
    if (mixing) tail.mix->begin(mix->outputs);
    // Members at a time: a full batch of every stage's kernel, few enough that
    // their blocks stay in the first-level cache from stage to stage.
    std::uint32_t stretch = 1;
    for (std::size_t r = first; r < end; ++r) stretch = std::max(stretch, runs[r].kernel->batch);
    const std::uint32_t count = runs[first].count;
    for (std::uint32_t from = 0; from < count; from += stretch) {
        const std::uint32_t to = std::min(count, from + stretch);
        for (std::size_t r = first; r < end; ++r) run_members(block, runs[r], from, to);
        if (mixing) tail.mix->add(mixed.subspan(from, to - from), mix->outputs);
    }
    if (mixing) tail.mix->finish(mixed, mix->outputs);
    if (mix != nullptr) after_block(block, mix_at);
}

}  // namespace

void run_alone(const LaneMember& member, NodeInputs& view) {
    view.show(member.inputs);
    member.node->process_block(view, member.outputs);
}

void run_graph(SynthContext& context, std::uint32_t start) {
    SynthGraph& graph = context.graph;
    if (!context.plan.fits(graph.version(), start)) {
        if (!graph.contains(start)) return;
        prepare_render_plan(context, start);
    }

    BlockRun block{context.plan, context.node_inputs, SilencedInWalkOrder(context.non_finite),
                   context.non_finite.enabled};
    const RenderRun* runs = context.plan.runs.data();
    const std::size_t run_count = context.plan.runs.size();
    const std::uint32_t* order = context.plan.order.data();
    for (std::size_t r = 0; r < run_count;) {
        const RenderRun& run = runs[r];
        if (run.kernel == nullptr) {
            run_alone(block, order[run.first]);
            ++r;
            continue;
        }
        std::size_t end = r + 1;
        while (end < run_count && runs[end].chained) ++end;
        run_chain(block, r, end);
        r = end;
    }
}

}  // namespace synthesis
