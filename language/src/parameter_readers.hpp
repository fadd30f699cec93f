// Readers for the list-shaped parameters of node statements. Each takes the
// next child of a run of sibling pairs and makes one value of it, or gives
// nothing at the end of the run; the builder calls one until it gives nothing.
#pragma once

#include <optional>

#include "language/parse.hpp"
#include "language/score_model.hpp"

namespace language {

// Where a reader stands in a run of sibling pairs.
struct PairCursor {
    ParsePairs::iterator next;
    ParsePairs::iterator end;

    explicit PairCursor(const ParsePairs& pairs) : next(pairs.begin()), end(pairs.end()) {}
    std::optional<ParsePair> take() {
        if (next == end) return std::nullopt;
        return *next++;
    }
};

// A `point` of a `points` pair: its time terms and its value.
std::optional<PointEntry> parse_point(PairCursor& cursor);

// A `value_time` of a `pattern_event_body`. The number readers and the sampler
// readers agree on every text the grammar accepts: a `number` value gives a
// Number and a `symbol` value its text (the engine reads a text value of a
// number-valued pattern as its fallback value).
std::optional<PatternItem> parse_constsig_event_item(PairCursor& cursor);
std::optional<PatternItem> parse_constsig_pattern_item(PairCursor& cursor);
std::optional<PatternItem> parse_lpf_event_item(PairCursor& cursor);
std::optional<PatternItem> parse_lpf_pattern_item(PairCursor& cursor);
std::optional<PatternItem> parse_psampler_event_item(PairCursor& cursor);
std::optional<PatternItem> parse_psampler_pattern_item(PairCursor& cursor);

// A `reference` child of `mix`.
std::optional<NodeParam> parse_reference_param(PairCursor& cursor);
// A `reference` or `number` child of `arrange`.
std::optional<NodeParam> parse_arrange_param(PairCursor& cursor);
// An `integer` child of `choose`.
std::optional<float> parse_choose_number(PairCursor& cursor);

// The float of a number pair's text. The grammar only makes number pairs of
// texts that convert.
float pair_float(const ParsePair& pair);

}  // namespace language
