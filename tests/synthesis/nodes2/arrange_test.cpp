/*
 * Checks the arrange node, whose entries pair a reference with a bar count. It plays the inputs of
 * its input list in pair order, each for its bars at the given tempo and sample rate, then starts
 * over from the first pair. A pair without an input plays silence. An incomplete pair leaves the
 * output alone while the position still counts. Number messages edit bar counts and reset the
 * position.
 */
#include "synthesis/node/sequencer/arrange.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"

namespace synthesis {
namespace {

using language::NodeParam;
using testing::constant_block;
using testing::Harness;

NodeParam ref(const char* name) { return NodeParam{NodeParam::Reference{name}}; }
NodeParam number(float value) { return NodeParam{NodeParam::Number{value}}; }

// The frames where the signal changes value, with the value from there on.
std::map<std::size_t, float> changes(const std::vector<float>& signal) {
    std::map<std::size_t, float> found;
    for (std::size_t i = 0; i < signal.size(); ++i)
        if (i == 0 || signal[i] != signal[i - 1]) found[i] = signal[i];
    return found;
}

TEST(Arrange, PlaysEachInputForItsBarsThenStartsOver) {
    arrange node({ref("~a"), number(2), ref("~b"), number(1)}, 44100, 120.0f);
    node.input_list = {4, 7};
    Harness h(2);
    h.source(4)[0] = constant_block(1.0f);
    h.source(7)[0] = constant_block(2.0f);
    // At 120 bpm a bar is 88200 samples: ~a plays 2 bars up to 176400, ~b 1 bar up to 264600, and
    // then ~a comes again.
    const auto signal = h.record(node, 264600 + 1000);
    const std::map<std::size_t, float> expected = {{0, 1.0f}, {176400, 2.0f}, {264600, 1.0f}};
    EXPECT_EQ(changes(signal), expected);
}

TEST(Arrange, APairWithoutAnInputPlaysSilence) {
    arrange node({ref("~a"), number(1), ref("~b"), number(1)}, 44100, 120.0f);
    node.input_list = {4};  // ~b never connected
    Harness h(2);
    h.source(4)[0] = constant_block(1.0f);
    // ~b's bar is silent, from 88200 to 176400.
    const std::map<std::size_t, float> expected = {{0, 1.0f}, {88200, 0.0f}, {176400, 1.0f}};
    EXPECT_EQ(changes(h.record(node, 176400 + 1000)), expected);
}

TEST(Arrange, WithoutACompletePairItHoldsItsOutputAndCounts) {
    arrange node({ref("~a")}, 44100, 120.0f);
    node.input_list = {4};
    Harness h(2);
    h.source(4)[0] = constant_block(1.0f);
    h.outputs[0] = constant_block(9.0f);
    h.render(node);
    EXPECT_EQ(h.outputs[0], constant_block(9.0f));
    // One block of 128 frames is counted although nothing was written.
    EXPECT_EQ(node.position, 128u);
}

TEST(Arrange, NumberMessagesSetBarsAndRestart) {
    // Past the end: 0-bar entries fill the gap up to the position.
    arrange grown({ref("~a"), number(2), ref("~b"), number(1)}, 44100, 120.0f);
    grown.position = 1000;
    // Position 5 lies past the four entries, so number(0) fills position 4 and 3 goes at position
    // 5; the message also sets the position back to 0.
    grown.receive_message(NodeMessage{NodeMessage::ParamNumber{5, 3.0f}});
    EXPECT_EQ(grown.entries, (std::vector<NodeParam>{ref("~a"), number(2), ref("~b"), number(1),
                                                     number(0), number(3)}));
    EXPECT_EQ(grown.position, 0u);

    // Inside the list: the number at that position is replaced, so an edited
    // bar count takes effect in place.
    arrange edited({ref("~a"), number(2), ref("~b"), number(1)}, 44100, 120.0f);
    edited.position = 1000;
    edited.receive_message(NodeMessage{NodeMessage::ParamNumber{1, 1.0f}});
    edited.receive_message(NodeMessage{NodeMessage::ParamNumber{3, 1.0f}});
    EXPECT_EQ(edited.entries, (std::vector<NodeParam>{ref("~a"), number(1), ref("~b"), number(1)}));
    EXPECT_EQ(edited.position, 0u);
    edited.input_list = {4, 7};
    Harness h(2);
    h.source(4)[0] = constant_block(1.0f);
    h.source(7)[0] = constant_block(2.0f);
    // Both pairs now last one bar of 88200 samples.
    const std::map<std::size_t, float> expected = {{0, 1.0f}, {88200, 2.0f}, {176400, 1.0f}};
    EXPECT_EQ(changes(h.record(edited, 176400 + 1000)), expected);
}

}  // namespace
}  // namespace synthesis
