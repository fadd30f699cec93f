#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/bit_set.hpp"
#include "graph/graph.hpp"
#include "synthesis/node/delay/delayn.hpp"
#include "synthesis/node/envelope/envperc.hpp"
#include "synthesis/node/filter/apfmsgain.hpp"
#include "synthesis/node/filter/onepole.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"
#include "synthesis/node/oscillator/squ_osc.hpp"
#include "synthesis/node/oscillator/tri_osc.hpp"
#include "synthesis/node/signal/noise.hpp"
#include "synthesis/node_inputs.hpp"
#include "synthesis/node_message.hpp"
#include "synthesis/node_slot.hpp"
#include "synthesis/non_finite_guard.hpp"
#include "synthesis/render_plan.hpp"

namespace synthesis {

// How a context is made. The capacities are initial reservations, not limits.
struct SynthContextConfig {
    std::uint64_t sample_rate;    // Hz
    std::uint64_t channels;       // output channels of the destination
    std::uint64_t node_capacity;  // graph node slots and visit-stack entries
    std::uint64_t edge_capacity;  // graph edge slots

    // The configuration every context of this system uses.
    static constexpr SynthContextConfig standard() { return {44100, 2, 1024, 1024}; }
    // A context for a network of fixed size, `nodes` nodes (the destination
    // included) and `edges` edges: a compound voice's inner graph, which holds
    // a few dozen nodes at most and of which an update may build hundreds.
    static constexpr SynthContextConfig fixed_network(std::uint64_t nodes, std::uint64_t edges) {
        return {44100, 2, nodes, edges};
    }
};

// Tag (such as "d" or "env_amp") to the index of a tagged inner node; filled by
// the compound constructors right after they add the tagged node.
using ParamTagMap = std::unordered_map<std::string, std::uint32_t>;

// Edges run from a source (whose output is read) to the node that reads it.
using SynthGraph = graph::Graph<NodeSlot>;

// One graph of synth nodes with what it takes to render it block by block
// (run_graph). The engine owns one; every compound node owns a private one.
// Used by one thread at a time; nothing in it locks.
//
// The graph processor walks the graph only when its shape has changed: it
// keeps the running order and every node's inputs (views of the sources'
// output blocks) in `plan` and reuses them for as long as graph.version()
// stays the same and the start node is the same. Every graph call that adds or
// removes a node or an edge, or clears the edges, changes the version. What
// does not change it, and so must keep the plan true:
//   - A slot's `outputs` vector keeps its storage while the node is in the
//     graph: write into its blocks (zeros, to reset), never assign, resize or
//     replace the vector, nor the whole slot. Whoever must do that calls
//     graph.mark_changed() before the next block.
//   - A slot's node object may be swapped for another of the same kind
//     (slot->node = ...; a fresh node in place of a silenced one, say): the
//     processor reaches the node through the slot in every block, but groups
//     nodes by the lane kernel their kind offers (see lane_kernel.hpp). A node
//     of another kind needs graph.mark_changed().
struct SynthContext {
    SynthGraph graph;
    std::vector<std::uint32_t> visit_stack;  // the processor's depth-first stack
    graph::BitSet visited;                   // processor state, see run_graph
    graph::BitSet finished;
    NodeInputs node_inputs;  // shows each node the inputs the plan holds for it
    RenderPlan plan;         // the processor's order and inputs, see above
    ParamTagMap tags;
    SynthContextConfig config;
    std::uint32_t destination;    // a `sum` with config.channels blocks; always present
    NonFiniteGuard non_finite{};  // off unless the owner turns it on (the engine does)

    // A context holding only its destination, at index 0.
    static SynthContext create(SynthContextConfig config);

    // Adds a slot to the graph and returns the new node's index (a freed index
    // when there is one, the most recently freed first).
    std::uint32_t add(NodeSlot slot) { return graph.add_node(std::move(slot)); }

    // Moves a node record into its own heap object, wraps it in a slot of
    // `channels` zeroed blocks and adds it.
    template <class Node>
    std::uint32_t add_node(Node node, std::size_t channels) {
        return add(NodeSlot::create(std::make_unique<Node>(std::move(node)), channels));
    }

    // Typed adds used by the compound constructors.
    std::uint32_t add_mono_sin_osc(sin_osc node) { return add_node(std::move(node), 1); }
    std::uint32_t add_mono_squ_osc(squ_osc node) { return add_node(std::move(node), 1); }
    std::uint32_t add_mono_tri_osc(tri_osc node) { return add_node(std::move(node), 1); }
    std::uint32_t add_mono_delayn(delayn node) { return add_node(std::move(node), 1); }
    std::uint32_t add_mono_onepole(onepole node) { return add_node(std::move(node), 1); }
    std::uint32_t add_mono_apfmsgain(apfmsgain node) { return add_node(std::move(node), 1); }
    std::uint32_t add_mono_noise(noise node) { return add_node(std::move(node), 1); }
    std::uint32_t add_mono_envperc(envperc node) { return add_node(std::move(node), 1); }
    std::uint32_t add_mono_add(synthesis::add node) { return add_node(std::move(node), 1); }
    std::uint32_t add_mono_mul(mul node) { return add_node(std::move(node), 1); }
    std::uint32_t add_stereo_add(synthesis::add node) { return add_node(std::move(node), 2); }
    std::uint32_t add_stereo_mul(mul node) { return add_node(std::move(node), 2); }

    // Connects the nodes in list order: for each consecutive pair (a, b), from
    // the front, adds the edge a -> b and sends b NodeMessage::InputPush a, so
    // b's input list order follows its edge order. Returns the new edge indices
    // in order (none for fewer than two nodes). Every index must name a node
    // (constructors chain only nodes they have just added).
    std::vector<std::uint32_t> chain_nodes(std::span<const std::uint32_t> nodes);
    std::vector<std::uint32_t> chain_nodes(std::initializer_list<std::uint32_t> nodes) {
        return chain_nodes(std::span<const std::uint32_t>(nodes.begin(), nodes.size()));
    }

    // One pair of chain_nodes: the edge a -> b, then InputPush a to b.
    std::uint32_t link_pairs(std::uint32_t a, std::uint32_t b);

    // The slot of a node; null for an index that names no node.
    NodeSlot* slot(std::uint32_t index) { return graph.node(index); }
    const NodeSlot* slot(std::uint32_t index) const { return graph.node(index); }

    // Delivers a message to a node; a message to a free index is dropped.
    void send(std::uint32_t index, NodeMessage message);

    // The node a tag names, if the constructor inserted that tag.
    std::optional<std::uint32_t> tagged(std::string_view tag) const;
};

}  // namespace synthesis
