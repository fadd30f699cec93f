// Small helpers for reading chain tables in tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "language/build_ast.hpp"

namespace builder_test {

using language::ChainEntry;
using language::ChainTable;
using language::NodeParam;
using language::ParamList;

// Reads the file at ZEN_SCORE_PATH whole, in binary mode. If the file cannot be opened, the copy
// yields no characters and the result is an empty string.
inline std::string demo_score() {
    std::ifstream in(ZEN_SCORE_PATH, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The table of a score that must build.
inline ChainTable table_of(std::string_view score) {
    // ADD_FAILURE records the failure without stopping the test, so callers get an empty table and
    // their own checks fail after it.
    language::BuildResult result = language::build_ast(score);
    if (std::holds_alternative<language::ParseError>(result)) {
        ADD_FAILURE() << "score does not build: " << score;
        return {};
    }
    return std::get<ChainTable>(std::move(result));
}

// The one chain of a one-line score.
inline ChainEntry only_chain(std::string_view score) {
    // A count other than one is reported but not fatal. An empty table gives a default entry, and
    // a larger one gives whatever entry sits at begin().
    ChainTable table = table_of(score);
    EXPECT_EQ(table.size(), 1u) << score;
    if (table.empty()) return {};
    return table.begin()->second;
}

// Each wrapper builds one NodeParam alternative, so expected values read close to the score text
// they stand for.
inline NodeParam num(float v) { return NodeParam{NodeParam::Number{v}}; }
inline NodeParam ref(std::string text) { return NodeParam{NodeParam::Reference{std::move(text)}}; }
inline NodeParam text(std::string t) { return NodeParam{NodeParam::Text{std::move(t)}}; }
inline NodeParam symbol(std::string t) { return NodeParam{NodeParam::Symbol{std::move(t)}}; }
inline NodeParam flag(bool b) { return NodeParam{NodeParam::Bool{b}}; }

// A sequence event pairs a position within the bar with its value.
inline language::SeqEvent note(float position, NodeParam value) {
    return language::SeqEvent{position, std::move(value)};
}
inline NodeParam sequence(std::vector<language::SeqEvent> events) {
    return NodeParam{NodeParam::Sequence{std::move(events)}};
}
inline language::PatternItem item(NodeParam value, float time) {
    return language::PatternItem{std::move(value), time};
}
// A pattern carries its items and a span, while an event carries only its items.
inline NodeParam pattern(std::vector<language::PatternItem> items, float span) {
    return NodeParam{NodeParam::Pattern{std::move(items), span}};
}
inline NodeParam event(std::vector<language::PatternItem> items) {
    return NodeParam{NodeParam::Event{std::move(items)}};
}

}  // namespace builder_test
