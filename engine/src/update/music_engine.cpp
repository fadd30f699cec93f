#include "engine/music_engine.hpp"

#include <memory>
#include <vector>

#include "synthesis/node/sum/pass.hpp"

namespace engine {
namespace {

// Room for `count` entries, written once so that filling it later faults
// nothing in.
template <class T>
void reserve_faulted_in(std::vector<T>& list, std::size_t count) {
    list.reserve(count);
    const std::size_t size = list.size();
    list.resize(list.capacity());
    list.resize(size);
}

}  // namespace

MusicEngine create_music_engine() {
    MusicEngine engine{
        .synth_context = synthesis::SynthContext::create(synthesis::SynthContextConfig::standard()),
        .source_text = {},
        .added_nodes = {},
        .pending_nodes = {},
        .removals = {},
        .doomed_nodes = {},
        .param_updates = {},
        .reference_requests = {},
        .applied_chains = {},
        .parsed_chains = {},
        .chain_node_map = {},
        .chain_node_snapshot = {},
        .sample_table = {},
    };
    // Only the engine's own graph silences a node that makes a sample that is
    // not finite: a compound node counts as one node of it.
    engine.synth_context.non_finite.enabled = true;
    // Updates grow the graph, and the graph processor its plan, on the audio
    // thread: their storage is faulted in here.
    synthesis::SynthContext& context = engine.synth_context;
    context.graph.touch_reserved();
    const std::size_t nodes = context.config.node_capacity;
    context.plan.for_each_list(
        nodes, nodes, context.config.edge_capacity,
        [](auto& list, std::size_t count) { reserve_faulted_in(list, count); });
    const std::uint32_t live_input = engine.synth_context.add(
        synthesis::NodeSlot::create_stereo(std::make_unique<synthesis::pass>()));
    engine.chain_node_map.emplace(std::string(kLiveInputChain),
                                  std::vector<std::uint32_t>{live_input});
    engine.chain_node_snapshot = engine.chain_node_map;
    return engine;
}

void set_score(MusicEngine& engine, std::string_view text) {
    if (text == engine.source_text) return;
    engine.source_text.assign(text);
    engine.update_pending = true;
}

}  // namespace engine
