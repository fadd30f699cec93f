#include "revive_silenced.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "chain_feeds.hpp"
#include "engine/build_node.hpp"
#include "synthesis/invariant.hpp"
#include "update_memory.hpp"

namespace engine {

namespace {

bool is_revived(const MusicEngine& engine, std::uint32_t index) {
    const std::vector<RevivedNode>& revived = engine.revival.revived;
    return std::any_of(revived.begin(), revived.end(),
                       [index](const RevivedNode& node) { return node.index == index; });
}

void add_revived(MusicEngine& engine, std::uint32_t index, BuiltNode& node) {
    std::vector<RevivedNode>& revived = engine.revival.revived;
    make_room(engine, revived, revived.size() + 1);
    revived.push_back(RevivedNode{index, std::move(node.slot)});
}

// A silenced node of the new graph that no fresh node replaces yet.
bool any_left_silenced(const MusicEngine& engine) {
    for (const auto& [chain, nodes] : engine.chain_node_map) {
        for (std::uint32_t index : nodes) {
            const synthesis::NodeSlot* slot = engine.synth_context.slot(index);
            if (slot != nullptr && slot->silenced && !is_revived(engine, index)) return true;
        }
    }
    return false;
}

// The new graph's connections but those into the output (which is never
// silenced), by target and then in wiring order.
void collect_feeds(MusicEngine& engine) {
    std::vector<Feed>& feeds = engine.revival.feeds;
    std::size_t count = 0;
    for_each_feed(engine, [&count](std::uint32_t, std::uint32_t, FeedKind kind) {
        if (kind != FeedKind::Output) ++count;
    });
    feeds.clear();
    make_room(engine, feeds, count);
    std::uint64_t order = 0;
    for_each_feed(engine, [&](std::uint32_t source, std::uint32_t target, FeedKind kind) {
        if (kind != FeedKind::Output) feeds.push_back(Feed{target, order++, source});
    });
    std::sort(feeds.begin(), feeds.end(), [](const Feed& a, const Feed& b) {
        return a.target != b.target ? a.target < b.target : a.order < b.order;
    });
}

// Whether a node of the new graph reads the same sources, in the same order, as
// it did in the graph as it stands (wired in the same order by the last update;
// an edge list holds the latest edge first).
bool same_inputs(const MusicEngine& engine, std::uint32_t index) {
    const std::vector<Feed>& feeds = engine.revival.feeds;
    const auto first = std::lower_bound(
        feeds.begin(), feeds.end(), index,
        [](const Feed& feed, std::uint32_t target) { return feed.target < target; });
    auto last = first;
    while (last != feeds.end() && last->target == index) ++last;
    for (const graph::EdgeRef edge : engine.synth_context.graph.incoming(index)) {
        if (last == first || (--last)->source != edge.source) return false;
    }
    return last == first;
}

// Marks every node that the update changes, adds or connects otherwise, and
// every node those feed, transitively.
void mark_reached(MusicEngine& engine) {
    RevivalMemory& memory = engine.revival;
    const std::uint32_t bound = engine.synth_context.graph.node_bound();
    memory.reached.clear();
    make_room(engine, memory.reached, bound);
    memory.reached.assign(bound, 0);
    for (std::uint32_t index : engine.added_nodes) memory.reached[index] = 1;
    for (std::uint32_t index : memory.changed) memory.reached[index] = 1;
    for (const auto& [chain, nodes] : engine.chain_node_map) {
        for (std::uint32_t index : nodes) {
            if (!same_inputs(engine, index)) memory.reached[index] = 1;
        }
    }
    // Until nothing more is reached: one pass per step of the longest path,
    // and a loop of references ends as any other.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Feed& feed : memory.feeds) {
            if (memory.reached[feed.source] != 0 && memory.reached[feed.target] == 0) {
                memory.reached[feed.target] = 1;
                grew = true;
            }
        }
    }
}

}  // namespace

void start_revival(MusicEngine& engine) {
    RevivalMemory& memory = engine.revival;
    memory.changed.clear();
    make_room(engine, memory.changed, engine.param_updates.size());
    if (!memory.revived.empty()) synthesis::invariant_failure("revived nodes of an earlier update");
}

void note_changed(MusicEngine& engine, std::uint32_t target) {
    engine.revival.changed.push_back(target);
}

std::optional<UpdateError> rebuild_silenced(MusicEngine& engine, const ParamUpdate& update,
                                            std::uint32_t target) {
    const auto entry = engine.parsed_chains.find(update.chain);
    if (entry == engine.parsed_chains.end() || update.position >= entry->second.node_names.size()) {
        synthesis::invariant_failure("a parameter update outside the parsed chains");
    }
    BuildNodeResult built =
        build_node(entry->second.node_names[update.position], update.params, engine.sample_table,
                   engine.bpm, engine.sample_rate, engine.seed);
    if (auto* error = std::get_if<UpdateError>(&built)) return std::move(*error);
    BuiltNode& node = std::get<BuiltNode>(built);
    if (!node.references.empty()) {
        engine.reference_requests.push_back(
            ReferenceRequest{std::move(node.references), update.chain, update.position});
    }
    add_revived(engine, target, node);
    return std::nullopt;
}

void revive_reached(MusicEngine& engine) {
    if (!any_left_silenced(engine)) return;
    collect_feeds(engine);
    mark_reached(engine);
    for (const auto& [chain, nodes] : engine.chain_node_map) {
        const auto entry = engine.parsed_chains.find(chain);
        if (entry == engine.parsed_chains.end()) continue;  // the live input
        for (std::size_t position = 0; position < nodes.size(); ++position) {
            const std::uint32_t index = nodes[position];
            const synthesis::NodeSlot* slot = engine.synth_context.slot(index);
            if (slot == nullptr || !slot->silenced || engine.revival.reached[index] == 0 ||
                is_revived(engine, index)) {
                continue;
            }
            BuildNodeResult built =
                build_node(entry->second.node_names[position], entry->second.node_params[position],
                           engine.sample_table, engine.bpm, engine.sample_rate, engine.seed);
            if (auto* node = std::get_if<BuiltNode>(&built)) {
                // The update requested this node's references with its
                // unchanged parameters already.
                if (!node->references.empty()) release(engine, std::move(node->references));
                add_revived(engine, index, *node);
            } else {
                // Parameters that no longer build (a form a parameter message
                // took but the factory refuses): the node stays silent, as it
                // was, and the update goes on.
                release(engine, std::move(built));
            }
        }
    }
}

// Same index, the node object swapped into the slot (the old one goes to the
// reclaimer), its outputs zeroed in place (the graph processor's plan keeps
// views of them), no longer silenced. Their edges are rebuilt with every other
// node's.
void swap_in_revived(MusicEngine& engine) {
    for (RevivedNode& node : engine.revival.revived) {
        synthesis::NodeSlot* slot = engine.synth_context.slot(node.index);
        if (slot == nullptr) synthesis::invariant_failure("a revived node without a slot");
        if (slot->outputs.size() != node.slot.outputs.size()) {
            synthesis::invariant_failure("a revived node with another channel count");
        }
        release(engine, std::exchange(slot->node, std::move(node.slot.node)));
        release(engine, std::move(node.slot));
        for (synthesis::SampleBlock& block : slot->outputs) block.fill(0.0f);
        slot->silenced = false;
    }
    engine.revival.revived.clear();
}

void release_revived(MusicEngine& engine) {
    for (RevivedNode& node : engine.revival.revived) release(engine, std::move(node.slot));
    engine.revival.revived.clear();
}

}  // namespace engine
