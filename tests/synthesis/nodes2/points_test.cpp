/*
 * Checks the points node, which turns a list of (time, value) entries into breakpoints indexed by
 * sample and plays straight lines between them, either once or in a loop. build_points is tested
 * directly against expected breakpoint lists. The node tests render through the Harness, change
 * the node with receive_message, and inspect its clock, breakpoints, span and looping fields. At
 * 44100 Hz and 120 bpm a full bar is 88200 frames, and bar times scale with the span: 0.5 is frame
 * 44100 in a one-bar span and frame 176400 in a four-bar span.
 */
#include "synthesis/node/signal/points.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "harness.hpp"

namespace synthesis {
namespace {

using language::NodeParam;
using language::PointEntry;
using testing::Harness;

// Shorthands that wrap a float in the matching NodeParam alternative, so the time expressions in
// the cases below stay short.
NodeParam bar(float value) { return NodeParam{NodeParam::Bar{value}}; }
NodeParam ms(float value) { return NodeParam{NodeParam::Milliseconds{value}}; }
NodeParam seconds(float value) { return NodeParam{NodeParam::Seconds{value}}; }

// A point's time is a list of terms that are added together, as the cases show: bar(0.5) plus
// ms(10) in a one-bar span is 44100 + 441 = 44541.
PointEntry point(std::vector<NodeParam> time, float value) {
    return {NodeParam{NodeParam::Time{std::move(time)}}, NodeParam{NodeParam::Number{value}}};
}
NodeParam list(std::vector<PointEntry> entries) {
    return NodeParam{NodeParam::Points{std::move(entries)}};
}

// Rises from 0 to 1 at half a bar and falls back to 0 at one bar. The node tests share this shape.
NodeParam triangle() {
    return list({point({bar(0)}, 0.0f), point({bar(0.5f)}, 1.0f), point({bar(1)}, 0.0f)});
}

TEST(Points, BuildPlacesBreakpointsInSamples) {
    struct Case {
        const char* what;
        NodeParam list;
        float span;
        std::vector<Breakpoint> expected;
    };
    // A list whose first point comes after 0 gains a leading {0, 0}. An empty list or a non-list
    // value gives only {0, 0}. With a negative span the bar terms drop out and only seconds place
    // points: 0.5 s is 22050.
    const Case cases[] = {
        {"bars of a one-bar span", triangle(), 1.0f, {{0, 0.0f}, {44100, 1.0f}, {88200, 0.0f}}},
        {"bars of a four-bar span",
         list({point({bar(0)}, 1.0f), point({bar(0.5f)}, 2.0f)}),
         4.0f,
         {{0, 1.0f}, {176400, 2.0f}}},
        {"a first point later than 0",
         list({point({bar(0.25f)}, 1.0f)}),
         1.0f,
         {{0, 0.0f}, {22050, 1.0f}}},
        {"plus 10 ms",
         list({point({bar(0)}, 0.0f), point({bar(0.5f), ms(10)}, 1.0f)}),
         1.0f,
         {{0, 0.0f}, {44541, 1.0f}}},
        {"minus 10 ms contributes nothing",
         list({point({bar(0)}, 0.0f), point({bar(0.5f), ms(-10)}, 1.0f)}),
         1.0f,
         {{0, 0.0f}, {44100, 1.0f}}},
        {"no span: only the seconds place points",
         list({point({bar(0)}, 0.0f), point({bar(0.5f), seconds(0.5f)}, 1.0f)}),
         -1.0f,
         {{0, 0.0f}, {22050, 1.0f}}},
        {"an empty list is a signal of 0", list({}), 1.0f, {{0, 0.0f}}},
        {"a value that is no point list", NodeParam{NodeParam::Number{3.0f}}, 1.0f, {{0, 0.0f}}},
    };
    for (const Case& c : cases) {
        // Arguments in order: the value, a sample rate of 44100, a tempo of 120 bpm, and the
        // case's span in bars.
        EXPECT_EQ(points::build_points(c.list, 44100, 120.0f, c.span), c.expected) << c.what;
    }
}

TEST(Points, OneShotRisesFallsAndHolds) {
    // The middle value of the triple is the span, as the span-0 case further down shows.
    points node = points::create({44100, 1.0f, 120.0f}, triangle());
    Harness h(1);
    // Records past the last breakpoint at 88200 to show that the value then holds at 0.
    const auto signal = h.record(node, 100000);
    // Values are interpolated linearly: 22050 is halfway from {0, 0} to {44100, 1}, and 66150 is
    // halfway back down.
    for (const auto& [frame, value] : {std::pair{0, 0.0f},
                                       {22050, 0.5f},
                                       {44100, 1.0f},
                                       {66150, 0.5f},
                                       {88200, 0.0f},
                                       {99999, 0.0f}}) {
        EXPECT_FLOAT_EQ(signal[frame], value) << frame;
    }
}

TEST(Points, LoopingRepeatsAndWrapsBackToTheFirstPoint) {
    points node = points::create({44100, 1.0f, 120.0f}, triangle());
    // With looping on, the period is the span of 88200 frames, so every frame repeats one period
    // later.
    node.looping = true;
    Harness h(1);
    const auto signal = h.record(node, 88200 * 2);
    for (std::size_t frame : {0u, 11025u, 44100u, 70000u})
        EXPECT_EQ(signal[frame], signal[frame + 88200]) << frame;
    EXPECT_FLOAT_EQ(signal[88200 + 44100], 1.0f);

    // Past the last point the wrap segment leads back to the first value.
    points ramp = points::create({44100, 1.0f, 120.0f},
                                 list({point({bar(0)}, 1.0f), point({bar(0.5f)}, 0.0f)}));
    // The ramp's last point is at 44100, so frames 44100 to 88200 form a wrap segment from 0 back
    // to the first value 1, which puts 66150 at 0.5.
    ramp.looping = true;
    Harness r(1);
    const auto saw = r.record(ramp, 88200 + 10);
    EXPECT_FLOAT_EQ(saw[22050], 0.5f);
    EXPECT_FLOAT_EQ(saw[44100], 0.0f);
    EXPECT_FLOAT_EQ(saw[66150], 0.5f);
    // Frame 88199 is one sample short of the wrap's end, so it is just under 1 and needs a
    // tolerance.
    EXPECT_NEAR(saw[88199], 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(saw[88200], 1.0f);
}

TEST(Points, SpanMessageChangesTheLoopLengthOnly) {
    points node = points::create({44100, 1.0f, 120.0f}, triangle());
    node.looping = true;
    Harness h(1);
    // Moves the clock off 0 so that the reset below can be seen.
    h.record(node, 1000);
    // Parameter 1 is the span. Setting it to 2 bars resets the clock and leaves the breakpoints
    // unchanged.
    node.receive_message(NodeMessage{NodeMessage::ParamNumber{1, 2.0f}});
    EXPECT_EQ(node.clock, 0u);
    EXPECT_EQ(node.breakpoints, (std::vector<Breakpoint>{{0, 0.0f}, {44100, 1.0f}, {88200, 0.0f}}));
    // With a loop of 176400 frames, the wrap runs from 88200 (value 0) back to the first value 0.
    // The signal therefore stays at 0 until the next peak at 176400 + 44100.
    const auto signal = h.record(node, 176400 + 44101);
    EXPECT_FLOAT_EQ(signal[44100], 1.0f);
    EXPECT_FLOAT_EQ(signal[88200 + 44100], 0.0f);  // the old loop would be at its peak here
    EXPECT_FLOAT_EQ(signal[176400 + 44100], 1.0f);
}

TEST(Points, MessagesResetTheClockButTempoWaits) {
    points node = points::create({44100, 1.0f, 120.0f}, triangle());
    Harness h(1);
    h.record(node, 1280);

    // A tempo change on its own neither resets the clock nor rebuilds the breakpoints.
    node.receive_message(NodeMessage{NodeMessage::TempoChange{60.0f}});
    EXPECT_EQ(node.clock, 1280u);
    EXPECT_EQ(node.breakpoints[1].time, 44100u);

    // Parameter 0 replaces the list. The rebuild uses the stored 60 bpm, where a bar is 176400
    // frames.
    node.receive_message(NodeMessage{NodeMessage::ParamValue{triangle(), 0}});
    EXPECT_EQ(node.clock, 0u);
    EXPECT_EQ(node.breakpoints[1].time, 88200u);  // built at the new tempo

    h.record(node, 1280);
    // Parameter 2 is the looping flag, and setting it also resets the clock.
    node.receive_message(NodeMessage{NodeMessage::ParamFlag{true, 2}});
    EXPECT_TRUE(node.looping);
    EXPECT_EQ(node.clock, 0u);

    h.record(node, 1280);
    // Each message's kind does not match its index (a list at 1, a number at 0, a flag at 1), so
    // all three are ignored.
    for (NodeMessage other : {NodeMessage{NodeMessage::ParamValue{list({}), 1}},
                              NodeMessage{NodeMessage::ParamNumber{0, 5.0f}},
                              NodeMessage{NodeMessage::ParamFlag{false, 1}}}) {
        node.receive_message(std::move(other));
    }
    EXPECT_EQ(node.clock, 1280u);
    EXPECT_TRUE(node.looping);
    EXPECT_EQ(node.span, 1.0f);
}

TEST(Points, DegenerateListsStayFinite) {
    // Two points at one time make a step: the first value at that instant,
    // then the line from the second.
    points step = points::create({44100, 1.0f, 120.0f},
                                 list({point({bar(0)}, 0.0f), point({bar(0.5f)}, 1.0f),
                                       point({bar(0.5f)}, -1.0f), point({bar(1)}, 0.0f)}));
    // At frame 44100 the first of the two duplicate points gives 1. From 44101 the line runs from
    // -1 to 0 at 88200, so 66150 is -0.5.
    step.looping = true;
    Harness h(1);
    auto signal = h.record(step, 88200 * 2);
    EXPECT_FLOAT_EQ(signal[44100], 1.0f);
    EXPECT_NEAR(signal[44101], -1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(signal[66150], -0.5f);

    // A loop of no length (span 0) plays the list once instead.
    points still = points::create({44100, 0.0f, 120.0f},
                                  list({point({bar(0)}, 0.0f), point({seconds(1.0f)}, 1.0f)}));
    // A span of 0 gives no period to wrap over, so looping plays the list once. A point at 1
    // second is frame 44100, and 88199 holds at 1.
    still.looping = true;
    Harness s(1);
    const auto once = s.record(still, 88200);
    EXPECT_FLOAT_EQ(once[22050], 0.5f);
    EXPECT_FLOAT_EQ(once[88199], 1.0f);

    // Checks every frame of both recordings, not only the sampled ones, for NaN or infinity.
    for (const auto& out : {signal, once})
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace synthesis
