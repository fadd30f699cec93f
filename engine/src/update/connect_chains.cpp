#include <string>
#include <utility>

#include "chain_feeds.hpp"
#include "engine/build_node.hpp"
#include "engine/music_engine.hpp"
#include "revive_silenced.hpp"
#include "synthesis/invariant.hpp"
#include "update_memory.hpp"

namespace engine {

namespace {

using language::NodeParam;
using synthesis::NodeMessage;

// The parameter messages a kept node gets for its changed parameters. A
// failure (a sample the table lacks, a form the node cannot take) ends the
// update; messages already sent stay in effect.
std::optional<UpdateError> send_param_update(MusicEngine& engine, const ParamUpdate& update,
                                             std::uint32_t target) {
    synthesis::SynthContext& context = engine.synth_context;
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
            context.send(target, NodeMessage::ParamSequence{position, sequence->events});
            SequenceReferences references = sequence_references(sequence->events);
            engine.reference_requests.push_back(
                ReferenceRequest{std::move(references.names), update.chain, update.position});
            context.send(target, NodeMessage::ReferenceOrder{std::move(references.map)});
        } else if (const auto* pattern = std::get_if<NodeParam::Pattern>(&param.value)) {
            std::vector<synthesis::NumberEvent> numbers;
            std::vector<synthesis::SampleEvent> samples;
            synthesis::SampleMap sample_map;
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

std::optional<UpdateError> check_references(const MusicEngine& engine) {
    for (const ReferenceRequest& request : engine.reference_requests) {
        for (const std::string& name : request.names) {
            if (is_loose(name)) {
                bool found = false;
                for (const auto& entry : engine.chain_node_map) {
                    if (loose_reads(name, entry.first)) {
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

// Takes a node out of the graph; what it holds goes to the reclaimer.
void remove_node(MusicEngine& engine, std::uint32_t index) {
    if (std::optional<synthesis::NodeSlot> slot = engine.synth_context.graph.remove_node(index)) {
        release(engine, std::move(*slot));
    }
}

void roll_back(MusicEngine& engine) {
    for (std::uint32_t index : engine.added_nodes) remove_node(engine, index);
    release(engine, std::move(engine.chain_node_map));
    engine.chain_node_map = engine.chain_node_snapshot;
}

void link(synthesis::SynthContext& context, std::uint32_t source, std::uint32_t target,
          NodeMessage message) {
    if (!context.graph.add_edge(source, target)) {
        synthesis::invariant_failure("an edge between nodes that do not exist");
    }
    context.send(target, std::move(message));
}

void rebuild_connections(MusicEngine& engine) {
    synthesis::SynthContext& context = engine.synth_context;
    context.graph.clear_edges();
    for (std::uint32_t index = 0; index < context.graph.node_bound(); ++index) {
        context.send(index, NodeMessage::InputClear{});
    }
    // A reader takes its references in request order, then (inserted in front
    // of them) the node before it in its chain.
    for_each_feed(engine, [&context](std::uint32_t source, std::uint32_t target, FeedKind kind) {
        link(context, source, target,
             kind == FeedKind::Reference ? NodeMessage{NodeMessage::InputPush{source}}
                                         : NodeMessage{NodeMessage::InputInsert{0, source}});
    });
}

// Chains the new score no longer has: their nodes are doomed.
void drop_removed_chains(MusicEngine& engine) {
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
}

// Highest old position first, then lowest new position first: each chain's
// node list turns from the old order into the new one.
void reorder_chains(MusicEngine& engine) {
    while (!engine.removals.empty()) {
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
}

// Kept nodes take their changed parameters; a silenced one is rebuilt from
// them instead. Stops at the first failure, leaving the messages sent so far
// in effect.
std::optional<UpdateError> update_kept_nodes(MusicEngine& engine) {
    while (!engine.param_updates.empty()) {
        const ParamUpdate update = std::move(engine.param_updates.back());
        engine.param_updates.pop_back();
        if (!engine.chain_node_map.contains(update.chain)) continue;
        const std::uint32_t target = node_at(engine.chain_node_map, update.chain, update.position);
        const synthesis::NodeSlot* slot = engine.synth_context.slot(target);
        note_changed(engine, target);
        auto error = slot != nullptr && slot->silenced ? rebuild_silenced(engine, update, target)
                                                       : send_param_update(engine, update, target);
        if (error) return error;
    }
    return std::nullopt;
}

// The update stands: revived nodes take their places, doomed ones leave, the
// edges are made anew and the new tables become the ones applied.
void commit(MusicEngine& engine) {
    revive_reached(engine);
    swap_in_revived(engine);
    for (std::uint32_t index : engine.doomed_nodes) remove_node(engine, index);
    rebuild_connections(engine);

    release(engine, std::move(engine.applied_chains));
    engine.applied_chains = engine.parsed_chains;
    release(engine, std::move(engine.chain_node_snapshot));
    engine.chain_node_snapshot = engine.chain_node_map;
}

// The update fails: the nodes it added and the revivals it built go, and the
// chains' node lists are as they were.
void abandon(MusicEngine& engine) {
    release_revived(engine);
    roll_back(engine);
}

}  // namespace

std::optional<UpdateError> connect_chains(MusicEngine& engine) {
    drop_removed_chains(engine);
    reorder_chains(engine);
    start_revival(engine);
    std::optional<UpdateError> error = update_kept_nodes(engine);
    if (!error) error = check_references(engine);
    if (error) {
        abandon(engine);
        return error;
    }
    commit(engine);
    return std::nullopt;
}

}  // namespace engine
