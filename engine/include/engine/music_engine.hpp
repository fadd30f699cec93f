// The live-coded soundtrack: a node graph built from a score, rendered block by
// block on the audio thread, rebuilt at the next bar when the score changes.
//
// Threads: the host makes the engine, fills its sample table, calls set_score
// and gives it a reclaimer on one thread; from the first render_block on, the
// engine belongs to the thread that renders it (the audio thread), which is
// the only one that touches it. The engine locks nothing; a host that hands
// it between threads does so while no block renders (the demo moves it into
// its audio stream before the stream starts).
//
// Allocation: a steady block (no update due) allocates, frees and locks
// nothing. It faults in nothing either once the reclaimer's helper has made
// the storage of the rings the last update took resident: a ring that found
// no resident storage ready (ring::RingPool::late()) faults in a page now
// and then as it first writes, until the helper, working behind it, has
// caught up (within a few blocks when it gets the processor). A block that
// applies an update does allocate, on the audio thread: the parse reuses the
// memory of the last one, new nodes and tables come from the heap, long
// delay rings from the reclaimer's ring pool, and what the update releases
// goes to the reclaimer's helper to be freed there. Without a reclaimer the
// same block also frees on the audio thread. create_music_engine, set_score
// and inserting samples allocate on the host's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/engine_status.hpp"
#include "engine/reclaimer.hpp"
#include "engine/silence_report.hpp"
#include "engine/update_error.hpp"
#include "language/parse.hpp"
#include "language/score_model.hpp"
#include "synthesis/context.hpp"
#include "synthesis/sample_entry.hpp"

namespace engine {

using synthesis::SampleEntry;

// Sample name exactly as the score writes it (such as "\dum1") to its entry.
using SampleTable = std::unordered_map<std::string, SampleEntry>;

// Chain name to the graph nodes built for it, in chain order.
using ChainNodeMap = std::unordered_map<std::string, std::vector<std::uint32_t>>;

// A node built for the new score, waiting to enter the graph.
struct PendingNode {
    std::string chain;
    std::uint64_t position;  // in the new chain
    synthesis::NodeSlot slot;
};

// A node the new score no longer has.
struct NodeRemoval {
    std::string chain;
    std::uint64_t position;  // in the old chain
};

// A kept node whose parameters changed.
struct ParamUpdate {
    std::string chain;
    std::uint64_t position;  // in the new chain
    language::ParamList params;
};

// Chains to connect as extra inputs of one node, in the order it expects them.
struct ReferenceRequest {
    std::vector<std::string> names;
    std::string chain;
    std::uint64_t position;  // in the new chain
};

// A fresh node for a silenced one, waiting for the update to succeed before it
// takes the silenced node's slot.
struct RevivedNode {
    std::uint32_t index;
    synthesis::NodeSlot slot;
};

// One connection of the graph an update leaves: `source` feeds `target`;
// `order` counts connections in the order the graph is wired.
struct Feed {
    std::uint32_t target;
    std::uint64_t order;
    std::uint32_t source;
};

// What an update uses to find the silenced nodes it reaches (see
// revive_silenced.hpp), kept from one update to the next.
struct RevivalMemory {
    std::vector<std::uint32_t> changed;  // kept nodes whose parameters the update changes
    std::vector<Feed> feeds;             // by target, then order
    std::vector<std::uint8_t> reached;   // by node index: fed by something the update changes
    std::vector<RevivedNode> revived;
};

struct MusicEngine {
    // The host's helper off the audio thread (see reclaimer.hpp); null: the
    // engine frees what updates release where it releases it. The ring memory
    // it gave lives as long as the rings that hold it, so the engine may be
    // moved, swapped or destroyed and this replaced or reset at any block;
    // first, so that the engine's own destruction still finds it there.
    std::unique_ptr<Reclaimer> reclaimer{};
    synthesis::SynthContext synth_context;
    std::string source_text;
    std::vector<std::uint32_t> added_nodes;
    std::vector<PendingNode> pending_nodes;
    std::vector<NodeRemoval> removals;
    std::vector<std::uint32_t> doomed_nodes;
    std::vector<ParamUpdate> param_updates;
    std::vector<ReferenceRequest> reference_requests;
    language::ChainTable applied_chains;
    language::ChainTable parsed_chains;
    ChainNodeMap chain_node_map;
    ChainNodeMap chain_node_snapshot;
    SampleTable sample_table;
    std::uint64_t sample_rate = 44100;
    std::uint64_t seed = 42;
    std::uint64_t clock = 0;
    float bpm = 120.0f;
    bool quantise_updates = true;
    bool update_pending = false;
    SilenceReport silence_report{};
    RevivalMemory revival{};
    // The parser's storage, kept from one update to the next.
    language::ParseMemory parse_memory{};
};

// The chain name of the live-input node, which scores read as a reference.
inline constexpr std::string_view kLiveInputChain = "~input";

// An engine with an empty graph but for its output and the live-input node.
MusicEngine create_music_engine();

// Stores a changed score; it is parsed and applied in the first block that
// crosses a bar boundary. An unchanged text changes nothing.
void set_score(MusicEngine& engine, std::string_view text);

// What one block gives the host: the output node's two channels (valid until
// the engine is used again) and the block's status.
struct BlockOutput {
    std::span<const synthesis::SampleBlock> output;
    EngineStatus status;
};

// One channel of live input: 128 samples (shorter channels are padded with
// zeros, longer ones cut).
using LiveInput = std::span<const std::span<const float>>;

// Renders the next 128 frames, applying a pending score first when one is due.
// Never fails: a score that cannot be applied is reported in the status and
// the graph as it stands keeps playing. A node that makes a sample that is not
// a finite number is silenced (reported once, kind SilencedNode) and sounds
// again, rebuilt fresh, from the update that changes it or anything that feeds
// it (through its chain or the chains it reads, transitively); the output
// itself is always finite.
BlockOutput render_block(MusicEngine& engine, LiveInput live_input);

// The second half of an update: carries the work lists out on the graph and
// rebuilds every connection, or rolls the graph back. Called by render_block.
std::optional<UpdateError> connect_chains(MusicEngine& engine);

}  // namespace engine
