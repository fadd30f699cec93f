#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "graph/bit_set.hpp"
#include "synthesis/lane_kernel.hpp"
#include "synthesis/node_inputs.hpp"

namespace synthesis {

struct NodeSlot;

// One node of a render plan: the node to run, where its NodeInputs entries
// lie in RenderPlan::inputs, and what the processor looked up for it once the
// walk was done, so that a block looks nothing up.
struct RenderStep {
    std::uint32_t node;
    std::uint32_t first_input;
    std::uint32_t input_count;
    // The node's slot. Its address holds while the graph's version does (only
    // adding or removing a node moves slots); the node object in it is read
    // every block, so a node swapped in place is the one that runs.
    NodeSlot* slot = nullptr;
    // The node's entries, inputs[first_input, first_input + input_count).
    const NodeInput* inputs = nullptr;
    // Some reader's entry points at the node's channel mark and the node has
    // more than one channel: only then does the processor compare its channels
    // after its block (a mark nobody reads is left as it is).
    bool mark_read = false;
};

// One run of a block: a node alone (no kernel, one step) or a group of nodes
// of one kind that a lane kernel renders together. Its steps are
// RenderPlan::order[first, first + count), as walk positions (indices into
// RenderPlan::steps), a group's in walk order or, chained, in the order of
// the members they follow.
//
// A chained run follows the run before it, a group of as many members, in
// which member j is the only node that member j of this run must follow: the
// two (and any run chained after) run together, a few members at a time, so
// that each voice's blocks are still in the cache when the next stage reads
// them.
//
// A chain may end in a mix: a node alone (`mix` set, chained) whose entries
// are the last stage's members, one each, and which follows nothing else. The
// chain then runs in the order of the mix's entries, and the mix adds each
// stretch of them as soon as the stretch is done and checked (see MixKernel).
struct RenderRun {
    const LaneKernel* kernel;
    std::uint32_t first;
    std::uint32_t count;
    bool chained = false;
    const MixKernel* mix = nullptr;
};

// What prepare_render_plan works with while it groups; kept to reuse the
// storage. Walk positions index the per-step lists, node indices `position`.
struct RenderPlanScratch {
    struct Step {
        std::uint32_t level;  // 1 + the highest level of the nodes it must follow
        std::uint32_t unit;   // the run it joins
        const LaneKernel* kernel;
        std::uint32_t only_before;  // the one step it must follow, if just one
        std::uint32_t place;        // its place among its unit's steps
        const MixKernel* mix;       // the steps its node offers, if it mixes
    };
    struct Unit {
        const LaneKernel* kernel;
        std::uint32_t first;  // into `sorted`
        std::uint32_t count;
        std::uint32_t waiting;  // runs it must follow that are not yet placed
        std::uint32_t next;     // the unit chained after it, if any
        bool chained;           // follows another unit in a chain
        bool placed;
        const MixKernel* mix;  // a mix that ends a chain
    };
    std::vector<std::uint32_t> position;  // by node index: its walk position
    std::vector<Step> steps;              // by walk position
    std::vector<std::uint32_t> sorted;    // walk positions by kernel, level, position
    std::vector<Unit> units;
    std::vector<std::uint64_t> ready;  // a heap of units that may be placed next
};

// What the graph processor prepares from the shape of a graph and reuses every
// block until the shape changes: the walk's order (sources first), for each
// node the entries of its NodeInputs, and the runs a block makes of them.
// Rebuilding keeps the storage, so a rebuild allocates only when the graph has
// grown.
//
// The runs hold every step once. Nodes whose kind offers a lane kernel are
// grouped (see lane_kernel.hpp) where they are at the same depth of the graph
// (the same level: one more than the deepest node they must follow, where a
// node follows the sources it reads this block and precedes a source it reads
// through a cycle), so that no member ever reads another and every source of
// a member has run before the group. Runs are placed in the walk's order where
// nothing holds one back: a graph without groups runs in the walk's order. A
// group whose members each follow one member of another group, and nothing
// else, is chained to that group, and a mix of a chain's last group may end
// the chain (see RenderRun).
struct RenderPlan {
    std::vector<RenderStep> steps;     // in the walk's order
    std::vector<NodeInput> inputs;     // every step's entries, one step after another
    std::vector<std::uint32_t> order;  // walk positions in running order
    std::vector<RenderRun> runs;       // in running order
    std::vector<LaneMember> members;   // a group's members for one block
    graph::BitSet listed;              // sources already listed for the step being built
    RenderPlanScratch scratch;
    std::uint64_t graph_version = 0;
    std::uint32_t start = 0;
    bool built = false;
    // Off, every node runs alone in the walk's order (for tests that compare).
    // Takes effect with the next plan: set `built` to false after changing it.
    bool group_lanes = true;
    // By node index: 1 when all the node's output channels held the same
    // samples, bit for bit, after its last block of this plan (see
    // channels_alike); its readers' entries point here. Kept up to date only
    // for nodes whose mark some entry points at (RenderStep::mark_read).
    std::vector<std::uint8_t> same_channels;
    // By node index, while the plan is prepared: 1 when an entry points at the
    // node's mark.
    std::vector<std::uint8_t> marks_read;

    // Whether the plan was made for this start and this version of the graph.
    bool fits(std::uint64_t version, std::uint32_t from) const {
        return built && graph_version == version && start == from;
    }

    std::span<const NodeInput> inputs_of(const RenderStep& step) const {
        return std::span<const NodeInput>(step.inputs, step.input_count);
    }

    // Calls room(list, entries) for every list of the plan with the entries
    // it holds for a graph of `nodes` nodes below index `bound` and `edges`
    // edges, so that an owner can make that room ahead (off the audio thread,
    // or freeing old storage where it chooses).
    template <class Room>
    void for_each_list(std::size_t nodes, std::size_t bound, std::size_t edges, Room&& room) {
        room(steps, nodes);
        room(inputs, edges);
        room(order, nodes);
        room(runs, nodes);
        room(members, nodes);
        room(same_channels, bound);
        room(marks_read, bound);
        room(scratch.position, bound);
        room(scratch.steps, nodes);
        room(scratch.sorted, nodes);
        room(scratch.units, nodes);
        room(scratch.ready, nodes);
    }
};

}  // namespace synthesis
