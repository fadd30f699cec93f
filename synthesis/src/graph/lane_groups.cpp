#include "graph/lane_groups.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>

#include "graph/plan_storage.hpp"
#include "synthesis/invariant.hpp"

namespace synthesis {
namespace {

using Scratch = RenderPlanScratch;

constexpr std::uint32_t kUnplanned = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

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
// follow), the one step it must follow if there is just one, and the kernel
// its node offers. The start node, whose outputs the caller plays and whose
// guard differs, always runs alone.
void note_levels_and_kernels(SynthContext& context) {
    RenderPlan& plan = context.plan;
    Scratch& scratch = plan.scratch;
    scratch.steps.clear();
    for (std::uint32_t at = 0; at < plan.steps.size(); ++at) {
        const RenderStep& step = plan.steps[at];
        std::uint32_t level = 0;
        std::uint32_t only_before = kNone;
        bool several_before = false;
        for_each_neighbour(context, step.node, [&](std::uint32_t other) {
            if (other >= at) return;
            level = std::max(level, scratch.steps[other].level + 1);
            several_before = several_before || (only_before != kNone && only_before != other);
            only_before = other;
        });
        const NodeSlot* slot = context.graph.node(step.node);
        if (slot == nullptr) invariant_failure("no node exists for the given index");
        const LaneKernel* kernel = nullptr;
        const MixKernel* mix = nullptr;
        if (step.node != plan.start && slot->node) {
            const NodeShape shape{step.input_count, slot->outputs.size()};
            kernel = slot->node->lane_kernel(shape);
            mix = slot->node->mix_kernel(shape);
        }
        scratch.steps.push_back(
            Scratch::Step{level, 0, kernel, several_before ? kNone : only_before, 0, mix});
    }
}

// Marks each entry whose source's kind keeps every sample in [-1, 1]
// (NodeInput::bounded), for its reader's kernel to rely on; a source read
// through a cycle is left unmarked.
void note_bounded_sources(RenderPlan& plan) {
    const Scratch& scratch = plan.scratch;
    for (NodeInput& entry : plan.inputs) {
        const std::uint32_t source = scratch.position[static_cast<std::size_t>(entry.index)];
        if (entry.same_channels == nullptr || source == kUnplanned) continue;
        const LaneKernel* kernel = scratch.steps[source].kernel;
        entry.bounded = kernel != nullptr && kernel->bounded_outputs;
    }
}

Scratch::Unit unit_of(const LaneKernel* kernel, std::uint32_t first, std::uint32_t count) {
    return Scratch::Unit{kernel, first, count, 0, kNone, false, false, nullptr};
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
                Scratch::Step& member = scratch.steps[scratch.sorted[k]];
                member.unit = static_cast<std::uint32_t>(scratch.units.size());
                member.place = k - first;
            }
            scratch.units.push_back(unit_of(head.kernel, first, members));
            largest = std::max<std::size_t>(largest, members);
        } else {
            for (std::uint32_t k = first; k < end; ++k) {
                scratch.steps[scratch.sorted[k]].unit =
                    static_cast<std::uint32_t>(scratch.units.size());
                scratch.units.push_back(unit_of(nullptr, k, 1));
            }
        }
        first = end;
    }
    return largest;
}

// The group `unit` may follow in a chain: the group of as many members in
// which each of its members has the one step it must follow, a different one
// for each. Nothing when there is none.
std::uint32_t chain_source(Scratch& scratch, std::uint32_t unit) {
    const Scratch::Unit& group = scratch.units[unit];
    if (group.kernel == nullptr) return kNone;
    const std::uint32_t first_before = scratch.steps[scratch.sorted[group.first]].only_before;
    if (first_before == kNone) return kNone;
    const std::uint32_t source = scratch.steps[first_before].unit;
    const Scratch::Unit& followed = scratch.units[source];
    if (followed.kernel == nullptr || followed.count != group.count || followed.next != kNone) {
        return kNone;
    }
    // Marks the places taken, in storage that placing the units reuses.
    scratch.ready.assign(group.count, 0);
    for (std::uint32_t k = group.first; k < group.first + group.count; ++k) {
        const std::uint32_t before = scratch.steps[scratch.sorted[k]].only_before;
        if (before == kNone || scratch.steps[before].unit != source) return kNone;
        std::uint64_t& taken = scratch.ready[scratch.steps[before].place];
        if (taken != 0) return kNone;
        taken = 1;
    }
    return source;
}

// Links every group that can follow another in a chain, then orders each
// chained group's steps as the steps they follow are ordered.
void chain_units(Scratch& scratch) {
    for (std::uint32_t unit = 0; unit < scratch.units.size(); ++unit) {
        const std::uint32_t source = chain_source(scratch, unit);
        if (source == kNone) continue;
        scratch.units[source].next = unit;
        scratch.units[unit].chained = true;
    }
    for (const Scratch::Unit& head : scratch.units) {
        if (head.chained) continue;
        for (std::uint32_t unit = head.next; unit != kNone; unit = scratch.units[unit].next) {
            if (scratch.units[unit].kernel == nullptr) continue;  // a mix, one step
            const Scratch::Unit& group = scratch.units[unit];
            const auto begin = scratch.sorted.begin() + group.first;
            std::sort(begin, begin + group.count, [&scratch](std::uint32_t a, std::uint32_t b) {
                return scratch.steps[scratch.steps[a].only_before].place <
                       scratch.steps[scratch.steps[b].only_before].place;
            });
            for (std::uint32_t k = 0; k < group.count; ++k) {
                scratch.steps[scratch.sorted[group.first + k]].place = k;
            }
        }
    }
}

// The step of the mix that can end the chain whose last group is `last`, or
// nothing: a node alone offering a mix kernel whose entries are the group's
// members, each read in this block, and which must follow nothing else.
std::uint32_t mix_reading(const SynthContext& context, std::uint32_t last) {
    const RenderPlan& plan = context.plan;
    const Scratch& scratch = plan.scratch;
    const Scratch::Unit& group = scratch.units[last];
    const std::uint32_t member = scratch.sorted[group.first];
    const std::vector<std::uint32_t>& position = scratch.position;
    for (const graph::EdgeRef edge : context.graph.outgoing(plan.steps[member].node)) {
        if (position[edge.target] == kUnplanned) continue;
        const std::uint32_t at = position[edge.target];
        const Scratch::Step& reader = scratch.steps[at];
        if (at <= member || reader.mix == nullptr || scratch.units[reader.unit].kernel != nullptr ||
            scratch.units[reader.unit].chained) {
            continue;
        }
        const RenderStep& step = plan.steps[at];
        if (step.input_count != group.count) continue;
        // Entries are distinct sources: as many as the members, each a member
        // run before the mix, they are the members one each.
        bool members_only = true;
        for (const NodeInput& entry : plan.inputs_of(step)) {
            const std::uint32_t source = position[static_cast<std::size_t>(entry.index)];
            members_only = members_only && source < at && scratch.steps[source].unit == last;
        }
        for_each_neighbour(context, step.node, [&](std::uint32_t other) {
            members_only = members_only && (other > at || scratch.steps[other].unit == last);
        });
        if (members_only) return at;
    }
    return kNone;
}

// Ends each chain (or group alone) whose last group a mix reads with that mix,
// and orders the chain's groups as the mix's entries are ordered: member k of
// the last group is the mix's entry k, and member k of each group before is
// the one that member k of the next group follows.
void end_chains_in_mixes(SynthContext& context) {
    RenderPlan& plan = context.plan;
    Scratch& scratch = plan.scratch;
    for (std::uint32_t last = 0; last < scratch.units.size(); ++last) {
        if (scratch.units[last].kernel == nullptr || scratch.units[last].next != kNone) continue;
        const std::uint32_t at = mix_reading(context, last);
        if (at == kNone) continue;
        const std::span<const NodeInput> entries = plan.inputs_of(plan.steps[at]);
        for (std::uint32_t k = 0; k < entries.size(); ++k) {
            scratch.steps[scratch.position[static_cast<std::size_t>(entries[k].index)]].place = k;
        }
        for (std::uint32_t unit = last;;) {
            const Scratch::Unit& group = scratch.units[unit];
            const auto begin = scratch.sorted.begin() + group.first;
            std::sort(begin, begin + group.count, [&scratch](std::uint32_t a, std::uint32_t b) {
                return scratch.steps[a].place < scratch.steps[b].place;
            });
            if (!group.chained) break;
            for (std::uint32_t k = group.first; k < group.first + group.count; ++k) {
                const Scratch::Step& follower = scratch.steps[scratch.sorted[k]];
                scratch.steps[follower.only_before].place = follower.place;
            }
            unit = scratch.steps[scratch.steps[scratch.sorted[group.first]].only_before].unit;
        }
        Scratch::Unit& mix = scratch.units[scratch.steps[at].unit];
        mix.chained = true;
        mix.mix = scratch.steps[at].mix;
        scratch.units[last].next = scratch.steps[at].unit;
    }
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

// Appends the unit's run and steps, and readies the units that were waiting
// only for it.
void place_unit(SynthContext& context, std::uint32_t unit) {
    RenderPlan& plan = context.plan;
    Scratch& scratch = plan.scratch;
    Scratch::Unit& placed = scratch.units[unit];
    placed.placed = true;
    plan.runs.push_back(RenderRun{placed.kernel, static_cast<std::uint32_t>(plan.order.size()),
                                  placed.count, placed.chained, placed.mix});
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

// Places the units, each as soon as every unit it must follow is placed, the
// one whose first step comes first in the walk first: without groups, that is
// the walk's order itself. A chained group goes right after the one it follows.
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
        if (scratch.units[unit].placed) continue;  // placed in its chain already
        place_unit(context, unit);
        // A chained group follows only the group before it, so placing that
        // one has made it ready.
        for (std::uint32_t next = scratch.units[unit].next; next != kNone;
             next = scratch.units[next].next) {
            if (scratch.units[next].waiting != 0) {
                invariant_failure("a chained group waits for more than its chain");
            }
            place_unit(context, next);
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
            plan.runs.push_back(RenderRun{nullptr, at, 1, false});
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
    note_bounded_sources(plan);
    const std::size_t largest = form_units(plan);
    chain_units(scratch);
    end_chains_in_mixes(context);
    reserve_at_least(plan.members, largest);
    plan.members.resize(std::max(plan.members.size(), largest));
    place_units(context);
}

}  // namespace synthesis
