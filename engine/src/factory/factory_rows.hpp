// The node factory's rows: each canonical node name has one function that
// builds its node from the parameter list. The rows live in one file per node
// family; build_node looks the name up in the table they fill.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/build_node.hpp"

namespace engine::factory {

struct FactoryArgs {
    std::string_view name;
    const language::ParamList& params;
    const SampleTable& samples;
    float bpm;
    std::uint64_t sample_rate;
    std::uint64_t seed;
};

using Row = BuildNodeResult (*)(const FactoryArgs&);
using RowTable = std::unordered_map<std::string_view, Row>;

void add_source_rows(RowTable& rows);      // oscillators, values, noise, routing
void add_processor_rows(RowTable& rows);   // operators, filters, delays, envelopes
void add_sequencer_rows(RowTable& rows);   // sequencers, breakpoints, samplers
void add_voice_rows(RowTable& rows);       // message, pattern and compound voices, plate, eval

// Thrown by the accessors below when a parameter is missing or of a form the
// row does not take; build_node turns it into an UpdateError.
struct UnusableParams {};

// A number, or a reference standing in its place: the reference's text and the
// row's default value.
struct NumberOrReference {
    float value;
    std::optional<std::string> reference;
};

float number_at(const FactoryArgs& args, std::size_t position);
NumberOrReference number_or_reference_at(const FactoryArgs& args, std::size_t position,
                                         float fallback);
const language::NodeParam& param_at(const FactoryArgs& args, std::size_t position);

std::vector<std::string> references_of(const NumberOrReference& value);

// The refusal of an event list without a span where a node plays a pattern.
UpdateError event_without_span(std::string_view name);

// A slot of `blocks` zeroed output blocks holding `node`.
template <class Node>
synthesis::NodeSlot slot_of(Node node, std::size_t blocks) {
    return synthesis::NodeSlot::create(std::make_unique<Node>(std::move(node)), blocks);
}

template <class Node>
BuiltNode built(Node node, std::size_t blocks, std::vector<std::string> references = {}) {
    return BuiltNode{slot_of(std::move(node), blocks), std::move(references)};
}

}  // namespace engine::factory
