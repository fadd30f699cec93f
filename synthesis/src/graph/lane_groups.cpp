#include "graph/lane_groups.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "graph/plan_storage.hpp"
#include "synthesis/invariant.hpp"

namespace synthesis {
namespace {

using Scratch = RenderPlanScratch;

constexpr std::uint32_t kUnplanned = std::numeric_limits<std::uint32_t>::max();

// Calls visit(p) with the walk position of every planned node that shares an
// edge with the node at walk position `at` (self-edges aside, a repeated edge
// once per edge). The one of the two with the lower position runs first: a
// source listed before its reader is read in this block, and a source listed
// after it (one that closes a cycle) must run after it, so that the reader
// sees its previous block.
template <class Visit>
void for_each_neighbour(const SynthContext& context, std::uint32_t node, Visit visit) {
    const std::vector<std::uint32_t>& position = context.plan.scratch.position;
    for (const graph::EdgeRef edge : context.graph.incoming(node)) {
        if (edge.source != node && position[edge.source] != kUnplanned)
            visit(position[edge.source]);
    }
    for (const graph::EdgeRef edge : context.graph.outgoing(node)) {
        if (edge.target != node && position[edge.target] != kUnplanned)
            visit(position[edge.target]);
    }
}

// Each step's level (one more than the highest level of the steps it must
// follow) and the kernel its node offers. The start node, whose outputs the
// caller plays and whose guard differs, always runs alone.
void note_levels_and_kernels(SynthContext& context) {
    RenderPlan& plan = context.plan;
    Scratch& scratch = plan.scratch;
    scratch.steps.clear();
    for (std::uint32_t at = 0; at < plan.steps.size(); ++at) {
        const RenderStep& step = plan.steps[at];
        std::uint32_t level = 0;
        for_each_neighbour(context, step.node, [&](std::uint32_t other) {
            if (other < at) level = std::max(level, scratch.steps[other].level + 1);
        });
        const NodeSlot* slot = context.graph.node(step.node);
        if (slot == nullptr) invariant_failure("no node exists for the given index");
        const LaneKernel* kernel = nullptr;
        if (step.node != plan.start && slot->node) {
            kernel = slot->node->lane_kernel(NodeShape{step.input_count, slot->outputs.size()});
        }
        scratch.steps.push_back(Scratch::Step{level, 0, kernel});
    }
}

// Units: a group for each kernel and level with enough members, every other
// step alone. Returns the largest group's size.
std::size_t form_units(RenderPlan& plan) {
    Scratch& scratch = plan.scratch;
    const std::uint32_t count = static_cast<std::uint32_t>(plan.steps.size());
    scratch.sorted.clear();
    for (std::uint32_t at = 0; at < count; ++at) scratch.sorted.push_back(at);
    std::sort(scratch.sorted.begin(), scratch.sorted.end(),
              [&scratch](std::uint32_t a, std::uint32_t b) {
                  const Scratch::Step& x = scratch.steps[a];
                  const Scratch::Step& y = scratch.steps[b];
                  if (x.kernel != y.kernel)
                      return std::less<const LaneKernel*>()(x.kernel, y.kernel);
                  if (x.level != y.level) return x.level < y.level;
                  return a < b;
              });
    scratch.units.clear();
    std::size_t largest = 0;
    for (std::uint32_t first = 0; first < count;) {
        const Scratch::Step& head = scratch.steps[scratch.sorted[first]];
        std::uint32_t end = first + 1;
        if (head.kernel != nullptr) {
            while (end < count && scratch.steps[scratch.sorted[end]].kernel == head.kernel &&
                   scratch.steps[scratch.sorted[end]].level == head.level) {
                ++end;
            }
        }
        const std::uint32_t members = end - first;
        if (head.kernel != nullptr &&
            members >= std::max<std::size_t>(head.kernel->min_members, 2)) {
            for (std::uint32_t k = first; k < end; ++k) {
                scratch.steps[scratch.sorted[k]].unit =
                    static_cast<std::uint32_t>(scratch.units.size());
            }
            scratch.units.push_back(Scratch::Unit{head.kernel, first, members, 0});
            largest = std::max<std::size_t>(largest, members);
        } else {
            for (std::uint32_t k = first; k < end; ++k) {
                scratch.steps[scratch.sorted[k]].unit =
                    static_cast<std::uint32_t>(scratch.units.size());
                scratch.units.push_back(Scratch::Unit{nullptr, k, 1, 0});
            }
        }
        first = end;
    }
    return largest;
}

// A unit's place in the queue: its first step's walk position, then the unit.
std::uint64_t ready_key(const Scratch& scratch, std::uint32_t unit) {
    const std::uint32_t first_step = scratch.sorted[scratch.units[unit].first];
    return (std::uint64_t{first_step} << 32) | unit;
}

void make_ready(Scratch& scratch, std::uint32_t unit) {
    scratch.ready.push_back(ready_key(scratch, unit));
    std::push_heap(scratch.ready.begin(), scratch.ready.end(), std::greater<std::uint64_t>());
}

// Places the units, each as soon as every unit it must follow is placed, the
// one whose first step comes first in the walk first: without groups, that is
// the walk's order itself.
void place_units(SynthContext& context) {
    RenderPlan& plan = context.plan;
    Scratch& scratch = plan.scratch;
    for (std::uint32_t at = 0; at < plan.steps.size(); ++at) {
        for_each_neighbour(context, plan.steps[at].node, [&](std::uint32_t other) {
            // Counted at its later end, released at its earlier one: once each.
            if (other < at) ++scratch.units[scratch.steps[at].unit].waiting;
        });
    }
    scratch.ready.clear();
    for (std::uint32_t unit = 0; unit < scratch.units.size(); ++unit) {
        if (scratch.units[unit].waiting == 0) make_ready(scratch, unit);
    }
    while (!scratch.ready.empty()) {
        std::pop_heap(scratch.ready.begin(), scratch.ready.end(), std::greater<std::uint64_t>());
        const auto unit = static_cast<std::uint32_t>(scratch.ready.back() & 0xffffffffu);
        scratch.ready.pop_back();
        const Scratch::Unit& placed = scratch.units[unit];
        plan.runs.push_back(
            RenderRun{placed.kernel, static_cast<std::uint32_t>(plan.order.size()), placed.count});
        for (std::uint32_t k = placed.first; k < placed.first + placed.count; ++k) {
            const std::uint32_t at = scratch.sorted[k];
            plan.order.push_back(at);
            for_each_neighbour(context, plan.steps[at].node, [&](std::uint32_t other) {
                if (other <= at) return;
                const std::uint32_t next = scratch.steps[other].unit;
                if (--scratch.units[next].waiting == 0) make_ready(scratch, next);
            });
        }
    }
    if (plan.order.size() != plan.steps.size()) invariant_failure("a render plan left steps out");
}

}  // namespace

void plan_runs(SynthContext& context) {
    RenderPlan& plan = context.plan;
    const std::size_t count = plan.steps.size();
    plan.order.clear();
    plan.runs.clear();
    reserve_at_least(plan.order, count);
    reserve_at_least(plan.runs, count);
    if (!plan.group_lanes) {
        for (std::uint32_t at = 0; at < count; ++at) {
            plan.order.push_back(at);
            plan.runs.push_back(RenderRun{nullptr, at, 1});
        }
        return;
    }
    Scratch& scratch = plan.scratch;
    const std::size_t bound = context.graph.node_bound();
    reserve_at_least(scratch.position, bound);
    scratch.position.assign(bound, kUnplanned);
    for (std::uint32_t at = 0; at < count; ++at) scratch.position[plan.steps[at].node] = at;
    reserve_at_least(scratch.steps, count);
    reserve_at_least(scratch.sorted, count);
    reserve_at_least(scratch.units, count);
    reserve_at_least(scratch.ready, count);

    note_levels_and_kernels(context);
    const std::size_t largest = form_units(plan);
    reserve_at_least(plan.members, largest);
    plan.members.resize(std::max(plan.members.size(), largest));
    place_units(context);
}

}  // namespace synthesis
