/*
 * Checks the eval node, which compiles ';'-separated statements, either assignments with := or
 * plain expressions. It computes each frame's output from the last statement, reading x, phase,
 * sr, in and its own targets, and keeps variables across blocks. Tests cover outputs in the second
 * block, new code sent as text parameter 0, refused code that keeps the old program, and nodes
 * that hold their output or are moved.
 */
#include "synthesis/node/dynamic/eval.hpp"

#include <gtest/gtest.h>

#include <string>

#include "harness.hpp"

namespace synthesis {
namespace {

using testing::Harness;

// A refused compile fails the test rather than the call; the node is returned either way.
eval built(const std::string& code, std::uint64_t rate = 44100) {
    eval node = eval::with_sample_rate(eval::create(), rate);
    EXPECT_TRUE(node.compile_code(code)) << code;
    return node;
}

std::vector<float> frames(std::initializer_list<float> values) { return values; }

TEST(Eval, ProgramsAndTheirOutput) {
    struct Case {
        const char* code;
        std::vector<float> first_frames;  // of the second block: state carries across blocks
    };
    // x starts at 0 and counts one per frame, so the second block opens at 129. phase is the frame
    // number from 0, which is 128 there, so y := phase * 2 then gives 257 for z.
    const Case cases[] = {
        {"x", frames({0, 0, 0})},
        {"x := x + 1; x", frames({129, 130, 131})},
        {"phase", frames({128, 129, 130})},
        {"sr", frames({44100, 44100, 44100})},
        {"y := phase * 2;\n z := y + 1;\n z", frames({257, 259, 261})},
        {"q := 3; q * 2", frames({6, 6, 6})},
        {"x := x + 1;", frames({0, 0, 0})},  // an empty last expression is worth 0
        {"", frames({0, 0, 0})},
        {"x := ; x", frames({0, 0, 0})},
        {"x + 1000; y := 5; y", frames({5, 5, 5})},  // a plain expression keeps the pairing
        {"phase > 129 ? 1 : -1", frames({-1, -1, 1})},
    };
    for (const Case& c : cases) {
        eval node = built(c.code);
        Harness h(1);
        h.render(node);
        // Two renders, so each checked value comes after one whole block of carried state.
        h.render(node);
        for (std::size_t i = 0; i < c.first_frames.size(); ++i)
            EXPECT_EQ(h.outputs[0][i], c.first_frames[i]) << c.code << " frame " << i;
    }
}

TEST(Eval, ReadsItsInputAndTheSampleRate) {
    eval node = built("in * 0.5");
    node.input_list = {4};
    Harness h(1);
    auto& input = h.source(4)[0];
    for (std::size_t i = 0; i < kBlockFrames; ++i) input[i] = static_cast<float>(i) - 64.0f;
    h.render(node);
    // in reads each frame of the source in the input list, here i - 64.
    for (std::size_t i = 0; i < kBlockFrames; ++i) ASSERT_EQ(h.outputs[0][i], input[i] * 0.5f);

    // Before any input has been seen, `in` reads 0.
    eval alone = built("in + 1");
    Harness a(1);
    a.render(alone);
    EXPECT_EQ(a.outputs[0][0], 1.0f);

    eval fast = built("sr", 48000);
    Harness f(1);
    f.render(fast);
    EXPECT_EQ(f.outputs[0][0], 48000.0f);
    // The rate given at build time is both the value of sr and the sample_rate field.
    EXPECT_EQ(fast.sample_rate, 48000u);
}

TEST(Eval, NewCodeKeepsEveryVariable) {
    eval node = built("x := x + 1; y := in; w := 7; x");
    node.input_list = {4};
    Harness h(1);
    h.source(4)[0] = testing::constant_block(0.5f);
    h.render(node);
    node.receive_message(NodeMessage{NodeMessage::ParamText{0, "x * 1000 + w + y + in + phase"}});
    h.render(node);
    // After the first block x is 128 and y is 0.5, w is 7 and phase is 128, so the new program
    // sees every variable the old one left.
    EXPECT_EQ(h.outputs[0][0], 128.0f * 1000 + 7 + 0.5f + 0.5f + 128);
    EXPECT_EQ(node.statements.size(), 1u);
    EXPECT_TRUE(node.targets.empty());
    EXPECT_EQ(node.clock, 256u);

    node.receive_message(NodeMessage{NodeMessage::ParamText{1, "0"}});  // not its position
    h.render(node);
    // Text at parameter 1 was ignored, so the output is still the new program's sum.
    EXPECT_NE(h.outputs[0][0], 0.0f);
}

TEST(Eval, AnAssignmentLastOnlyGivesTheOutput) {
    eval node = built("x := 2; w := x * 3");
    Harness h(1);
    h.render(node);
    EXPECT_EQ(h.outputs[0][0], 6.0f);
    EXPECT_EQ(node.targets, (std::vector<std::string>{"x", "w"}));
    // The last assignment yields the output 6, but its target w is not stored among the variables.
    EXPECT_FALSE(node.variables.contains("w"));
}

TEST(Eval, TargetNamesLoseTheirBlanks) {
    eval node = built(" \tle vel\n := 0.25;\nlevel * 4");
    EXPECT_EQ(node.targets, std::vector<std::string>{"level"});
    Harness h(1);
    h.render(node);
    EXPECT_EQ(h.outputs[0][0], 1.0f);
    EXPECT_EQ(node.variables.at("level"), 0.25);
}

TEST(Eval, RefusedCodeKeepsThePreviousProgram) {
    const std::string too_long = "x + " + std::string(4100, ' ') + "1";
    const std::string too_deep = std::string(33, '(') + "x" + std::string(33, ')');
    const std::string deep_enough = std::string(32, '(') + "x + 5" + std::string(32, ')');
    const char* refused[] = {
        "x +",            // syntax
        "q + 1",          // a name that is no variable
        "n := n + 1; n",  // read before anything assigns it
        "x := 1; 2 3",
        ":= 4; x",      // no target name
        "a-b := 4; x",  // a target the evaluator cannot name
    };
    for (const char* code : refused) {
        eval node = built("x := x + 1; x");
        Harness h(1);
        h.render(node);
        node.receive_message(NodeMessage{NodeMessage::ParamText{0, code}});
        h.render(node);
        // The old program went on: x was 128 after one block, so the next frame reads 129, and the
        // refused code added no variable n.
        EXPECT_EQ(h.outputs[0][0], 129.0f) << code;
        EXPECT_FALSE(node.variables.contains("n")) << code;
    }
    for (const std::string& code : {too_long, too_deep}) {
        eval node = built("x := x + 1; x");
        node.receive_message(NodeMessage{NodeMessage::ParamText{0, code}});
        // Both 4100 blanks and 33 nested parentheses are refused, and the old program's two
        // statements remain.
        EXPECT_EQ(node.statements.size(), 2u) << code.size();
    }
    eval deep = built(deep_enough);
    Harness d(1);
    d.render(deep);
    // 32 levels of nesting are accepted; x reads 0, so the output is 5.
    EXPECT_EQ(d.outputs[0][0], 5.0f);
}

TEST(Eval, WithoutStatementsTheOutputHoldsAndTheClockRuns) {
    eval node = eval::create();
    EXPECT_FALSE(node.compile_code("1 +"));
    EXPECT_TRUE(node.statements.empty());
    Harness h(1);
    h.outputs[0] = testing::constant_block(0.75f);
    h.render(node);
    // With no statements the block is left as it was, yet the clock still counts its 128 frames.
    EXPECT_EQ(h.outputs[0], testing::constant_block(0.75f));
    EXPECT_EQ(node.clock, 128u);
}

TEST(Eval, MovedNodesKeepTheirVariablesBound) {
    eval node = built("x := x + 1; x");
    Harness h(1);
    h.render(node);
    eval moved = std::move(node);
    h.render(moved);
    // After the move x went on from 128, so the variables stayed bound to the moved node.
    EXPECT_EQ(h.outputs[0][0], 129.0f);
}

}  // namespace
}  // namespace synthesis
