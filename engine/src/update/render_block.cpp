#include <algorithm>
#include <cmath>
#include <span>

#include "diff/lcs_diff.hpp"
#include "engine/build_node.hpp"
#include "engine/music_engine.hpp"
#include "language/build_ast.hpp"
#include "synthesis/convert.hpp"
#include "synthesis/run_graph.hpp"
#include "update_memory.hpp"

namespace engine {

namespace {

using language::NodeParam;
using language::ParamList;

constexpr std::uint64_t kFrames = synthesis::kBlockFrames;

void copy_live_channel(std::span<const float> source, synthesis::SampleBlock& target) {
    // The host should pass exactly one block; a shorter channel is padded with
    // silence and a longer one cut, so a careless host cannot stop the sound.
    // A sample that is not a finite number enters as 0: the live-input node is
    // the engine's own and no score can give it a fresh state.
    const std::size_t n = std::min<std::size_t>(source.size(), kFrames);
    std::transform(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(n), target.begin(),
                   [](float s) { return std::isfinite(s) ? s : 0.0f; });
    std::fill(target.begin() + static_cast<std::ptrdiff_t>(n), target.end(), 0.0f);
}

void feed_live_input(MusicEngine& engine, LiveInput live_input) {
    if (live_input.empty()) return;
    const auto entry = engine.chain_node_map.find(std::string(kLiveInputChain));
    if (entry == engine.chain_node_map.end() || entry->second.empty()) return;
    synthesis::NodeSlot* slot = engine.synth_context.slot(entry->second.front());
    if (slot == nullptr) return;
    for (std::size_t channel = 0; channel < 2 && channel < live_input.size(); ++channel) {
        if (channel < slot->outputs.size())
            copy_live_channel(live_input[channel], slot->outputs[channel]);
    }
}

// One bar in frames, in the engine's f32 arithmetic: 88200 at 120 bpm and
// 44100 Hz.
std::uint64_t bar_frames(const MusicEngine& engine) {
    return synthesis::saturating_u64((240.0f / engine.bpm) *
                                     static_cast<float>(engine.sample_rate));
}

// Due in the one block per bar whose end lies at most one block past a bar
// boundary. A bar of no frames (an impossible tempo) makes every block due.
bool update_due(const MusicEngine& engine) {
    if (!engine.update_pending) return false;
    if (!engine.quantise_updates) return true;
    const std::uint64_t bar = bar_frames(engine);
    if (bar == 0) return true;
    return (engine.clock + kFrames) % bar <= kFrames;
}

// The chains an unchanged node reads: each reference, and the distinct note
// references of a sequence.
std::vector<std::string> reference_names(const ParamList& params) {
    std::vector<std::string> names;
    for (const NodeParam& param : params) {
        if (const auto* reference = std::get_if<NodeParam::Reference>(&param.value)) {
            names.push_back(reference->text);
        } else if (const auto* sequence = std::get_if<NodeParam::Sequence>(&param.value)) {
            std::vector<std::string> seen = sequence_references(sequence->events).names;
            names.insert(names.end(), seen.begin(), seen.end());
        }
    }
    return names;
}

std::optional<UpdateError> build_into_work_lists(MusicEngine& engine, const std::string& chain,
                                                 std::uint64_t position, const std::string& name,
                                                 const ParamList& params) {
    BuildNodeResult built =
        build_node(name, params, engine.sample_table, engine.bpm, engine.sample_rate, engine.seed);
    if (auto* error = std::get_if<UpdateError>(&built)) return std::move(*error);
    BuiltNode& node = std::get<BuiltNode>(built);
    if (!node.references.empty()) {
        engine.reference_requests.push_back(
            ReferenceRequest{std::move(node.references), chain, position});
    }
    engine.pending_nodes.push_back(PendingNode{chain, position, std::move(node.slot)});
    return std::nullopt;
}

std::optional<UpdateError> diff_chain(MusicEngine& engine, const std::string& chain,
                                      const language::ChainEntry& old_entry,
                                      const language::ChainEntry& new_entry) {
    const auto entries = diff::lcs_diff<std::string>(old_entry.node_names, new_entry.node_names);
    for (const diff::DiffEntry& step : entries) {
        switch (step.kind) {
            case diff::DiffKind::Removed:
                engine.removals.push_back(NodeRemoval{chain, step.old_pos});
                break;
            case diff::DiffKind::Common: {
                const ParamList& before = old_entry.node_params[step.old_pos];
                const ParamList& after = new_entry.node_params[step.new_pos];
                if (before == after) {
                    std::vector<std::string> names = reference_names(after);
                    if (!names.empty()) {
                        engine.reference_requests.push_back(
                            ReferenceRequest{std::move(names), chain, step.new_pos});
                    }
                } else {
                    engine.param_updates.push_back(ParamUpdate{chain, step.new_pos, after});
                }
                break;
            }
            case diff::DiffKind::Added:
                if (auto error = build_into_work_lists(engine, chain, step.new_pos,
                                                       new_entry.node_names[step.new_pos],
                                                       new_entry.node_params[step.new_pos])) {
                    return error;
                }
                break;
        }
    }
    return std::nullopt;
}

// Nodes and parameters of a table.
struct TableSize {
    std::size_t nodes = 0;
    std::size_t params = 0;
};

TableSize size_of(const language::ChainTable& table) {
    TableSize size;
    for (const auto& [chain, entry] : table) {
        size.nodes += entry.node_names.size();
        for (const ParamList& params : entry.node_params) size.params += params.size();
    }
    return size;
}

// Room in the work lists for every entry the update can make, so that none
// grows while it runs (growing frees the old storage here).
void make_room_for_work(MusicEngine& engine) {
    const TableSize now = size_of(engine.parsed_chains);
    const std::size_t before = size_of(engine.applied_chains).nodes;
    make_room(engine, engine.pending_nodes, now.nodes);
    make_room(engine, engine.param_updates, now.nodes);
    make_room(engine, engine.added_nodes, now.nodes);
    // One per node that reads chains, plus one per reference or sequence of a
    // changed parameter list.
    make_room(engine, engine.reference_requests, now.nodes + now.params);
    make_room(engine, engine.removals, before);
    make_room(engine, engine.doomed_nodes, before);
}

// Room in the graph processor's plan for the graph the update leaves, so that
// the next block prepares the plan without growing its storage.
void make_room_for_plan(MusicEngine& engine) {
    synthesis::SynthContext& context = engine.synth_context;
    const synthesis::SynthGraph& graph = context.graph;
    context.plan.for_each_list(
        graph.node_count(), graph.node_bound(), graph.edge_count(),
        [&engine](auto& list, std::size_t count) { make_room(engine, list, count); });
}

// A parse leaves fewer pairs than two per byte of score.
constexpr std::size_t kPairsPerScoreByte = 2;

std::optional<UpdateError> apply_score(MusicEngine& engine) {
    engine.update_pending = false;
    const UpdateMemory memory(engine);
    make_room(engine, engine.parse_memory.records, kPairsPerScoreByte * engine.source_text.size());
    language::BuildResult built = language::build_ast(engine.source_text, engine.parse_memory);
    if (auto* error = std::get_if<language::ParseError>(&built)) {
        return UpdateError{UpdateError::Parse{std::move(*error)}};
    }
    language::ChainTable& table = std::get<language::ChainTable>(built);
    // "~input" is the live-input node's own entry; a chain of that name would
    // take its place in the map and cut the live input off.
    if (table.contains(std::string(kLiveInputChain))) {
        return UpdateError{
            UpdateError::Unplayable{"cannot define the chain ~input: that name is the live input"}};
    }

    release(engine, std::move(engine.parsed_chains));
    engine.parsed_chains = std::move(table);
    // Nodes an update built before it failed never entered the graph.
    for (PendingNode& pending : engine.pending_nodes) {
        if (pending.slot.node) release(engine, std::move(pending.slot));
    }
    engine.pending_nodes.clear();
    engine.param_updates.clear();
    engine.removals.clear();
    engine.added_nodes.clear();
    engine.doomed_nodes.clear();
    engine.reference_requests.clear();
    make_room_for_work(engine);

    for (const auto& [chain, entry] : engine.parsed_chains) {
        const auto old_entry = engine.applied_chains.find(chain);
        if (old_entry != engine.applied_chains.end()) {
            if (auto error = diff_chain(engine, chain, old_entry->second, entry)) return error;
        } else {
            for (std::size_t j = 0; j < entry.node_names.size(); ++j) {
                if (auto error = build_into_work_lists(engine, chain, j, entry.node_names[j],
                                                       entry.node_params[j])) {
                    return error;
                }
            }
        }
    }
    std::optional<UpdateError> connected = connect_chains(engine);
    make_room_for_plan(engine);
    return connected;
}

}  // namespace

BlockOutput render_block(MusicEngine& engine, LiveInput live_input) {
    if (engine.reclaimer) engine.reclaimer->hand_over_overflow();
    feed_live_input(engine, live_input);
    EngineStatus status;
    if (update_due(engine)) {
        if (std::optional<UpdateError> error = apply_score(engine)) status = status_of(*error);
    }
    synthesis::SynthContext& context = engine.synth_context;
    synthesis::run_graph(context, context.destination);
    collect_silenced(engine);
    report_silenced(engine.silence_report, status);
    engine.clock += kFrames;
    return BlockOutput{context.slot(context.destination)->outputs, status};
}

}  // namespace engine
