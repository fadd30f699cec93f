/*
 * Checks the value model of parsed scores: the fixed order of NodeParam's alternatives, equality
 * that compares every float with IEEE ==, however deeply it is nested, inequality across
 * alternatives and shapes, and deep copies of a ChainTable. The helpers build Number and Pattern
 * params so that the cases fit in one line each.
 */
#include "language/score_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace language {
namespace {

NodeParam number(float v) { return {NodeParam::Number{v}}; }

// A Pattern param from its items and its span; an item pairs a param with a time.
NodeParam pattern(std::vector<PatternItem> items, float span) {
    return {NodeParam::Pattern{std::move(items), span}};
}

TEST(ScoreModel, VariantOrderIsFixed) {
    // Other parts of the system rely on the index of each alternative.
    EXPECT_EQ(NodeParam{NodeParam::Number{}}.value.index(), 0u);
    EXPECT_EQ(NodeParam{NodeParam::Bool{}}.value.index(), 1u);
    EXPECT_EQ(NodeParam{NodeParam::NumberList{}}.value.index(), 2u);
    EXPECT_EQ(NodeParam{NodeParam::Reference{}}.value.index(), 3u);
    EXPECT_EQ(NodeParam{NodeParam::Symbol{}}.value.index(), 4u);
    EXPECT_EQ(NodeParam{NodeParam::Text{}}.value.index(), 5u);
    EXPECT_EQ(NodeParam{NodeParam::Sequence{}}.value.index(), 6u);
    EXPECT_EQ(NodeParam{NodeParam::Pattern{}}.value.index(), 7u);
    EXPECT_EQ(NodeParam{NodeParam::Event{}}.value.index(), 8u);
    EXPECT_EQ(NodeParam{NodeParam::Points{}}.value.index(), 9u);
    EXPECT_EQ(NodeParam{NodeParam::Time{}}.value.index(), 10u);
    EXPECT_EQ(NodeParam{NodeParam::Bar{}}.value.index(), 11u);
    EXPECT_EQ(NodeParam{NodeParam::Seconds{}}.value.index(), 12u);
    EXPECT_EQ(NodeParam{NodeParam::Milliseconds{}}.value.index(), 13u);
}

// Equality uses float ==, so 0 and -0 are equal and a NaN makes a value unequal even to its own
// copy.
TEST(ScoreModel, FloatsCompareByIeeeEquality) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(number(0.0f), number(-0.0f));
    EXPECT_NE(number(nan), number(nan));
    const NodeParam with_nan = pattern({{number(1), 0.0f}}, nan);
    const NodeParam copy = with_nan;
    // The NaN sits in the pattern's span, not in an item, and still spoils equality.
    EXPECT_NE(copy, with_nan);
    const ParamList list{number(1), number(nan)};
    EXPECT_NE(list, ParamList(list));
    // A NaN nested deep inside a time term also spoils equality.
    const NodeParam points{NodeParam::Points{{PointEntry{
        {NodeParam::Time{{NodeParam{NodeParam::Bar{1}}, NodeParam{NodeParam::Seconds{nan}}}}},
        number(2)}}}};
    // The NaN sits in the Seconds term of a point's Time.
    EXPECT_NE(points, NodeParam(points));
}

// Each pair differs in its alternative or in one part of its shape; each value still equals its
// own copy.
TEST(ScoreModel, DifferentVariantsOrShapesAreUnequal) {
    const std::vector<PatternItem> items{{number(60), 0.0f}, {number(62), 0.5f}};
    struct Case {
        const char* what;
        NodeParam a, b;
    };
    const Case cases[] = {
        {"number vs bar", number(1), {NodeParam::Bar{1}}},
        {"seconds vs milliseconds", {NodeParam::Seconds{1}}, {NodeParam::Milliseconds{1}}},
        {"pattern spans differ", pattern(items, 1), pattern(items, 2)},
        {"event vs pattern", {NodeParam::Event{items}}, pattern(items, 1)},
        {"reference with and without ..",
         {NodeParam::Reference{"~a"}},
         {NodeParam::Reference{"~a.."}}},
        {"reference vs text", {NodeParam::Reference{"~a"}}, {NodeParam::Text{"~a"}}},
        {"list prefix", {NodeParam::NumberList{{1, 2}}}, {NodeParam::NumberList{{1, 2, 3}}}},
        {"seq positions",
         {NodeParam::Sequence{{{0.0f, number(60)}}}},
         {NodeParam::Sequence{{{0.5f, number(60)}}}}},
        {"item time",
         {NodeParam::Event{{{number(1), 0.0f}}}},
         {NodeParam::Event{{{number(1), 0.25f}}}}},
    };
    for (const Case& c : cases) {
        EXPECT_NE(c.a, c.b) << c.what;
        EXPECT_EQ(c.a, NodeParam(c.a)) << c.what;
    }
}

// Changing the copy's sequence must leave the table's sequence at one event, so the copy shares no
// storage with the original.
TEST(ScoreModel, CopiesAreDeep) {
    ChainTable table;
    table["~seq"] = ChainEntry{{"seq"}, {{NodeParam{NodeParam::Sequence{{{0.0f, number(60)}}}}}}};
    ChainTable copy = table;
    auto& events = std::get<NodeParam::Sequence>(copy["~seq"].node_params[0][0].value).events;
    events.push_back({0.5f, NodeParam{NodeParam::Reference{"~a"}}});
    EXPECT_EQ(std::get<NodeParam::Sequence>(table["~seq"].node_params[0][0].value).events.size(),
              1u);
    EXPECT_NE(table, copy);
}

}  // namespace
}  // namespace language
