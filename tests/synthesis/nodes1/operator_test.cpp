/*
 * Checks the add and mul nodes against expected per-channel values. Each case builds a fresh node
 * around the operand k, registers its sources in a Rig and pushes their indices into the node's
 * input list, then renders two blocks and compares every frame. With one input the node combines
 * it with its operand, and with two inputs it combines them with each other. Further tests change
 * the operand by a parameter message, and check that rejected input counts, or a list naming too
 * few inputs, leave the output blocks as they were.
 */
#include <gtest/gtest.h>

#include <string>

#include "node_rig.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"

namespace nodes1_test {
namespace {

using synthesis::add;
using synthesis::mul;

// Per-channel signals that differ so a swapped channel or input shows.
Signal ramp(float base, float step) {
    // The value at frame f is base + step * f, so ramp(1, 1) gives 1, 2, 3 at frames 0, 1, 2.
    return [base, step](std::uint64_t f) { return base + step * static_cast<float>(f); };
}

// One table row: the node kind, the Rig's channel count, the sources in input-list order and the
// value every output frame must hold.
struct OperatorCase {
    std::string name;
    bool multiply;
    std::size_t outputs;
    // Sources by input-list position: channel signals of each.
    std::vector<std::vector<Signal>> sources;
    // Expected output per channel at frame f.
    std::function<float(std::size_t channel, std::uint64_t f)> expected;
};

TEST(Operators, CombineMonoStereoAndOperandInputs) {
    const float k = 3.0f;
    // At frame 0 these read 1, -5, 2 and 7, and their starts and slopes all differ.
    const Signal a0 = ramp(1.0f, 1.0f), a1 = ramp(-5.0f, 0.5f), b0 = ramp(2.0f, -0.25f),
                 b1 = ramp(7.0f, 2.0f);
    auto at = [](const Signal& s, std::uint64_t f) { return s(f); };
    const std::vector<OperatorCase> cases = {
        {"add mono into mono",
         false,
         1,
         {{a0}},
         [&](std::size_t, std::uint64_t f) { return at(a0, f) + k; }},
        {"add mono into stereo duplicates",
         false,
         2,
         {{a0}},
         [&](std::size_t, std::uint64_t f) { return at(a0, f) + k; }},
        {"mul stereo into stereo",
         true,
         2,
         {{a0, a1}},
         [&](std::size_t c, std::uint64_t f) { return (c == 0 ? at(a0, f) : at(a1, f)) * k; }},
        {"mul stereo into mono keeps channel 0",
         true,
         1,
         {{a0, a1}},
         [&](std::size_t, std::uint64_t f) { return at(a0, f) * k; }},
        {"add two mono inputs",
         false,
         2,
         {{a0}, {b0}},
         [&](std::size_t, std::uint64_t f) { return at(a0, f) + at(b0, f); }},
        {"mul stereo signal by mono operand",
         true,
         2,
         {{a0, a1}, {b0}},
         [&](std::size_t c, std::uint64_t f) {
             return (c == 0 ? at(a0, f) : at(a1, f)) * at(b0, f);
         }},
        {"mul mono signal by stereo operand",
         true,
         2,
         {{a0}, {b0, b1}},
         [&](std::size_t c, std::uint64_t f) {
             return at(a0, f) * (c == 0 ? at(b0, f) : at(b1, f));
         }},
        {"add two stereo inputs into mono",
         false,
         1,
         {{a0, a1}, {b0, b1}},
         [&](std::size_t, std::uint64_t f) { return at(a0, f) + at(b0, f); }},
    };
    for (const OperatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        add adder(k);
        mul multiplier(k);
        // The cast gives both branches of the conditional a common type. Both nodes are built
        // afresh for each case, so no operand or input list carries over.
        synthesis::SynthNode& node =
            c.multiply ? static_cast<synthesis::SynthNode&>(multiplier) : adder;
        Rig rig(c.outputs);
        // Input-list order is the reverse of index order: position 0 has the
        // highest index.
        const std::uint64_t first = 10 + c.sources.size();
        for (std::size_t p = 0; p < c.sources.size(); ++p) {
            rig.source(first - p, c.sources[p]);
            node.receive_message(NodeMessage::InputPush{first - p});
        }
        // Two blocks are rendered, so the ramps are also checked past the first block boundary,
        // with frame numbers counting on.
        const auto out = rig.render(node, 2);
        for (std::size_t ch = 0; ch < c.outputs; ++ch) {
            for (std::uint64_t f = 0; f < 2 * kBlockFrames; ++f) {
                ASSERT_EQ(out[ch][f], c.expected(ch, f)) << "channel " << ch << " frame " << f;
            }
        }
    }
}

TEST(Operators, OperandMessageAndUnusedPositions) {
    mul node(2.0f);
    Rig rig(1);
    // No input list is set; the single source is read anyway, as the last test below shows.
    rig.source(1, {constant(5.0f)});
    node.receive_message(number(1, 100.0f));  // no such parameter
    rig.run(node);
    // Parameter 1 changed nothing: 5 times the constructor operand 2 gives 10.
    EXPECT_EQ(rig.outputs[0][0], 10.0f);
    node.receive_message(number(0, -1.0f));
    rig.run(node);
    // Parameter 0 set the operand to -1, so the last frame reads 5 * -1.
    EXPECT_EQ(rig.outputs[0][127], -5.0f);
}

TEST(Operators, UnacceptedInputCountsLeaveOutputs) {
    // Zero and three inputs are both rejected; the marked blocks set before the run must come
    // through it unchanged.
    for (std::size_t count : {0u, 3u}) {
        SCOPED_TRACE(count);
        add node(1.0f);
        Rig rig(2);
        for (std::uint64_t i = 0; i < count; ++i) {
            rig.source(i, {constant(1.0f)});
            node.receive_message(NodeMessage::InputPush{i});
        }
        rig.outputs = marked_blocks(2);
        rig.run(node);
        EXPECT_EQ(rig.outputs, marked_blocks(2));
    }
    // Two inputs but only one of them in the input list: nothing to pair.
    add node(1.0f);
    Rig rig(1);
    rig.source(1, {constant(1.0f)});
    rig.source(2, {constant(2.0f)});
    connect(node, {1});
    rig.outputs = marked_blocks(1);
    rig.run(node);
    EXPECT_EQ(rig.outputs, marked_blocks(1));
}

TEST(Operators, SingleInputIsReadWhateverTheInputListHolds) {
    add node(1.0f);
    Rig rig(1);
    rig.source(7, {constant(4.0f)});
    connect(node, {99});  // stale entry: the single input is still the signal
    rig.run(node);
    // The constant 4 plus the operand 1.
    EXPECT_EQ(rig.outputs[0][5], 5.0f);
}

}  // namespace
}  // namespace nodes1_test
