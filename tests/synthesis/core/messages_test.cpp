/*
 * Checks how input messages edit a node's list of source indices, and how NodeInputs finds,
 * selects and shows source entries. The push, insert and clear messages return true and change the
 * list; each other message tried returns false and leaves the list as it was. Inserting past the
 * end, or calling at() with an absent key, stops the process. NodeInputs is tested both as a map
 * filled by insert_or_assign and as a view of entries kept elsewhere, handed over by show. Each
 * show or clear replaces whatever the view held before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.hpp"
#include "synthesis/input_list.hpp"
#include "synthesis/node_message.hpp"

namespace {

using namespace core_test;
using synthesis::InputList;

// Each case copies its own `before`, so no case sees another's edits; clearing an empty list still
// counts as handled and returns true.
TEST(InputListMessages, PushInsertAndClear) {
    struct Case {
        std::string name;
        InputList before;
        NodeMessage message;
        InputList after;
    };
    const std::vector<Case> cases = {
        {"push onto empty", {}, NodeMessage::InputPush{7}, {7}},
        {"push appends", {1, 2}, NodeMessage::InputPush{7}, {1, 2, 7}},
        {"insert at 0", {1, 2}, NodeMessage::InputInsert{0, 7}, {7, 1, 2}},
        {"insert in the middle", {1, 2}, NodeMessage::InputInsert{1, 7}, {1, 7, 2}},
        {"insert at the length appends", {1, 2}, NodeMessage::InputInsert{2, 7}, {1, 2, 7}},
        {"insert into empty", {}, NodeMessage::InputInsert{0, 7}, {7}},
        {"clear", {1, 2}, NodeMessage::InputClear{}, {}},
        {"clear an empty list", {}, NodeMessage::InputClear{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputList list = c.before;
        EXPECT_TRUE(synthesis::apply_input_message(list, c.message));
        EXPECT_EQ(list, c.after);
    }
}

TEST(InputListMessages, ClearKeepsStorageAndOtherMessagesChangeNothing) {
    InputList list{1, 2, 3};
    // The capacity is taken before the clear, so the check shows that clearing keeps the list's
    // storage for the next rebuild.
    const std::size_t capacity = list.capacity();
    synthesis::apply_input_message(list, NodeMessage::InputClear{});
    EXPECT_EQ(list.capacity(), capacity);

    list = {4, 5};
    const std::vector<NodeMessage> others = {
        NodeMessage::ParamNumber{0, 1.0f},
        NodeMessage::ParamNumberList{0, {1.0f}},
        NodeMessage::ParamText{0, "x"},
        NodeMessage::ParamSample{0, {}},
        NodeMessage::SamplePattern{{}, 1.0f, {}},
        NodeMessage::NumberPattern{{{1.0f, 0.0f}}, 1.0f},
        NodeMessage::ParamSequence{0, {}},
        NodeMessage::ReferenceOrder{{{"~a", 0}}},
        NodeMessage::TempoChange{90.0f},
        NodeMessage::ParamValue{language::NodeParam{language::NodeParam::Number{1.0f}}, 0},
        NodeMessage::ParamFlag{true, 2},
    };
    for (const NodeMessage& message : others) {
        // The message's index() is streamed so that a failure names which of the listed messages
        // changed the list or returned true.
        EXPECT_FALSE(synthesis::apply_input_message(list, message)) << message.index();
        EXPECT_EQ(list, (InputList{4, 5}));
    }
}

TEST(InputListMessagesDeathTest, InsertPastTheEndIsAnInternalStop) {
    InputList list{1, 2};
    // The expected text is a regular expression, hence the escaped parentheses; the list has
    // length 2, so index 3 is one past the last allowed insert position.
    EXPECT_DEATH(synthesis::apply_input_message(list, NodeMessage::InputInsert{3, 9}),
                 "insertion index \\(is 3\\) should be <= len \\(is 2\\)");
}

TEST(NodeInputs, LookupSelectionAndReuse) {
    const Channels a{filled(1.0f)}, b{filled(2.0f)};
    NodeInputs inputs = inputs_of({{4, &a}, {9, &b}});
    EXPECT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs.find(9)->blocks[0][0], 2.0f);
    EXPECT_EQ(inputs.find(5), nullptr);
    // Key 4 already exists, so this replaces its blocks instead of adding an entry; the size stays
    // 2 and entry 4 now reads b's 2.0.
    inputs.insert_or_assign({std::span<const SampleBlock>(b), 4});  // replaces 4
    EXPECT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs.at(4).blocks[0][0], 2.0f);

    const InputList list{9, 4, 6};
    // input_at takes the index at that list position, then looks it up: position 2 names 6, which
    // has no entry, and position 3 lies past the list.
    EXPECT_EQ(synthesis::input_at(inputs, list, 0)->index, 9u);
    EXPECT_EQ(synthesis::input_at(inputs, list, 1)->index, 4u);
    EXPECT_EQ(synthesis::input_at(inputs, list, 2), nullptr);  // 6 has no entry
    EXPECT_EQ(synthesis::input_at(inputs, list, 3), nullptr);  // list too short

    // Oscillator selection: position 0 of the list, else the single entry.
    EXPECT_EQ(synthesis::modulating_input(inputs, list)->index, 9u);
    EXPECT_EQ(synthesis::modulating_input(inputs, {}), nullptr);  // two entries, no list
    const NodeInputs single = inputs_of({{4, &a}});
    EXPECT_EQ(synthesis::modulating_input(single, {})->index, 4u);
    EXPECT_EQ(synthesis::modulating_input(single, {6}), nullptr);

    // clear() empties the map but keeps its capacity, as clearing an InputList does.
    const std::size_t capacity = inputs.capacity();
    inputs.clear();
    EXPECT_TRUE(inputs.empty());
    EXPECT_EQ(inputs.capacity(), capacity);
}

// The graph processor shows each node entries it keeps elsewhere; a map built
// before must not leak into what it shows, nor the shown entries into a map
// built after.
TEST(NodeInputs, ShowsEntriesKeptElsewhereInTheirOrder) {
    const Channels a{filled(1.0f)}, b{filled(2.0f)}, c{filled(3.0f), filled(4.0f)};
    NodeInputs inputs = inputs_of({{4, &a}, {6, &b}});
    const std::vector<synthesis::NodeInput> kept = {
        {std::span<const SampleBlock>(c), 9},
        {std::span<const SampleBlock>(a), 2},
        {std::span<const SampleBlock>(b), 4},
    };
    // show() replaces the map built before. The entries come out in the kept order 9, 2, 4, not
    // sorted by index, and find(4) now reads the kept entry for b (2.0), not a.
    inputs.show(kept);
    EXPECT_EQ(inputs.size(), 3u);
    std::vector<std::uint64_t> order;
    for (const synthesis::NodeInput& entry : inputs) order.push_back(entry.index);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{9, 2, 4}));
    EXPECT_EQ(inputs.first().index, 9u);
    EXPECT_EQ(inputs.find(9), &kept[0]);  // the kept entry itself, not a copy
    EXPECT_EQ(inputs.find(4)->blocks[0][0], 2.0f);
    EXPECT_EQ(inputs.find(6), nullptr);  // only in the map built before
    EXPECT_EQ(inputs.at(9).blocks.size(), 2u);
    EXPECT_EQ(synthesis::input_at(inputs, InputList{7, 2}, 1)->index, 2u);

    // With only index 2 shown, modulating_input falls back to the single entry when the list is
    // empty.
    inputs.show(std::span<const synthesis::NodeInput>(kept).subspan(1, 1));
    EXPECT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs.find(9), nullptr);
    EXPECT_EQ(synthesis::modulating_input(inputs, {})->index, 2u);
    inputs.show({});
    EXPECT_TRUE(inputs.empty());

    // Building again starts from nothing.
    inputs.insert_or_assign({std::span<const SampleBlock>(b), 9});
    EXPECT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs.find(4), nullptr);
    EXPECT_EQ(inputs.find(9)->blocks[0][0], 2.0f);
    inputs.show(kept);
    // Clearing after a show also drops the shown entries, so the find(9) below finds nothing.
    inputs.clear();
    EXPECT_TRUE(inputs.empty());
    EXPECT_EQ(inputs.find(9), nullptr);
}

// Unlike find(), which returns null for an absent key, at() stops the process.
TEST(NodeInputsDeathTest, AtAnAbsentKeyIsAnInternalStop) {
    const NodeInputs inputs;
    EXPECT_DEATH(static_cast<void>(inputs.at(3)), "no entry found for key");
}

}  // namespace
