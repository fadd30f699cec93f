/*
 * Checks psampler, which starts a voice for each named event at its time in every cycle and reads
 * that event's sample from the SampleMap to the end. With span 1.0 at 44100 Hz a cycle is 88200
 * frames, so an event at 0.5 starts at frame 44100. The tests compare the nonzero frames of the
 * left output with expected maps and check that the right output matches.
 */
#include "synthesis/node/sampling/psampler.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"

namespace synthesis {
namespace {

using testing::Harness;
using testing::nonzero_frames;

// Two-frame constant samples, so each voice shows up as three frames of 1 or 2. kLong outlasts a
// block.
const std::vector<float> kA = {1.0f, 1.0f};
const std::vector<float> kB = {2.0f, 2.0f};
const std::vector<float> kLong(10000, 0.5f);

SampleMap two_samples() {
    return {{"\\a", SampleEntry{kA, 1, 44100}}, {"\\b", SampleEntry{kB, 1, 44100}}};
}

TEST(Psampler, EventsStartTheirSamplesEveryCycle) {
    psampler node({{"\\a", 0.0f}, {"\\b", 0.5f}}, two_samples(), 1.0f, 2.0f, 44100);
    Harness h(2);
    const auto left = h.record(node, 88200 * 2 + 10, 0);
    // A two-frame sample at speed 1 sounds for three frames (g = 0, 0.5, 1).
    std::map<std::size_t, float> expected;
    for (std::size_t start : {0u, 88200u, 176400u})
        for (std::size_t k = 0; k < 3; ++k) expected[start + k] = 1.0f;
    for (std::size_t start : {44100u, 132300u})
        for (std::size_t k = 0; k < 3; ++k) expected[start + k] = 2.0f;
    EXPECT_EQ(nonzero_frames(left), expected);
    EXPECT_EQ(h.outputs[1], h.outputs[0]);
}

TEST(Psampler, EventsAtOneTimeStartOneVoiceEach) {
    // Two identical events at one time each start a voice, so frame 0 sums to 2.
    psampler node({{"\\a", 0.0f}, {"\\a", 0.0f}}, two_samples(), 1.0f, 2.0f, 44100);
    Harness h(2);
    h.render(node);
    EXPECT_EQ(h.outputs[0][0], 2.0f);
}

TEST(Psampler, APatternMessageSilencesWithoutRestartingTheCycle) {
    SampleMap samples = {{"\\long", SampleEntry{kLong, 1, 44100}}};
    psampler node({{"\\long", 0.0f}}, samples, 1.0f, 2.0f, 44100);
    Harness h(2);
    // The first block starts the long voice and leaves the clock at 128.
    h.render(node);
    ASSERT_EQ(node.voices.size(), 1u);

    // The new pattern's event at 0.25 bars (frame 22050) lies ahead of the
    // running clock, in the same cycle.
    node.receive_message(
        NodeMessage{NodeMessage::SamplePattern{{{"\\a", 0.25f}}, 1.0f, two_samples()}});
    // The message drops the running voices at once and swaps in the two-entry sample map.
    EXPECT_TRUE(node.voices.empty());
    const auto left = h.record(node, 88200);
    std::map<std::size_t, float> expected;
    // Recording begins at clock 128, so the event's frame 22050 appears at index 22050 - 128.
    for (std::size_t k = 0; k < 3; ++k) expected[22050 - 128 + k] = 1.0f;
    EXPECT_EQ(nonzero_frames(left), expected);
    EXPECT_EQ(node.samples.size(), 2u);
}

TEST(Psampler, CyclesOfNoLengthAndUnknownNamesStartNothing) {
    struct Case {
        const char* what;
        std::vector<SampleEvent> events;
        float span;
    };
    const Case cases[] = {
        {"span 0", {{"\\a", 0.0f}}, 0.0f},
        {"span below one frame", {{"\\a", 0.0f}}, 1e-7f},
        {"negative span", {{"\\a", 0.0f}}, -1.0f},
        {"name missing from the map", {{"\\missing", 0.0f}}, 1.0f},
        {"time beyond the span", {{"\\a", 1.0f}}, 1.0f},
    };
    for (const Case& c : cases) {
        psampler node(c.events, two_samples(), c.span, 2.0f, 44100);
        Harness h(2);
        // 690 blocks of 128 frames are 88320 frames, just past one cycle. The clock advances fully
        // even though nothing plays.
        EXPECT_TRUE(nonzero_frames(h.record(node, 690 * 128)).empty()) << c.what;
        EXPECT_EQ(node.clock, 690u * 128) << c.what;
    }
}

TEST(Psampler, MovingKeepsEventTargetsValid) {
    psampler node({{"\\a", 0.0f}}, two_samples(), 1.0f, 2.0f, 44100);
    Harness h(2);
    h.source(0);  // an input is kept but never read
    SampleBlock first{};
    {
        // Only the moved-to node renders, and it must still play sample a at frames 0 to 2.
        psampler moved = std::move(node);
        h.render(moved);
        first = h.outputs[0];
    }
    EXPECT_EQ(first[0], 1.0f);
    EXPECT_EQ(first[2], 1.0f);
}

}  // namespace
}  // namespace synthesis
