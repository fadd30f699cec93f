/*
 * Builds the engine's context: a graph sized from the config, walk storage reserved up front, and
 * a sum node as destination. Edges are made by adding a graph edge and then telling the target, by
 * InputPush, which source it now reads. Messages and tag lookups go to nodes by index.
 */
#include "synthesis/context.hpp"

#include <memory>

#include "synthesis/invariant.hpp"
#include "synthesis/node/sum/sum.hpp"

namespace synthesis {

SynthContext SynthContext::create(SynthContextConfig config) {
    SynthContext context{
        SynthGraph(config.node_capacity, config.edge_capacity), {}, {}, {}, {}, {}, {}, config, 0};
    // Reserved to node_capacity so the walk does not allocate until the graph outgrows it.
    context.visit_stack.reserve(config.node_capacity);
    context.visited.reserve(config.node_capacity);
    context.finished.reserve(config.node_capacity);
    context.plan.listed.reserve(config.node_capacity);
    context.destination = context.add(NodeSlot::create(std::make_unique<sum>(), config.channels));
    return context;
}

std::uint32_t SynthContext::link_pairs(std::uint32_t a, std::uint32_t b) {
    std::optional<graph::EdgeIndex> edge = graph.add_edge(a, b);
    if (!edge) invariant_failure("no node exists for the given index");
    // Sent only after the edge exists, so the target's input list gains sources in the order edges
    // are made.
    graph.node(b)->node->receive_message(NodeMessage::InputPush{a});
    return *edge;
}

std::vector<std::uint32_t> SynthContext::chain_nodes(std::span<const std::uint32_t> nodes) {
    std::vector<std::uint32_t> edges;
    // Fewer than two nodes links nothing and returns an empty list.
    if (nodes.size() < 2) return edges;
    edges.reserve(nodes.size() - 1);
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        edges.push_back(link_pairs(nodes[i], nodes[i + 1]));
    }
    return edges;
}

void SynthContext::send(std::uint32_t index, NodeMessage message) {
    // A message to an index with no node is dropped.
    if (NodeSlot* target = graph.node(index)) target->node->receive_message(std::move(message));
}

std::optional<std::uint32_t> SynthContext::tagged(std::string_view tag) const {
    auto found = tags.find(std::string(tag));
    if (found == tags.end()) return std::nullopt;
    return found->second;
}

}  // namespace synthesis
