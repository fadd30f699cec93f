/*
 * Renders each mixing node on its own from fixed source blocks and compares the result exactly
 * with blocks built by hand. Sources are keyed by an index. Output blocks start filled with stale
 * values, so each case shows whether a node overwrites its output or leaves it as it was. Nodes
 * that read an input list take its order from InputPush messages, and a render whose sources don't
 * fit that list keeps the previous output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "synthesis/node/sum/balance.hpp"
#include "synthesis/node/sum/channel_sum.hpp"
#include "synthesis/node/sum/pan.hpp"
#include "synthesis/node/sum/pass.hpp"
#include "synthesis/node/sum/sum.hpp"

namespace {

using namespace core_test;

const Channels kMono{ramp(1.0f)};                          // x
const Channels kStereo{ramp(0.5f, 1000.0f), ramp(-2.0f)};  // (y0, y1)

// Frame-by-frame float sum of two blocks, the expected result wherever exactly two source channels
// meet on one output channel; all comparisons are exact.
SampleBlock add(const SampleBlock& a, const SampleBlock& b) {
    SampleBlock out;
    for (std::size_t i = 0; i < kBlockFrames; ++i) out[i] = a[i] + b[i];
    return out;
}

TEST(Mixers, SumAndChannelSumOfMonoAndStereoInputs) {
    struct Case {
        std::string name;
        bool channel_sum;
        std::vector<std::pair<std::uint64_t, const Channels*>> sources;
        Channels expected;
    };
    // The expectations show how the two nodes differ. With mono and stereo sources, sum spreads
    // the mono source over both outputs, giving (x + y0, x + y1). channel_sum adds channel to
    // channel, so x reaches only channel 0 and channel 1 stays y1. With no sources, both nodes
    // write zeros over the stale 5s.
    const std::vector<Case> cases = {
        {"sum, no inputs", false, {}, {filled(0), filled(0)}},
        {"sum, mono", false, {{1, &kMono}}, {kMono[0], kMono[0]}},
        {"sum, mono and stereo",
         false,
         {{1, &kMono}, {2, &kStereo}},
         {add(kMono[0], kStereo[0]), add(kMono[0], kStereo[1])}},
        {"channel_sum, no inputs", true, {}, {filled(0), filled(0)}},
        {"channel_sum, mono and stereo",
         true,
         {{1, &kMono}, {2, &kStereo}},
         {add(kMono[0], kStereo[0]), kStereo[1]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synthesis::sum sum_node;
        synthesis::channel_sum channel_sum_node;
        // A conditional needs one type for both branches, hence the cast to the base class.
        synthesis::SynthNode& node =
            c.channel_sum ? static_cast<synthesis::SynthNode&>(channel_sum_node) : sum_node;
        NodeInputs inputs;
        for (const auto& [index, channels] : c.sources) {
            inputs.insert_or_assign({std::span<const SampleBlock>(*channels), index});
        }
        Channels out{filled(5.0f), filled(5.0f)};  // stale content from a previous block
        render(node, inputs, out);
        EXPECT_EQ(out, c.expected);
        render(node, inputs, out);  // mixing does not accumulate across blocks
        EXPECT_EQ(out, c.expected);
    }
}

// With no source the stale 5 and 6 stay. A mono source is copied to both channels and a stereo one
// channel by channel. Into a one-channel output, only the stereo source's channel 0 is kept.
TEST(Mixers, PassCopiesOrDuplicatesAndHoldsWithoutInput) {
    synthesis::pass node;
    Channels out{filled(5.0f), filled(6.0f)};
    render(node, {}, out);
    EXPECT_EQ(out, (Channels{filled(5.0f), filled(6.0f)}));
    render(node, inputs_of({{1, &kMono}}), out);
    EXPECT_EQ(out, (Channels{kMono[0], kMono[0]}));
    render(node, inputs_of({{2, &kStereo}}), out);
    EXPECT_EQ(out, kStereo);
    Channels mono_out{filled(5.0f)};
    render(node, inputs_of({{2, &kStereo}}), mono_out);
    EXPECT_EQ(mono_out, (Channels{kStereo[0]}));
}

TEST(Mixers, MixingNodesIgnoreEveryMessage) {
    synthesis::sum node;
    node.receive_message(NodeMessage::InputInsert{5, 1});  // would be out of range for a list
    node.receive_message(NodeMessage::ParamNumber{0, 1.0f});
    Channels out{filled(0.0f), filled(0.0f)};
    render(node, inputs_of({{1, &kMono}}), out);
    EXPECT_EQ(out[0], kMono[0]);
}

TEST(Pan, GainsFromTheParameter) {
    struct Case {
        std::string name;
        float constructed;
        std::vector<float> received;  // ParamNumber messages at position 0
        float left;
        float right;
    };
    // Centre gain: both sides get sqrt(0.5), so the squares of the two gains sum to 1.
    const float half = std::sqrt(0.5f);
    const std::vector<Case> cases = {
        {"centre", 0.0f, {}, half, half},
        {"hard left", -1.0f, {}, 1.0f, 0.0f},
        {"hard right", 1.0f, {}, 0.0f, 1.0f},
        {"received 3 is stored as 1", 0.0f, {3.0f}, 0.0f, 1.0f},
        {"received -7 is stored as -1", 0.0f, {-7.0f}, 1.0f, 0.0f},
        {"built beyond the end acts as the end", -2.5f, {}, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synthesis::pan node(c.constructed);
        for (float v : c.received) node.receive_message(NodeMessage::ParamNumber{0, v});
        // Sent after the other messages, so the check below also shows that position 1 leaves the
        // stored value alone.
        node.receive_message(NodeMessage::ParamNumber{1, 0.3f});  // unused position
        if (!c.received.empty()) {
            EXPECT_EQ(node.value, std::clamp(c.received.back(), -1.0f, 1.0f));
        }
        Channels out{filled(9.0f), filled(9.0f)};
        render(node, inputs_of({{1, &kMono}}), out);
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            // Each side is the mono sample times its gain, compared without tolerance.
            ASSERT_EQ(out[0][i], kMono[0][i] * c.left) << i;
            ASSERT_EQ(out[1][i], kMono[0][i] * c.right) << i;
        }
    }
}

TEST(Pan, SidechainPansPerFrameAndMissingInputsHold) {
    synthesis::pan node(0.7f);  // not used with a sidechain
    // Source 1, listed first, carries the signal. Source 2 gives the position frame by frame, and
    // the 0.7 set at construction plays no part.
    node.receive_message(NodeMessage::InputPush{1});
    node.receive_message(NodeMessage::InputPush{2});
    Channels position{filled(0.0f)};
    position[0][0] = -1.0f;
    position[0][1] = 1.0f;
    position[0][2] = 3.0f;  // beyond the end: a full right side, not a NaN
    Channels out{filled(9.0f), filled(9.0f)};
    render(node, inputs_of({{1, &kMono}, {2, &position}}), out);
    // Frame 1 at position 1 is hard right, giving left 0 and right x1. Frame 2 at 3 acts like 1.
    // Frame 3 keeps the position block's 0 and gets the centre gains.
    const float x1 = kMono[0][1], x2 = kMono[0][2], x3 = kMono[0][3];
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_EQ(out[1][0], 0.0f);
    EXPECT_EQ(out[0][1], 0.0f);
    EXPECT_EQ(out[1][1], x1);
    EXPECT_EQ(out[0][2], 0.0f);
    EXPECT_EQ(out[1][2], x2);
    EXPECT_EQ(out[0][3], std::sqrt(0.5f) * x3);
    EXPECT_EQ(out[1][3], std::sqrt(0.5f) * x3);

    // No input at all, or a list that names a source without an entry: hold.
    const Channels before = out;
    render(node, {}, out);
    EXPECT_EQ(out, before);
    render(node, inputs_of({{1, &kMono}, {5, &position}}), out);
    EXPECT_EQ(out, before);
}

TEST(Balance, JoinsTwoMonoSignalsAndHoldsOnOtherCounts) {
    synthesis::balance node;
    // The list order, 2 then 1, sets the channels: source 2 goes to the left output and source 1
    // to the right. Only the first channel of source 1 is used, as the expected (0.25, y0) shows.
    node.receive_message(NodeMessage::InputPush{2});
    node.receive_message(NodeMessage::InputPush{1});
    const Channels left{filled(0.25f)};
    Channels out{filled(9.0f), filled(9.0f)};
    render(node, inputs_of({{1, &kStereo}, {2, &left}}), out);
    EXPECT_EQ(out, (Channels{left[0], kStereo[0]}));
    const Channels before = out;
    // Zero, one or three sources, or two whose indices don't match the list, all keep the previous
    // output.
    for (const NodeInputs& inputs : {inputs_of({}), inputs_of({{1, &kMono}}),
                                     inputs_of({{1, &kMono}, {2, &left}, {3, &kMono}}),
                                     inputs_of({{1, &kMono}, {7, &left}})}) {
        render(node, inputs, out);
        EXPECT_EQ(out, before);
    }
}

}  // namespace
