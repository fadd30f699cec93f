/*
 * Renders each oscillator on its own at a 44100 rate and checks its samples exactly, either
 * against float arithmetic repeated in the test or against a second oscillator run side by side.
 * The phase moves by frequency over rate per frame, and the shapes read it as saw, square or
 * triangle values, or through sine_of_phases for the sine. The frequency comes from the parameter
 * unless an input supplies it, and a render with two sources or without the listed one keeps the
 * previous output. The impulse node instead counts samples on an integer clock and fires where the
 * clock is a multiple of an integer period.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "synthesis/node/oscillator/imp.hpp"
#include "synthesis/node/oscillator/saw_osc.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"
#include "synthesis/node/oscillator/sine_block.hpp"
#include "synthesis/node/oscillator/squ_osc.hpp"
#include "synthesis/node/oscillator/tri_osc.hpp"

namespace {

using namespace core_test;
using synthesis::imp;
using synthesis::saw_osc;
using synthesis::sin_osc;
using synthesis::squ_osc;
using synthesis::tri_osc;

// Builds an oscillator at a 44100 rate; any kind name other than sin, saw and squ gives a
// triangle.
std::unique_ptr<synthesis::SynthNode> make_oscillator(const std::string& kind, float hz) {
    if (kind == "sin") return std::make_unique<sin_osc>(hz, 44100);
    if (kind == "saw") return std::make_unique<saw_osc>(hz, 44100);
    if (kind == "squ") return std::make_unique<squ_osc>(hz, 44100);
    return std::make_unique<tri_osc>(hz, 44100);
}

TEST(Oscillators, ShapesAtZeroHertzHoldTheirPhaseZeroValue) {
    struct Case {
        std::string kind;
        float value;
    };
    // Values at phase 0 are sin 0, saw -1, squ 1 and tri 1. At 0 Hz the phase never moves, so all
    // three blocks stay flat at that value.
    for (const Case& c :
         std::vector<Case>{{"sin", 0.0f}, {"saw", -1.0f}, {"squ", 1.0f}, {"tri", 1.0f}}) {
        SCOPED_TRACE(c.kind);
        auto node = make_oscillator(c.kind, 0.0f);
        Channels out{filled(9.0f)};
        for (int block = 0; block < 3; ++block) {
            render(*node, {}, out);
            EXPECT_EQ(out[0], filled(c.value));
        }
    }
}

// At 11025 Hz the increment is exactly 0.25, so the phase runs through exact
// values: 0, .25, .5, .75, 1.0 (not wrapped: the test is > 1), then 1.25 - 1.
TEST(Oscillators, PhaseAtExactlyHalfAndOne) {
    struct Case {
        std::string kind;
        std::vector<float> first_frames;
    };
    // Read against the phases, saw rises from -1 at 0 to 1 at 1.0. squ stays 1 up to and including
    // 0.5 and is -1 above it. tri goes 1, 0, -1, 0, 1 over one cycle. Frame 4 shows each shape
    // exactly at 1.0, before the wrap; frame 5 is back at 0.25.
    const std::vector<Case> cases = {
        {"saw", {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, -0.5f, 0.0f, 0.5f, 1.0f}},
        {"squ", {1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f}},
        {"tri", {1.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto node = make_oscillator(c.kind, 11025.0f);
        Channels out{filled(9.0f)};
        render(*node, {}, out);
        for (std::size_t i = 0; i < c.first_frames.size(); ++i)
            EXPECT_EQ(out[0][i], c.first_frames[i]) << i;
    }
}

TEST(Oscillators, SineAt441HertzMatchesF32ArithmeticOnEveryChannel) {
    sin_osc node(441.0f, 44100);
    Channels out{filled(9.0f), filled(9.0f)};
    float phase = 0.0f;
    // The increment is 0.01 per frame in float. The loop builds the phases by adding it and
    // subtracting 1 only above 1, and the node must match this bit for bit over four blocks, on
    // both channels and in its stored phase.
    const float increment = 441.0f / 44100.0f;
    for (int block = 0; block < 4; ++block) {
        render(node, {}, out);
        SampleBlock expected;
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            expected[i] = phase;
            phase += increment;
            if (phase > 1.0f) phase -= 1.0f;
        }
        synthesis::sine_of_phases(expected);
        EXPECT_EQ(out[0], expected) << block;
        EXPECT_EQ(out[1], expected) << block;
        EXPECT_EQ(node.phase, phase);
    }
    sin_osc fresh(441.0f, 44100);
    render(fresh, {}, out);
    EXPECT_EQ(out[0][0], 0.0f);
    // After 100 float additions of 0.01 the phase is only near a whole cycle, hence the tolerance
    // instead of an exact zero.
    EXPECT_NEAR(out[0][100], 0.0f, 1e-4f);  // one cycle after 100 frames
}

TEST(Oscillators, SineFollowsItsInputAsFrequencyZerosIncluded) {
    sin_osc node(1000.0f, 44100);
    node.receive_message(NodeMessage::InputPush{3});
    Channels hz{filled(441.0f)};
    // Frames 64 to 127 carry 0 Hz, so the sine stops on the value it reached at frame 64.
    for (std::size_t i = 64; i < kBlockFrames; ++i) hz[0][i] = 0.0f;
    Channels out{filled(9.0f)};
    render(node, inputs_of({{3, &hz}}), out);
    float phase = 0.0f;
    // 64 steps of 0.01 reach 0.64 without a wrap, so the expected phase is a plain sum.
    for (std::size_t i = 0; i < 64; ++i) phase += 441.0f / 44100.0f;
    EXPECT_EQ(node.phase, phase);  // the 1000 Hz parameter played no part
    EXPECT_EQ(out[0][127], out[0][64]);
}

TEST(Oscillators, HeldFrequencyOfSawSquareAndTriangle) {
    for (const std::string kind : {"saw", "squ", "tri"}) {
        SCOPED_TRACE(kind);
        auto node = make_oscillator(kind, 5000.0f);  // parameter unused with an input
        Channels zeros{filled(0.0f)};
        Channels out{filled(9.0f)};
        // Held frequency 0 and an all-zero input: the phase stands still.
        render(*node, inputs_of({{1, &zeros}}), out);
        EXPECT_EQ(out[0], filled(out[0][0]));
        // 11025 Hz for one frame, then zeros: 0.25 per frame keeps going.
        Channels pulse{filled(0.0f)};
        // For these three shapes a zero input frame keeps the last non-zero frequency. After this
        // frame the phase goes on at 0.25 per frame, so the third render lines up with the second
        // block of an oscillator built at 11025 Hz.
        pulse[0][0] = 11025.0f;
        render(*node, inputs_of({{1, &pulse}}), out);
        render(*node, inputs_of({{1, &zeros}}), out);
        auto reference = make_oscillator(kind, 11025.0f);
        Channels expected{filled(0.0f)};
        render(*reference, {}, expected);
        render(*reference, {}, expected);
        EXPECT_EQ(out[0], expected[0]);
    }
}

TEST(Oscillators, TwoInputsOrAMissingModulatorLeaveEverythingAsItWas) {
    for (const std::string kind : {"sin", "saw", "squ", "tri"}) {
        SCOPED_TRACE(kind);
        auto node = make_oscillator(kind, 300.0f);
        // The list names source 1, so a render with two sources, or with only source 2, leaves the
        // stale 9s.
        node->receive_message(NodeMessage::InputPush{1});
        Channels a{filled(100.0f)}, b{filled(200.0f)};
        Channels out{filled(9.0f)};
        render(*node, inputs_of({{1, &a}, {2, &b}}), out);
        EXPECT_EQ(out[0], filled(9.0f));
        // The list names 1, but the only source is 2.
        render(*node, inputs_of({{2, &b}}), out);
        EXPECT_EQ(out[0], filled(9.0f));
        // Unused parameter positions change nothing.
        node->receive_message(NodeMessage::ParamNumber{1, 5.0f});
        // Clearing the list returns the node to its 300 Hz parameter. Because it then equals a
        // fresh node's first block, the held renders never moved the phase.
        node->receive_message(NodeMessage::InputClear{});
        auto reference = make_oscillator(kind, 300.0f);
        Channels expected{filled(0.0f)};
        render(*node, {}, out);
        render(*reference, {}, expected);
        EXPECT_EQ(out[0], expected[0]);
    }
}

// A frequency parameter and the same frequency arriving on the input step the
// phase alike, bit for bit, whatever the frequency: the parameter's blocks take
// a shorter loop while the phase provably stays in [0, 1], the input's take the
// general step every frame.
TEST(Oscillators, FrequencyByParameterAndByInputGiveTheSameSamples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> frequencies = {
        0.0f,     -0.0f,    1e-40f,   0.001f,    100.5f,   441.0f,  1099.0f, 11025.0f,
        22050.0f, 44099.0f, 44100.0f, 44100.01f, 50000.0f, -440.0f, nan,     inf};
    for (const std::string kind : {"sin", "saw", "squ", "tri"}) {
        for (const float hz : frequencies) {
            SCOPED_TRACE(kind + " " + std::to_string(hz));
            auto by_parameter = make_oscillator(kind, hz);
            // The input must override this unrelated frequency. 40 blocks are 5120 frames, enough
            // for many wraps at the higher frequencies.
            auto by_input = make_oscillator(kind, 12345.0f);  // unused with an input
            Channels modulation{filled(hz)};
            Channels a{filled(0.0f)}, b{filled(0.0f)};
            for (int block = 0; block < 40; ++block) {
                render(*by_parameter, {}, a);
                render(*by_input, inputs_of({{1, &modulation}}), b);
                ASSERT_EQ(a[0], b[0]) << "block " << block;
            }
        }
    }
}

// Negative frequencies, increments beyond one cycle per frame and non-finite
// modulation keep the phase in [0, 1], so the outputs stay within [-1, 1].
TEST(Oscillators, PhaseStaysInRangeForAnyFrequency) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const std::string kind : {"sin", "saw", "squ", "tri"}) {
        for (const float hz : {-440.0f, -50000.0f, 100000.0f, 3e9f, nan, inf}) {
            SCOPED_TRACE(kind + " " + std::to_string(hz));
            auto by_parameter = make_oscillator(kind, hz);
            auto by_input = make_oscillator(kind, 0.0f);
            Channels modulation{filled(hz)};
            Channels out{filled(0.0f)};
            for (int block = 0; block < 50; ++block) {
                render(*by_parameter, {}, out);
                for (float s : out[0]) ASSERT_TRUE(s >= -1.0f && s <= 1.0f) << s;
                render(*by_input, inputs_of({{1, &modulation}}), out);
                for (float s : out[0]) ASSERT_TRUE(s >= -1.0f && s <= 1.0f) << s;
            }
        }
    }
    // A negative frequency plays the cycle backwards.
    saw_osc down(-11025.0f, 44100);
    Channels out{filled(0.0f)};
    render(down, {}, out);
    // At -11025 Hz the step is -0.25, so the phases run 0, 0.75 after wrapping back into [0, 1],
    // 0.5, 0.25 and 0. The saw reads these as -1, 0.5, 0, -0.5, -1.
    EXPECT_EQ(std::vector<float>(out[0].begin(), out[0].begin() + 5),
              (std::vector<float>{-1.0f, 0.5f, 0.0f, -0.5f, -1.0f}));
}

// Renders blocks and returns the absolute sample index of every 1.0. The offset first_clock makes
// the times match the node's own clock when it has already run, and any value other than 0 or 1 is
// reported as a failure.
std::vector<std::uint64_t> impulse_times(imp& node, int blocks, std::uint64_t first_clock = 0) {
    std::vector<std::uint64_t> times;
    Channels out{filled(9.0f)};
    for (int b = 0; b < blocks; ++b) {
        render(node, {}, out);
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            if (out[0][i] == 1.0f) {
                times.push_back(first_clock + static_cast<std::uint64_t>(b) * kBlockFrames + i);
            } else if (out[0][i] != 0.0f) {
                ADD_FAILURE() << "sample " << out[0][i];
            }
        }
    }
    return times;
}

TEST(Imp, ImpulsesFallOnMultiplesOfThePeriod) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string name;
        float hz;
        std::uint64_t period;
        std::vector<std::uint64_t> times;  // over 800 blocks (102400 samples)
    };
    // The period is the rate over the frequency in whole samples, for example 44100 / 2 = 22050.
    // At 0 Hz the period is the largest value, so only the impulse at 0 falls inside 800 blocks.
    // Above the rate, negative or NaN frequencies give period 0, which never fires.
    const std::vector<Case> cases = {
        {"0 Hz: one impulse", 0.0f, std::numeric_limits<std::uint64_t>::max(), {0}},
        {"2 Hz", 2.0f, 22050, {0, 22050, 44100, 66150, 88200}},
        {"1 Hz", 1.0f, 44100, {0, 44100, 88200}},
        {"above the rate: none", 50000.0f, 0, {}},
        {"negative: none", -3.0f, 0, {}},
        {"NaN: none", nan, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        imp node(c.hz, 44100);
        EXPECT_EQ(node.period, c.period);
        EXPECT_EQ(impulse_times(node, 800), c.times);
        // The clock counts every rendered sample, impulse or not: 800 * 128.
        EXPECT_EQ(node.clock, 800u * kBlockFrames);
    }
    // Short periods give several impulses per block.
    imp fast(44100.0f / 50.0f, 44100);
    // 44100 / 882 is exactly 50. Two blocks are 256 samples, holding the multiples 0 to 250.
    EXPECT_EQ(fast.period, 50u);
    EXPECT_EQ(impulse_times(fast, 2), (std::vector<std::uint64_t>{0, 50, 100, 150, 200, 250}));
}

TEST(Imp, PeriodChangeTakesTheNextMultipleOfTheRunningClock) {
    imp node(1.0f, 44100);  // period 44100
    EXPECT_EQ(impulse_times(node, 100), (std::vector<std::uint64_t>{0}));
    node.receive_message(NodeMessage::ParamNumber{0, 4.0f});  // period 11025
    EXPECT_EQ(node.period, 11025u);
    EXPECT_EQ(node.clock, 12800u);
    // After 100 blocks the clock is 12800. The first multiple of 11025 at or past it is 22050,
    // then 33075, while 44100 lies beyond the 200 blocks that end at 38400.
    EXPECT_EQ(impulse_times(node, 200, 12800), (std::vector<std::uint64_t>{22050, 33075}));
    node.receive_message(NodeMessage::ParamNumber{0, 1e9f});  // period 0: silence, clock goes on
    node.receive_message(NodeMessage::ParamNumber{1, 2.0f});  // unused position
    EXPECT_EQ(node.period, 0u);
    EXPECT_EQ(impulse_times(node, 10), (std::vector<std::uint64_t>{}));
    // The clock kept counting through the silent blocks: 12800 + 25600 + 1280.
    EXPECT_EQ(node.clock, 12800u + 200 * 128 + 10 * 128);
}

}  // namespace
