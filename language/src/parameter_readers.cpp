/*
 * Turns parse-tree pairs into node parameters. Each reader takes the next pair from a `PairCursor`
 * and returns an empty optional once the cursor is exhausted, so callers can loop until nothing is
 * left. Numeric text goes through `pair_float`. Everything else becomes either a text value or a
 * named reference. `parse_point` builds a time from bars plus an optional signed offset in
 * milliseconds or seconds.
 */
#include "parameter_readers.hpp"

#include <cmath>
#include <string>

#include "language/score_float.hpp"

namespace language {

namespace {

using Rule = GrammarRule;

// The first child pair, which the grammar guarantees for the rules read here.
ParsePair first_child(const ParsePair& pair) { return *pair.children().begin(); }

// The value's rule decides its kind. A number pair becomes a numeric value, and any other pair (a
// symbol) keeps its text verbatim.
std::optional<PatternItem> read_value_time(PairCursor& cursor) {
    const std::optional<ParsePair> item = cursor.take();
    if (!item) return std::nullopt;
    // Two children: the value (a number or a symbol), then the time.
    const ParsePairs parts = item->children();
    const ParsePair value = parts[0];
    const ParsePair time = parts[1];
    NodeParam item_value = value.rule() == Rule::number
                               ? NodeParam{NodeParam::Number{pair_float(value)}}
                               : NodeParam{NodeParam::Text{std::string(value.text())}};
    return PatternItem{std::move(item_value), pair_float(time)};
}

}  // namespace

float pair_float(const ParsePair& pair) {
    // Every number, float and integer pair converts; NaN would only show a
    // grammar fault, and it is a sound value for every node that reads it.
    return parse_score_float(pair.text()).value_or(std::nanf(""));
}

std::optional<PointEntry> parse_point(PairCursor& cursor) {
    const std::optional<ParsePair> point = cursor.take();
    if (!point) return std::nullopt;
    const ParsePairs parts = point->children();
    const ParsePair time = parts[0];
    const ParsePair value = parts[1];

    // The time is a list of terms: one bar amount first, then at most one offset.
    NodeParam::Time terms;
    PairCursor time_parts(time.children());
    const ParsePair base = *time_parts.take();
    float bars = 0.0f;
    if (base.rule() == Rule::bar) {
        // The two integers around the "/": blanks the grammar allows around it
        // are not part of either.
        const ParsePairs fraction = base.children();
        // A bar written as 3/4 gives 3 / 4 = 0.75 bars. A plain number such as 2 gives 2 bars.
        bars = pair_float(fraction[0]) / pair_float(fraction[1]);
    } else {
        bars = pair_float(base);
    }
    terms.terms.push_back(NodeParam{NodeParam::Bar{bars}});

    // The sign and the offset come as a pair. The offset is dereferenced without a check, which
    // relies on the grammar placing one after every sign.
    if (const std::optional<ParsePair> sign = time_parts.take()) {
        const float factor = sign->text() == "-" ? -1.0f : 1.0f;
        const ParsePair offset = *time_parts.take();
        // The offset's first child is its number, so "1 - 20ms" gives the terms Bar{1} and
        // Milliseconds{-20}.
        const float amount = pair_float(first_child(offset)) * factor;
        if (offset.rule() == Rule::ms) {
            terms.terms.push_back(NodeParam{NodeParam::Milliseconds{amount}});
        } else {
            terms.terms.push_back(NodeParam{NodeParam::Seconds{amount}});
        }
    }
    return PointEntry{NodeParam{std::move(terms)}, NodeParam{NodeParam::Number{pair_float(value)}}};
}

// This and the five readers below all share the same value-then-time reading, so changing
// `read_value_time` changes every one of them.
std::optional<PatternItem> parse_constsig_event_item(PairCursor& cursor) {
    return read_value_time(cursor);
}
std::optional<PatternItem> parse_constsig_pattern_item(PairCursor& cursor) {
    return read_value_time(cursor);
}
std::optional<PatternItem> parse_lpf_event_item(PairCursor& cursor) {
    return read_value_time(cursor);
}
std::optional<PatternItem> parse_lpf_pattern_item(PairCursor& cursor) {
    return read_value_time(cursor);
}
std::optional<PatternItem> parse_psampler_event_item(PairCursor& cursor) {
    return read_value_time(cursor);
}
std::optional<PatternItem> parse_psampler_pattern_item(PairCursor& cursor) {
    return read_value_time(cursor);
}

std::optional<NodeParam> parse_reference_param(PairCursor& cursor) {
    const std::optional<ParsePair> child = cursor.take();
    if (!child) return std::nullopt;
    // The pair's text is stored unchanged as the reference name. Nothing here checks that the name
    // exists.
    return NodeParam{NodeParam::Reference{std::string(child->text())}};
}

std::optional<NodeParam> parse_arrange_param(PairCursor& cursor) {
    const std::optional<ParsePair> child = cursor.take();
    if (!child) return std::nullopt;
    // A number pair becomes a numeric value. Any other pair is kept as a reference by its text.
    if (child->rule() == Rule::number) return NodeParam{NodeParam::Number{pair_float(*child)}};
    return NodeParam{NodeParam::Reference{std::string(child->text())}};
}

std::optional<float> parse_choose_number(PairCursor& cursor) {
    const std::optional<ParsePair> child = cursor.take();
    if (!child) return std::nullopt;
    // The pair's text is converted without looking at its rule, so a non-numeric pair yields NaN
    // through `pair_float`.
    return pair_float(*child);
}

}  // namespace language
