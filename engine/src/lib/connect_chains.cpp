/*
 * Applies a parsed score to the running graph in two phases. The first phase marks the nodes of
 * vanished chains and of queued removals as doomed, adds pending nodes and inserts them into their
 * chains' lists, and sends changed parameters to kept nodes. Silenced nodes are rebuilt aside, and
 * every requested reference is checked. A failure in this phase rolls back: added nodes leave and
 * the node map returns to the snapshot. Only after every check passes does it commit: revived
 * nodes swap in, doomed nodes leave, every edge is rebuilt, and the applied chains and snapshot
 * are refreshed.
 */
#include <string>
#include <utility>

#include "engine/build_node.hpp"
#include "engine/music_engine.hpp"
#include "synthesis/invariant.hpp"
#include "update_memory.hpp"

namespace engine {

namespace {

using language::NodeParam;
using synthesis::NodeMessage;

// A name containing .. is matched against every chain whose name starts with its prefix.
bool is_loose(const std::string& name) { return name.find("..") != std::string::npos; }

// A loose name's prefix: the name with every ".." removed.
std::string loose_prefix(const std::string& name) {
    // For example, '~drum..' gives '~drum', which matches ~drum itself as well as ~drum1 and
    // ~drum2. A .. inside a name is removed too, so 'a..b' gives 'ab'.
    std::string prefix;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 2, "..") == 0) {
            ++i;
            continue;
        }
        prefix.push_back(name[i]);
    }
    return prefix;
}

// Returns the node index at a chain position. A missing chain or a position past the end is a
// broken invariant, not an update error.
std::uint32_t node_at(const ChainNodeMap& map, const std::string& chain, std::uint64_t position) {
    const auto found = map.find(chain);
    if (found == map.end() || position >= found->second.size()) {
        synthesis::invariant_failure("a chain position outside its node list");
    }
    return found->second[position];
}

std::uint32_t last_node(const std::vector<std::uint32_t>& nodes) {
    if (nodes.empty()) synthesis::invariant_failure("the last node of an empty chain");
    return nodes.back();
}

// The parameter messages a kept node gets for its changed parameters. A
// failure (a sample the table lacks, a form the node cannot take) ends the
// update; messages already sent stay in effect.
std::optional<UpdateError> send_param_update(MusicEngine& engine, const ParamUpdate& update,
                                             std::uint32_t target) {
    synthesis::SynthContext& context = engine.synth_context;
    // k becomes the message's position. A reference is not sent as a message; it is queued as a
    // reference request for this chain position, so rebuild_connections links it once the update
    // commits.
    for (std::size_t k = 0; k < update.params.size(); ++k) {
        const auto position = static_cast<std::uint8_t>(k);
        const NodeParam& param = update.params[k];
        if (const auto* number = std::get_if<NodeParam::Number>(&param.value)) {
            context.send(target, NodeMessage::ParamNumber{position, number->value});
        } else if (const auto* flag = std::get_if<NodeParam::Bool>(&param.value)) {
            context.send(target, NodeMessage::ParamFlag{flag->value, position});
        } else if (const auto* list = std::get_if<NodeParam::NumberList>(&param.value)) {
            context.send(target, NodeMessage::ParamNumberList{position, list->values});
        } else if (const auto* reference = std::get_if<NodeParam::Reference>(&param.value)) {
            engine.reference_requests.push_back(
                ReferenceRequest{{reference->text}, update.chain, update.position});
        } else if (const auto* symbol = std::get_if<NodeParam::Symbol>(&param.value)) {
            const auto sample = engine.sample_table.find(symbol->text);
            if (sample == engine.sample_table.end()) {
                return UpdateError{UpdateError::MissingSample{symbol->text}};
            }
            context.send(target, NodeMessage::ParamSample{position, sample->second});
        } else if (const auto* text = std::get_if<NodeParam::Text>(&param.value)) {
            context.send(target, NodeMessage::ParamText{position, text->text});
        } else if (const auto* sequence = std::get_if<NodeParam::Sequence>(&param.value)) {
            // The new events are sent first. Then their references are requested, and the node is
            // told which input index each reference name takes, both from the same
            // sequence_references result.
            context.send(target, NodeMessage::ParamSequence{position, sequence->events});
            SequenceReferences references = sequence_references(sequence->events);
            engine.reference_requests.push_back(
                ReferenceRequest{std::move(references.names), update.chain, update.position});
            context.send(target, NodeMessage::ReferenceOrder{std::move(references.map)});
        } else if (const auto* pattern = std::get_if<NodeParam::Pattern>(&param.value)) {
            std::vector<synthesis::NumberEvent> numbers;
            std::vector<synthesis::SampleEvent> samples;
            synthesis::SampleMap sample_map;
            // Number items and text items are gathered separately. Text items must name samples,
            // and one missing sample ends the update.
            for (const language::PatternItem& item : pattern->items) {
                if (const auto* value = std::get_if<NodeParam::Number>(&item.value.value)) {
                    numbers.push_back({value->value, item.time});
                } else if (const auto* name = std::get_if<NodeParam::Text>(&item.value.value)) {
                    const auto sample = engine.sample_table.find(name->text);
                    if (sample == engine.sample_table.end()) {
                        return UpdateError{UpdateError::MissingSample{name->text}};
                    }
                    sample_map.insert_or_assign(name->text, sample->second);
                    samples.push_back({name->text, item.time});
                }
            }
            // If any item named a sample, the node gets a sample pattern and the number items are
            // dropped. Otherwise it gets the numbers; an empty pattern also takes this path.
            if (!samples.empty()) {
                context.send(target, NodeMessage::SamplePattern{std::move(samples), pattern->span,
                                                                std::move(sample_map)});
            } else {
                context.send(target, NodeMessage::NumberPattern{std::move(numbers), pattern->span});
            }
        } else if (const auto* points = std::get_if<NodeParam::Points>(&param.value)) {
            context.send(target, NodeMessage::ParamValue{NodeParam{*points}, position});
        } else if (std::holds_alternative<NodeParam::Event>(param.value)) {
            // The factory refuses an event list without a span; a kept node is
            // held to the same rule rather than silently keeping its old value.
            return UpdateError{UpdateError::Unplayable{
                "cannot use an event list without a span; write a span after it, such as (1)"}};
        }
    }
    return std::nullopt;
}

// Checks every queued request. A loose name needs at least one chain in the node map with its
// prefix. An exact name passes if the new score parses it or it already has nodes. The first name
// that fails becomes the error.
std::optional<UpdateError> check_references(const MusicEngine& engine) {
    for (const ReferenceRequest& request : engine.reference_requests) {
        for (const std::string& name : request.names) {
            if (is_loose(name)) {
                const std::string prefix = loose_prefix(name);
                bool found = false;
                for (const auto& entry : engine.chain_node_map) {
                    if (entry.first.starts_with(prefix)) {
                        found = true;
                        break;
                    }
                }
                if (!found) return UpdateError{UpdateError::MissingReference{name}};
            } else if (!engine.parsed_chains.contains(name) &&
                       !engine.chain_node_map.contains(name)) {
                return UpdateError{UpdateError::MissingReference{name}};
            }
        }
    }
    return std::nullopt;
}

// A node that the graph processor silenced gets its changed parameters as a
// fresh node: built from them as a new node would be, its references requested
// as a built node's are. It enters its slot only once the update is sure to
// succeed (see swap_in_revived); until then the old graph stays as it was.
struct RevivedNode {
    std::uint32_t index;
    synthesis::NodeSlot slot;
};

std::optional<UpdateError> rebuild_silenced(MusicEngine& engine, const ParamUpdate& update,
                                            std::uint32_t target,
                                            std::vector<RevivedNode>& revived) {
    // The update names a chain position that the parse produced, so a miss here is a broken
    // invariant.
    const auto entry = engine.parsed_chains.find(update.chain);
    if (entry == engine.parsed_chains.end() || update.position >= entry->second.node_names.size()) {
        synthesis::invariant_failure("a parameter update outside the parsed chains");
    }
    // The node is built by the keyword at that position from the update's parameters alone, as a
    // new node would be. A build error ends the update.
    BuildNodeResult built =
        build_node(entry->second.node_names[update.position], update.params, engine.sample_table,
                   engine.bpm, engine.sample_rate, engine.seed);
    if (auto* error = std::get_if<UpdateError>(&built)) return std::move(*error);
    BuiltNode& node = std::get<BuiltNode>(built);
    if (!node.references.empty()) {
        engine.reference_requests.push_back(
            ReferenceRequest{std::move(node.references), update.chain, update.position});
    }
    // Held aside with its target index; swap_in_revived or release_revived then decides what
    // happens to it.
    revived.push_back(RevivedNode{target, std::move(node.slot)});
    return std::nullopt;
}

// The fresh nodes take the silenced nodes' places: same index, the node object
// swapped into the slot (the old one goes to the reclaimer), its outputs zeroed
// in place (the graph processor's plan keeps views of them), no longer
// silenced. Their edges are rebuilt with every other node's.
void swap_in_revived(MusicEngine& engine, std::vector<RevivedNode>& revived) {
    for (RevivedNode& node : revived) {
        synthesis::NodeSlot* slot = engine.synth_context.slot(node.index);
        if (slot == nullptr) synthesis::invariant_failure("a revived node without a slot");
        // The slot's output blocks stay where they are and are only zeroed, so the fresh node must
        // come with the same number of them.
        if (slot->outputs.size() != node.slot.outputs.size()) {
            synthesis::invariant_failure("a revived node with another channel count");
        }
        // std::exchange puts the fresh node in the slot and hands the old one to release.
        release(engine, std::exchange(slot->node, std::move(node.slot.node)));
        for (synthesis::SampleBlock& block : slot->outputs) block.fill(0.0f);
        slot->silenced = false;
    }
    revived.clear();
}

// Fresh nodes of an update that failed: they never took a slot.
void release_revived(MusicEngine& engine, std::vector<RevivedNode>& revived) {
    for (RevivedNode& node : revived) release(engine, std::move(node.slot));
    revived.clear();
}

// Takes a node out of the graph; what it holds goes to the reclaimer.
void remove_node(MusicEngine& engine, std::uint32_t index) {
    if (std::optional<synthesis::NodeSlot> slot = engine.synth_context.graph.remove_node(index)) {
        release(engine, std::move(*slot));
    }
}

// Undoes only what this update added to the graph and the node map. Added nodes are removed by
// index, and the edited node map goes to the reclaimer, replaced by a copy of the snapshot from
// the last commit.
void roll_back(MusicEngine& engine) {
    for (std::uint32_t index : engine.added_nodes) remove_node(engine, index);
    release(engine, std::move(engine.chain_node_map));
    engine.chain_node_map = engine.chain_node_snapshot;
}

// Every edge comes with its input message to the target, so the graph and the node's inputs agree.
// An edge between missing nodes is a broken invariant.
void link(synthesis::SynthContext& context, std::uint32_t source, std::uint32_t target,
          NodeMessage message) {
    if (!context.graph.add_edge(source, target)) {
        synthesis::invariant_failure("an edge between nodes that do not exist");
    }
    context.send(target, std::move(message));
}

void rebuild_connections(MusicEngine& engine) {
    synthesis::SynthContext& context = engine.synth_context;
    // All edges and every node's inputs are cleared first, then rebuilt from scratch: reference
    // links in request order first, then each chain's own links.
    context.graph.clear_edges();
    for (std::uint32_t index = 0; index < context.graph.node_bound(); ++index) {
        context.send(index, NodeMessage::InputClear{});
    }

    for (const ReferenceRequest& request : engine.reference_requests) {
        const std::uint32_t target = node_at(engine.chain_node_map, request.chain, request.position);
        for (const std::string& name : request.names) {
            if (is_loose(name)) {
                const std::string prefix = loose_prefix(name);
                // A loose name links the last node of every matching chain, each pushed as one
                // more input of the target.
                for (const auto& [chain, nodes] : engine.chain_node_map) {
                    if (!chain.starts_with(prefix)) continue;
                    const std::uint32_t source = last_node(nodes);
                    link(context, source, target, NodeMessage::InputPush{source});
                }
            } else {
                const auto found = engine.chain_node_map.find(name);
                if (found == engine.chain_node_map.end()) {
                    synthesis::invariant_failure("a checked reference without a chain");
                }
                const std::uint32_t source = last_node(found->second);
                link(context, source, target, NodeMessage::InputPush{source});
            }
        }
    }

    for (const auto& [chain, nodes] : engine.chain_node_map) {
        // Within a chain, each node feeds the next as input 0. With nodes [4, 7, 9], 4 feeds 7 and
        // 7 feeds 9.
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
            link(context, nodes[i], nodes[i + 1], NodeMessage::InputInsert{0, nodes[i]});
        }
        // A chain whose name has no ~ ends at the destination. A chain with ~ in its name is
        // linked onward only through references to it.
        if (chain.find('~') == std::string::npos && !nodes.empty()) {
            link(context, nodes.back(), context.destination,
                 NodeMessage::InputInsert{0, nodes.back()});
        }
    }
}

}  // namespace

std::optional<UpdateError> connect_chains(MusicEngine& engine) {
    // Chains the new score no longer has.
    for (const auto& [chain, entry] : engine.applied_chains) {
        if (engine.parsed_chains.contains(chain)) continue;
        const auto found = engine.chain_node_map.find(chain);
        if (found == engine.chain_node_map.end()) {
            synthesis::invariant_failure("an applied chain without nodes");
        }
        engine.doomed_nodes.insert(engine.doomed_nodes.end(), found->second.begin(),
                                   found->second.end());
        engine.chain_node_map.erase(found);
    }

    // Highest old position first, then lowest new position first: each chain's
    // node list turns from the old order into the new one.
    while (!engine.removals.empty()) {
        // For example, chain [A, B, C] with removals at 0 and 2 erases position 2 first, giving
        // [A, B], then position 0, giving [B]. Erasing 0 first would leave position 2 outside the
        // list. A removal for a chain already dropped above is skipped.
        const NodeRemoval removal = std::move(engine.removals.back());
        engine.removals.pop_back();
        const auto found = engine.chain_node_map.find(removal.chain);
        if (found == engine.chain_node_map.end()) continue;
        std::vector<std::uint32_t>& nodes = found->second;
        if (removal.position >= nodes.size()) {
            synthesis::invariant_failure("a removal outside its chain");
        }
        engine.doomed_nodes.push_back(nodes[removal.position]);
        nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(removal.position));
    }
    // Pending nodes enter the graph here, before anything is checked, and are recorded in
    // added_nodes so a roll back can take them out. For example, inserting X at 0 and then Y at 2
    // into [B] gives [X, B], then [X, B, Y]. A new chain gets its empty list from operator[].
    for (PendingNode& pending : engine.pending_nodes) {
        std::vector<std::uint32_t>& nodes = engine.chain_node_map[pending.chain];
        const std::uint32_t index = engine.synth_context.add(std::move(pending.slot));
        engine.added_nodes.push_back(index);
        if (pending.position > nodes.size()) {
            synthesis::invariant_failure("a new node beyond the end of its chain");
        }
        nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(pending.position), index);
    }
    engine.pending_nodes.clear();

    std::vector<RevivedNode> revived;
    while (!engine.param_updates.empty()) {
        const ParamUpdate update = std::move(engine.param_updates.back());
        engine.param_updates.pop_back();
        if (!engine.chain_node_map.contains(update.chain)) continue;
        const std::uint32_t target = node_at(engine.chain_node_map, update.chain, update.position);
        const synthesis::NodeSlot* slot = engine.synth_context.slot(target);
        // A silenced node is rebuilt aside rather than sent messages.
        auto error = slot != nullptr && slot->silenced
                         ? rebuild_silenced(engine, update, target, revived)
                         : send_param_update(engine, update, target);
        if (error) {
            release_revived(engine, revived);
            roll_back(engine);
            return error;
        }
    }

    // References are checked only after all updates, because the updates themselves can queue more
    // requests.
    if (auto error = check_references(engine)) {
        release_revived(engine, revived);
        roll_back(engine);
        return error;
    }

    // From here on no UpdateError is returned. Revived nodes swap in before doomed nodes leave,
    // and the edges are rebuilt over the resulting set of nodes.
    swap_in_revived(engine, revived);
    for (std::uint32_t index : engine.doomed_nodes) remove_node(engine, index);
    rebuild_connections(engine);

    // The applied chains and the snapshot become copies of this update's parse and node map, and
    // the old ones go to the reclaimer. The next roll back returns to this point.
    release(engine, std::move(engine.applied_chains));
    engine.applied_chains = engine.parsed_chains;
    release(engine, std::move(engine.chain_node_snapshot));
    engine.chain_node_snapshot = engine.chain_node_map;
    return std::nullopt;
}

}  // namespace engine
