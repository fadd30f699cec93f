// The node factory: one node of a parsed chain, by its canonical name and
// parameter list, becomes a ready slot plus the chains it reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/music_engine.hpp"
#include "language/score_model.hpp"
#include "synthesis/node_message.hpp"
#include "synthesis/node_slot.hpp"

namespace engine {

struct BuiltNode {
    synthesis::NodeSlot slot;
    // The reference names the node reads as extra inputs, as written, in the
    // order it expects them.
    std::vector<std::string> references;
};

using BuildNodeResult = std::variant<BuiltNode, UpdateError>;

BuildNodeResult build_node(std::string_view name, const language::ParamList& params,
                           const SampleTable& samples, float bpm, std::uint64_t sample_rate,
                           std::uint64_t seed);

// The distinct reference texts of a sequence's events, in order of first
// appearance, each mapped to its rank: the input order a `seq` node expects.
struct SequenceReferences {
    std::vector<std::string> names;
    synthesis::ReferenceMap map;
};
SequenceReferences sequence_references(const std::vector<language::SeqEvent>& events);

// The (value, time) pairs of a number pattern; an item whose value is not a
// number takes 100.
std::vector<synthesis::NumberEvent> collect_value_time_pairs(
    const std::vector<language::PatternItem>& items);

// The events of a pattern_synth code text: the backquotes removed, pieces
// split at ",", each piece's first two space-separated parts read as floats.
// Empty when a piece does not hold two numbers.
std::optional<std::vector<std::pair<float, float>>> pattern_synth_events(std::string_view text);

}  // namespace engine
