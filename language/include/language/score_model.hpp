// The parsed score as plain value data: a table from chain name to the chain's
// node names and parameter lists. Nothing here refers back to the score text or
// the parse tree; every object owns its texts and lists, so copies are deep and
// two tables never share anything.
//
// Equality is by value. Floats compare with IEEE ==, so a NaN equals nothing
// (itself included) and 0 equals -0; texts compare byte for byte; lists compare
// element by element and must have the same length.
#pragma once

#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace language {

struct SeqEvent;
struct PatternItem;
struct PointEntry;

// One parameter value of a node. The alternatives of `value` stand in a fixed
// order (their index is part of the model): Number, Bool, NumberList, Reference,
// Symbol, Text, Sequence, Pattern, Event, Points, Time, Bar, Seconds, Milliseconds.
struct NodeParam {
    // A written number or integer; the span of a point list; a breakpoint value.
    struct Number {
        float value = 0.0f;
        bool operator==(const Number&) const = default;
    };
    // The loop flag of a point list.
    struct Bool {
        bool value = false;
        bool operator==(const Bool&) const = default;
    };
    // The integers of a `choose` statement.
    struct NumberList {
        std::vector<float> values;
        bool operator==(const NumberList&) const = default;
    };
    // A reference to another chain as written (such as "~lfo" or "~lfo.."), or a
    // note reference of a sequence (such as "~a").
    struct Reference {
        std::string text;
        bool operator==(const Reference&) const = default;
    };
    // The sample name of an `sp` statement as written (such as "\dum1").
    struct Symbol {
        std::string text;
        bool operator==(const Symbol&) const = default;
    };
    // A code block or expression text; a `msgsynth` symbol; a sample name inside
    // a sampler pattern.
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    // The note list of a `seq` statement, in text order.
    struct Sequence {
        std::vector<SeqEvent> events;
        bool operator==(const Sequence&) const = default;
    };
    // A quoted event list followed by a span (1 when the parentheses are empty).
    struct Pattern {
        std::vector<PatternItem> items;
        float span = 1.0f;
        bool operator==(const Pattern&) const = default;
    };
    // A quoted event list without a span.
    struct Event {
        std::vector<PatternItem> items;
        bool operator==(const Event&) const = default;
    };
    // The breakpoints of a point list.
    struct Points {
        std::vector<PointEntry> points;
        bool operator==(const Points&) const = default;
    };
    // The time of one breakpoint: a Bar term, then at most one Seconds or
    // Milliseconds term.
    struct Time {
        std::vector<NodeParam> terms;
        bool operator==(const Time&) const = default;
    };
    // The bar term of a breakpoint time, in bars.
    struct Bar {
        float value = 0.0f;
        bool operator==(const Bar&) const = default;
    };
    // A signed seconds offset of a breakpoint time.
    struct Seconds {
        float value = 0.0f;
        bool operator==(const Seconds&) const = default;
    };
    // A signed milliseconds offset of a breakpoint time.
    struct Milliseconds {
        float value = 0.0f;
        bool operator==(const Milliseconds&) const = default;
    };

    using Value = std::variant<Number, Bool, NumberList, Reference, Symbol, Text, Sequence, Pattern,
                               Event, Points, Time, Bar, Seconds, Milliseconds>;

    Value value;

    bool operator==(const NodeParam&) const = default;
};

// One element of a NodeParam::Time list (a Bar, Seconds or Milliseconds value).
using TimeTerm = NodeParam;

// The parameters of one node, in the order of the statement's parameters.
using ParamList = std::vector<NodeParam>;

// One sounding note of a sequence: where it starts within the bar (0 the bar's
// start, 1 its end) and the note, a Number or a Reference.
struct SeqEvent {
    float position = 0.0f;
    NodeParam value;
    bool operator==(const SeqEvent&) const = default;
};

// One entry of a pattern or event: a Number (or, for a sampler, a Text sample
// name) and the time written after "@".
struct PatternItem {
    NodeParam value;
    float time = 0.0f;
    bool operator==(const PatternItem&) const = default;
};

// One breakpoint: `time` is always a Time, `value` always a Number.
struct PointEntry {
    NodeParam time;
    NodeParam value;
    bool operator==(const PointEntry&) const = default;
};

// A chain's nodes in chain order. Both lists have the same length; index i of
// each describes the i-th node.
struct ChainEntry {
    std::vector<std::string> node_names;
    std::vector<ParamList> node_params;
    bool operator==(const ChainEntry&) const = default;
};

// Chain name (as written, with its "~" or "_" and any trailing "..") to entry.
// Iteration order is the hash map's own; nothing relies on it.
using ChainTable = std::unordered_map<std::string, ChainEntry>;

}  // namespace language
