#include "synthesis/node/sequencer/choose.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"

namespace synthesis {
namespace {

using testing::constant_block;
using testing::Harness;

TEST(Choose, DrawsMapOntoTheChoices) {
    struct Case {
        double x;
        std::uint64_t index;
    };
    const Case cases[] = {
        {1.0, 0},                  // the top of the range wraps to the first choice
        {-0.999999999069, 0},      // just above -1
        {-1.0 / 3.0 + 1e-12, 1},   // a third of the way up
        {-0.2817909838631749, 1},  // the first draw of counter 0
        {0.3333333333, 1},
        {0.34, 2},
        {0.9999999, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(choice_index(3, c.x), c.index) << c.x;
}

TEST(Choose, HoldsOneChoicePerBlock) {
    // Counter 230204178 draws the value closest to -1; counter 0 draws -0.2818.
    struct Case {
        std::uint64_t seed;
        float value;
    };
    for (const Case& c : {Case{230204178, 1.0f}, Case{0, 2.0f}}) {
        choose node = choose::create({1.0f, 2.0f, 3.0f}, c.seed);
        Harness h(2);
        h.outputs[1] = constant_block(9.0f);
        h.render(node);
        EXPECT_EQ(h.outputs[0], constant_block(c.value)) << c.seed;
        EXPECT_EQ(h.outputs[1], constant_block(9.0f));
        EXPECT_EQ(node.source.counter, c.seed + 1);
    }
}

TEST(Choose, NoChoicesIsSilenceAndTheDrawsGoOn) {
    choose empty = choose::create({}, 0);
    Harness h(2);
    h.outputs[0] = constant_block(9.0f);
    h.render(empty);
    EXPECT_EQ(h.outputs[0], SampleBlock{});

    // A list arriving later picks up where the draws have got to.
    empty.receive_message(NodeMessage{NodeMessage::ParamNumberList{1, {5.0f}}});
    EXPECT_TRUE(empty.choices.empty());
    empty.receive_message(NodeMessage{NodeMessage::ParamNumberList{0, {1.0f, 2.0f, 3.0f}}});
    h.render(empty);
    choose fresh = choose::create({1.0f, 2.0f, 3.0f}, 1);
    Harness f(2);
    f.render(fresh);
    EXPECT_EQ(h.outputs[0], f.outputs[0]);
}

}  // namespace
}  // namespace synthesis
