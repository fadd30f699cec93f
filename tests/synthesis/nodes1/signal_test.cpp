/*
 * Checks the counter-based HashNoise generator and three signal nodes run on the Rig. noise draws
 * HashNoise values into its channels and is reseeded by parameter 0, and speed emits its value in
 * frame 0 of each block. constsig holds a value and steps through events placed in bars, repeating
 * every span bars at the set tempo. Its tests compare only the frames where the rendered value
 * changes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "node_rig.hpp"
#include "synthesis/node/signal/constsig.hpp"
#include "synthesis/node/signal/hash_noise.hpp"
#include "synthesis/node/signal/noise.hpp"
#include "synthesis/node/signal/speed.hpp"

namespace nodes1_test {
namespace {

using synthesis::constsig;
using synthesis::HashNoise;
using synthesis::noise;
using synthesis::NumberEvent;
using synthesis::speed;

TEST(HashNoise, KnownValuesAndRange) {
    HashNoise counter_zero{0};
    // s = 0: x = 0, v = 1376312589.
    EXPECT_EQ(counter_zero.next_value(), -0.2817909838631749);
    // Each next_value call advances the counter by one.
    EXPECT_EQ(counter_zero.counter, 1u);
    EXPECT_FALSE(counter_zero.finished());

    // At the ends of the hash range, a hash of 0 maps to exactly 1.0 and the largest 31-bit hash
    // to one step of 2^-30 above -1.
    EXPECT_EQ(HashNoise::unit_value(0), 1.0);
    EXPECT_EQ(HashNoise::unit_value(0x7fffffffu), -1.0 + 0x1p-30);
    // The counter whose hash is the largest 31-bit value gives the lowest
    // value there is, still above -1.
    HashNoise lowest{230204178};
    EXPECT_EQ(lowest.next_value(), -1.0 + 0x1p-30);

    // Only the low 32 bits of the counter enter the hash, and the counter
    // carries past 2^32 without wrapping.
    HashNoise low{5}, high{(std::uint64_t{1} << 32) + 5};
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(low.next_value(), high.next_value()) << i;
    // 1000 draws moved the counter from 2^32 + 5 to 2^32 + 1005.
    EXPECT_EQ(high.counter, (std::uint64_t{1} << 32) + 1005);

    HashNoise wrap{std::numeric_limits<std::uint64_t>::max()};
    // Drawing at the largest counter wraps it to 0. That draw equals the one for counter
    // 0xffffffff, since only the low 32 bits are hashed.
    const double last = wrap.next_value();
    EXPECT_EQ(wrap.counter, 0u);
    EXPECT_EQ(last, HashNoise{0xffffffffu}.next_value());
}

TEST(Noise, DrawsEachChannelInTurnAndReseedsOnMessage) {
    noise node = noise::create(42);
    Rig rig(2);
    rig.run(node);
    HashNoise reference{42};
    // One reference stream fills the channels in turn: channel 0 takes the first block's worth of
    // draws, then channel 1 the next.
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            ASSERT_EQ(rig.outputs[c][i], static_cast<float>(reference.next_value()));
        }
    }

    struct Seed {
        float value;
        std::uint64_t counter;
    };
    // The seed message turns a float into a counter: 7.9 gives 7, -5 and NaN give 0, and 1e30
    // saturates at the largest counter.
    for (Seed seed :
         {Seed{7.9f, 7}, Seed{-5.0f, 0}, Seed{std::numeric_limits<float>::quiet_NaN(), 0},
          Seed{1e30f, std::numeric_limits<std::uint64_t>::max()}}) {
        node.receive_message(number(0, seed.value));
        EXPECT_EQ(node.source.counter, seed.counter) << seed.value;
    }
    node.receive_message(number(1, 3.0f));  // not a parameter of noise
    EXPECT_EQ(node.source.counter, std::numeric_limits<std::uint64_t>::max());
}

TEST(Noise, SeedsAboveTwoToTheThirtyTwoRepeatTheLowSeed) {
    noise a = noise::create(5);
    noise b = noise::create((std::uint64_t{1} << 32) + 5);
    Rig rig_a(1), rig_b(1);
    // Seeds that differ only above bit 31 hash alike, so the three blocks match exactly.
    EXPECT_EQ(rig_a.render(a, 3), rig_b.render(b, 3));
}

TEST(Speed, EmitsItsValueOnceEachBlock) {
    speed node(0.5f);
    Rig rig(1);
    // The first run shows the constructor value 0.5; the message at the end of that pass sets 2.0,
    // which the second run shows.
    for (float value : {0.5f, 2.0f}) {
        rig.run(node);
        EXPECT_EQ(rig.outputs[0][0], value);
        for (std::size_t i = 1; i < kBlockFrames; ++i) ASSERT_EQ(rig.outputs[0][i], 0.0f);
        node.receive_message(number(0, 2.0f));
    }
}

// Frames of a rendered constsig at which the value changes, with the new value.
std::vector<std::pair<std::uint64_t, float>> changes(const std::vector<float>& out, float start) {
    // A first frame equal to start is not a change: for out {0, 0, 1} and start 0 the result is
    // {(2, 1)}.
    std::vector<std::pair<std::uint64_t, float>> result;
    float held = start;
    for (std::uint64_t f = 0; f < out.size(); ++f) {
        if (out[f] != held) {
            held = out[f];
            result.emplace_back(f, held);
        }
    }
    return result;
}

using Changes = std::vector<std::pair<std::uint64_t, float>>;

TEST(Constsig, FollowsItsPatternAgainstTheTempo) {
    const std::size_t blocks = 1400;  // 179200 frames: two periods at 120 bpm and a bit
    struct Case {
        const char* name;
        std::vector<NumberEvent> events;
        float span;
        float bpm;
        Changes expected;
    };
    // Event times are in bars and the period is span bars. At 120 bpm and 44100 Hz a bar is 88200
    // samples, so an event at 0.5 fires at 44100 and again every 88200 frames.
    const std::vector<Case> cases = {
        // 120 bpm: a bar is 2 s, the period 88200 samples.
        {"two events",
         {{1.0f, 0.0f}, {2.0f, 0.5f}},
         1.0f,
         120.0f,
         {{0, 1.0f}, {44100, 2.0f}, {88200, 1.0f}, {132300, 2.0f}, {176400, 1.0f}}},
        {"before the first event the start value holds",
         {{2.0f, 0.5f}},
         1.0f,
         120.0f,
         {{44100, 2.0f}}},
        {"a later event at the same instant wins",
         {{3.0f, 0.0f}, {4.0f, 0.0f}, {5.0f, 0.25f}},
         1.0f,
         120.0f,
         {{0, 4.0f}, {22050, 5.0f}, {88200, 4.0f}, {110250, 5.0f}, {176400, 4.0f}}},
        {"span 2 doubles the period",
         {{1.0f, 0.0f}, {2.0f, 1.0f}},
         2.0f,
         120.0f,
         {{0, 1.0f}, {88200, 2.0f}, {176400, 1.0f}}},
        {"240 bpm halves the bar",
         {{1.0f, 0.0f}, {2.0f, 0.5f}},
         1.0f,
         240.0f,
         {{0, 1.0f},
          {22050, 2.0f},
          {44100, 1.0f},
          {66150, 2.0f},
          {88200, 1.0f},
          {110250, 2.0f},
          {132300, 1.0f},
          {154350, 2.0f},
          {176400, 1.0f}}},
        {"an event past the period never fires", {{2.0f, 1.5f}}, 1.0f, 120.0f, {}},
        // Period 0: no event can fire, the value holds.
        {"span 0", {{1.0f, 0.0f}, {2.0f, 0.5f}}, 0.0f, 120.0f, {}},
        {"NaN span", {{1.0f, 0.0f}}, std::numeric_limits<float>::quiet_NaN(), 120.0f, {}},
        {"span below one sample", {{1.0f, 0.0f}}, 1e-9f, 120.0f, {}},
        {"negative tempo", {{1.0f, 0.0f}}, 1.0f, -120.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start value is 0, and span and bpm are set on the fields directly before any frame
        // is rendered.
        constsig node = constsig::with_pattern(constsig(0.0f, 44100), c.events);
        node.span = c.span;
        node.bpm = c.bpm;
        Rig rig(1);
        EXPECT_EQ(changes(rig.render(node, blocks)[0], 0.0f), c.expected);
        // The clock counts every rendered frame, even when the span or tempo lets no event fire.
        EXPECT_EQ(node.clock, blocks * kBlockFrames);
    }
}

TEST(Constsig, MessagesChangeValuePatternAndTempoAgainstTheRunningClock) {
    constsig node(0.25f, 44100);
    Rig rig(1);
    rig.run(node);
    for (float s : rig.outputs[0]) ASSERT_EQ(s, 0.25f);

    node.receive_message(number(0, 0.75f));
    node.receive_message(number(1, 9.0f));  // not a parameter
    rig.run(node);
    for (float s : rig.outputs[0]) ASSERT_EQ(s, 0.75f);

    // A pattern arriving at clock 256 counts against the running clock: its
    // event at half a bar fires at clock 44100, not 256 + 44100.
    node.receive_message(NodeMessage::NumberPattern{{{9.0f, 0.5f}}, 1.0f});
    // The clock is at 256 before these 360 blocks and reaches 46336, past 44100, so the change
    // lands at frame 44100 - 256 of this recording.
    const auto first = rig.render(node, 360)[0];
    EXPECT_EQ(changes(first, 0.75f), (Changes{{44100 - 256, 9.0f}}));

    // At 60 bpm the bar is 4 s and the period 176400 samples.
    node.receive_message(NodeMessage::TempoChange{60.0f});
    // The events sit at 0 and a quarter bar. The clock is already at 46336, so the event at 0
    // waits for the next period start at 176400 rather than firing at once.
    node.receive_message(NodeMessage::NumberPattern{{{1.0f, 0.0f}, {-1.0f, 0.25f}}, 1.0f});
    EXPECT_EQ(node.events.size(), 2u);
    const std::uint64_t start = node.clock;  // 46336
    // 1400 blocks reach clock 225536, past 176400 + 44100 = 220500, so both events show.
    const auto second = rig.render(node, 1400)[0];
    // Changes are measured from 9.0, the value the earlier pattern left in place.
    EXPECT_EQ(changes(second, 9.0f),
              (Changes{{176400 - start, 1.0f}, {176400 + 44100 - start, -1.0f}}));
}

}  // namespace
}  // namespace nodes1_test
