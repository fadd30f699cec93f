#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "language/score_model.hpp"
#include "synthesis/sample_entry.hpp"

namespace synthesis {

// Reference name as written, with its leading "~" (such as "~drum"), to a
// position in the receiving node's input list.
using ReferenceMap = std::unordered_map<std::string, std::size_t>;

// Sample name as written (such as "\dum1") to its entry.
using SampleMap = std::unordered_map<std::string, SampleEntry>;

// One (value, time) event of a number pattern; time in bars.
struct NumberEvent {
    float value;
    float time;
};

// One (sample name, time) event of a sample pattern; time in bars.
struct SampleEvent {
    std::string name;
    float time;
};

// The payloads of the messages a node can receive. A "position" is the 0-based
// index of the parameter in the node's parameter list as the score writes it.
namespace message {

struct ParamNumber {
    std::uint8_t position;
    float value;
};
struct ParamNumberList {
    std::uint8_t position;
    std::vector<float> values;
};
struct ParamText {
    std::uint8_t position;
    std::string text;
};
struct ParamSample {
    std::uint8_t position;
    SampleEntry sample;
};
struct SamplePattern {
    std::vector<SampleEvent> events;
    float span;
    SampleMap samples;
};
struct NumberPattern {
    std::vector<NumberEvent> events;
    float span;
};
struct ParamSequence {
    std::uint8_t position;
    std::vector<language::SeqEvent> events;
};
struct ReferenceOrder {
    ReferenceMap references;
};
struct TempoChange {
    float bpm;
};
// Append `index` to the input list.
struct InputPush {
    std::size_t index;
};
// Insert `index` before the entry at `position` (the length appends).
struct InputInsert {
    std::size_t position;
    std::size_t index;
};
// Empty the input list (its storage stays).
struct InputClear {};
struct ParamValue {
    language::NodeParam value;
    std::uint8_t position;
};
struct ParamFlag {
    bool value;
    std::uint8_t position;
};

using Variant = std::variant<ParamNumber, ParamNumberList, ParamText, ParamSample, SamplePattern,
                             NumberPattern, ParamSequence, ReferenceOrder, TempoChange, InputPush,
                             InputInsert, InputClear, ParamValue, ParamFlag>;

}  // namespace message

// A message to a node: a std::variant of the fourteen payloads above, which
// are also reachable as NodeMessage::ParamNumber and so on.
//
//     if (auto* m = std::get_if<NodeMessage::ParamNumber>(&message)) { ... }
//     std::visit(handler, message);   // works on NodeMessage directly
//
// Construct one from a payload: NodeMessage{NodeMessage::InputPush{3}}.
struct NodeMessage : message::Variant {
    using message::Variant::Variant;

    using ParamNumber = message::ParamNumber;
    using ParamNumberList = message::ParamNumberList;
    using ParamText = message::ParamText;
    using ParamSample = message::ParamSample;
    using SamplePattern = message::SamplePattern;
    using NumberPattern = message::NumberPattern;
    using ParamSequence = message::ParamSequence;
    using ReferenceOrder = message::ReferenceOrder;
    using TempoChange = message::TempoChange;
    using InputPush = message::InputPush;
    using InputInsert = message::InputInsert;
    using InputClear = message::InputClear;
    using ParamValue = message::ParamValue;
    using ParamFlag = message::ParamFlag;

    // The variant itself, for code that wants the plain std::variant type.
    message::Variant& variant() { return *this; }
    const message::Variant& variant() const { return *this; }
};

}  // namespace synthesis
