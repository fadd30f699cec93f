#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "node_rig.hpp"
#include "synthesis/node/filter/apfmsgain.hpp"
#include "synthesis/node/filter/onepole.hpp"
#include "synthesis/node/filter/rhpf.hpp"
#include "synthesis/node/filter/rlpf.hpp"

namespace nodes1_test {
namespace {

using synthesis::apfmsgain;
using synthesis::NumberEvent;
using synthesis::onepole;
using synthesis::rhpf;
using synthesis::rlpf;

rlpf lowpass(float cutoff) { return rlpf(cutoff, 1.0f, 44100, 1.0f, 120.0f); }

// Renders a one-input filter over a signal.
std::vector<float> filtered(synthesis::SynthNode& node, Signal signal, std::size_t blocks) {
    Rig rig(1);
    rig.source(1, {std::move(signal)});
    connect(node, {1});
    return rig.render(node, blocks)[0];
}

// The first frame at which two renders differ, or the length when they agree.
std::size_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    std::size_t f = 0;
    while (f < a.size() && f < b.size() && a[f] == b[f]) ++f;
    return f;
}

TEST(ResonantFilters, DcGain) {
    rlpf low = lowpass(1000.0f);
    const auto settled_low = filtered(low, constant(1.0f), 40);
    EXPECT_NEAR(settled_low.back(), 1.0f, 1e-4f);  // unity gain at DC

    rhpf high(1000.0f, 1.0f, 44100);
    const auto settled_high = filtered(high, constant(1.0f), 40);
    EXPECT_NEAR(settled_high.back(), 0.0f, 1e-5f);  // no DC passes
    EXPECT_GT(std::fabs(settled_high[1]), 0.5f);    // the step itself does
}

TEST(ResonantFilters, SidechainCutoffIsFrameZeroOfEachBlock) {
    // The sidechain starts each block at 500 Hz and then wanders: the whole
    // block filters at 500 Hz and the stored cutoff is left alone.
    const Signal cutoff = [](std::uint64_t f) { return f % kBlockFrames == 0 ? 500.0f : 9000.0f; };
    struct Pair {
        const char* name;
        std::unique_ptr<synthesis::SynthNode> modulated;
        std::unique_ptr<synthesis::SynthNode> fixed;
    };
    std::vector<Pair> pairs;
    pairs.push_back({"rhpf", std::make_unique<rhpf>(100.0f, 2.0f, 44100),
                     std::make_unique<rhpf>(500.0f, 2.0f, 44100)});
    pairs.push_back(
        {"rlpf", std::make_unique<rlpf>(lowpass(100.0f)), std::make_unique<rlpf>(lowpass(500.0f))});
    for (Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        Rig rig(1);
        rig.source(1, {wobble()});
        rig.source(2, {cutoff});
        connect(*pair.modulated, {1, 2});
        const auto modulated = rig.render(*pair.modulated, 4)[0];
        EXPECT_EQ(modulated, filtered(*pair.fixed, wobble(), 4));
    }
    auto* high = dynamic_cast<rhpf*>(pairs[0].modulated.get());
    EXPECT_EQ(high->cutoff, 100.0f);
    auto* low = dynamic_cast<rlpf*>(pairs[1].modulated.get());
    EXPECT_EQ(low->cutoff, 100.0f);
    EXPECT_EQ(low->clock, 4 * kBlockFrames);
}

TEST(Rlpf, PatternCutoffSwitchesOnTheExactSample) {
    // Events at 0 (200 Hz) and half a bar (2000 Hz): at 120 bpm the cutoff is
    // 200 from frame 0, 2000 from 44100 and 200 again from 88200.
    const std::size_t blocks = 700;  // 89600 frames
    rlpf pattern = rlpf::with_pattern(lowpass(20.0f), {{200.0f, 0.0f}, {2000.0f, 0.5f}});
    rlpf only_second = rlpf::with_pattern(lowpass(200.0f), {{2000.0f, 0.5f}});
    rlpf fixed = lowpass(200.0f);
    const auto out = filtered(pattern, wobble(), blocks);
    const auto second = filtered(only_second, wobble(), blocks);
    const auto steady = filtered(fixed, wobble(), blocks);
    EXPECT_EQ(first_difference(out, steady), 44100u);  // equal from frame 0 up to the switch
    EXPECT_EQ(first_difference(out, second), 88200u);  // the same until the switch back
    EXPECT_EQ(pattern.cutoff, 200.0f);
}

TEST(Rlpf, PatternMessagesAndPeriodZero) {
    rlpf node = lowpass(300.0f);
    node.receive_message(NodeMessage::NumberPattern{{{800.0f, 0.0f}}, 0.0f});
    // Span 0: the period is 0 and no event fires; the cutoff stays.
    const auto held = filtered(node, wobble(), 3);
    EXPECT_EQ(node.cutoff, 300.0f);
    rlpf reference = lowpass(300.0f);
    EXPECT_EQ(held, filtered(reference, wobble(), 3));

    node.receive_message(NodeMessage::NumberPattern{{{800.0f, 0.0f}}, 1.0f});
    node.receive_message(number(1, 4.0f));
    EXPECT_EQ(node.q, 4.0f);
    Rig rig(1);
    rig.source(1, {wobble()});
    // The clock is at 384; the event fires at the next period start.
    rig.render(node, 690);
    EXPECT_EQ(node.cutoff, 800.0f);
    node.receive_message(number(0, 50.0f));
    EXPECT_EQ(node.cutoff, 50.0f);
}

TEST(Onepole, RatesAndSidechain) {
    // Rate 0: b = 1, a = 0, the output holds its last value whatever comes in.
    onepole node(0.1f);
    Rig rig(1);
    rig.source(1, {constant(1.0f)});
    connect(node, {1});
    rig.run(node);
    const float last = rig.outputs[0][127];
    EXPECT_GT(last, 0.0f);
    node.receive_message(number(0, 0.0f));
    EXPECT_EQ(node.b, 1.0f);
    EXPECT_EQ(node.a, 0.0f);
    rig.source(1, {wobble()});
    rig.run(node);
    for (float s : rig.outputs[0]) ASSERT_EQ(s, last);

    // A constant rate sidechain filters exactly like the parameter, and the
    // last frame's rate stays in force once the sidechain is gone.
    onepole fixed(0.02f), modulated(0.3f);
    const auto expected = filtered(fixed, wobble(), 3);
    Rig mod(1);
    mod.source(1, {wobble()});
    mod.source(2, {constant(0.02f)});
    connect(modulated, {1, 2});
    auto out = mod.render(modulated, 2)[0];
    mod.remove_source(2);
    const auto rest = mod.render(modulated, 1)[0];
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(out, expected);
}

TEST(Apfmsgain, ImpulseResponseAtTenMilliseconds) {
    apfmsgain node = apfmsgain::with_delay_ms(apfmsgain::create(), 10.0f);
    ASSERT_EQ(node.ring_a.length(), 441u);
    ASSERT_EQ(node.ring_b.length(), 441u);
    const float g = node.gain;
    const auto out = filtered(node, impulse(), 8);
    for (std::size_t f = 0; f < 1000; ++f) {
        float expected = 0.0f;
        if (f == 0) expected = -g;
        if (f == 441) expected = 1.0f - g * g;
        if (f == 882) expected = g * (1.0f - g * g);
        ASSERT_FLOAT_EQ(out[f], expected) << f;
    }
}

TEST(Apfmsgain, DelayLengths) {
    struct Case {
        float ms;
        std::uint64_t length;
    };
    for (Case c :
         {Case{10.0f, 441}, Case{0.0f, 132300}, Case{-0.0f, 132300},
          // Below one sample, negative or NaN: the ring keeps one sample.
          Case{0.01f, 1}, Case{-20.0f, 1}, Case{std::numeric_limits<float>::quiet_NaN(), 1},
          // Too long to allocate: the rings stay as they were.
          Case{1e30f, 1}}) {
        SCOPED_TRACE(c.ms);
        apfmsgain node = apfmsgain::with_delay_ms(apfmsgain::create(), c.ms);
        EXPECT_EQ(node.ring_a.length(), c.length);
        EXPECT_EQ(node.ring_b.length(), c.length);
        EXPECT_EQ(node.ring_a.position(), 0u);
        EXPECT_EQ(node.sample_rate, 44100u);
        EXPECT_EQ(node.gain, 0.5f);
    }
    // A one-sample all-pass still runs.
    apfmsgain tiny = apfmsgain::with_delay_ms(apfmsgain::create(), 0.001f);
    const auto out = filtered(tiny, impulse(), 1);
    EXPECT_FLOAT_EQ(out[0], -0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.75f);
}

TEST(Apfmsgain, DelayMessageJumpsThePositionAndKeepsTheLength) {
    apfmsgain node = apfmsgain::with_delay_ms(apfmsgain::create(), 10.0f);
    node.receive_message(number(1, 0.25f));
    EXPECT_EQ(node.gain, 0.25f);
    node.receive_message(number(0, 5.0f));  // 220.5 samples: position 220
    EXPECT_EQ(node.ring_a.length(), 441u);
    EXPECT_EQ(node.ring_a.position(), 220u);
    EXPECT_EQ(node.ring_b.position(), 220u);
    node.receive_message(number(0, 30.0f));  // 1323 samples, taken modulo 441
    EXPECT_EQ(node.ring_a.position(), 0u);
    node.receive_message(number(0, 1e30f));  // saturates, then modulo the length
    EXPECT_LT(node.ring_a.position(), 441u);
    EXPECT_EQ(node.ring_a.length(), 441u);
}

TEST(Apfmsgain, SidechainDelayReadsBetweenTwoTaps) {
    // A constant 0 ms sidechain: offset 0, weight 0 on tap 0 and 1 on tap 1,
    // which is the sample written L - 1 steps earlier.
    apfmsgain node = apfmsgain::with_delay_ms(apfmsgain::create(), 10.0f);
    const float g = node.gain;
    Rig rig(1);
    rig.source(1, {impulse()});
    rig.source(2, {constant(0.0f)});
    connect(node, {1, 2});
    const auto out = rig.render(node, 4)[0];
    EXPECT_FLOAT_EQ(out[0], -g);
    for (std::size_t f = 1; f < 440; ++f) ASSERT_EQ(out[f], 0.0f) << f;
    EXPECT_FLOAT_EQ(out[440], 1.0f - g * g);

    // A delay of 100.5 samples: offset 441 - 100.5, between the taps written
    // 101 and 100 steps earlier, half each.
    apfmsgain half = apfmsgain::with_delay_ms(apfmsgain::create(), 10.0f);
    Rig rig_half(1);
    rig_half.source(1, {impulse()});
    rig_half.source(2, {constant(100.5f / 44.1f)});
    connect(half, {1, 2});
    const auto split = rig_half.render(half, 2)[0];
    EXPECT_FLOAT_EQ(split[0], -g);
    for (std::size_t f = 1; f < 100; ++f) ASSERT_EQ(split[f], 0.0f) << f;
    EXPECT_NEAR(split[100], 0.5f * (1.0f - g * g), 1e-4f);
    EXPECT_NEAR(split[101], 0.5f * (1.0f - g * g), 1e-4f);
    EXPECT_EQ(split[102], 0.0f);
}

TEST(Apfmsgain, ExtremeSidechainDelaysStayBounded) {
    // Delays so long that adding the ring length no longer changes the float
    // must still finish the block; infinite ones read offset 0.
    for (float ms : {1e30f, -1e30f, 1e7f, std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(ms);
        apfmsgain node = apfmsgain::with_delay_ms(apfmsgain::create(), 10.0f);
        Rig rig(1);
        rig.source(1, {wobble()});
        rig.source(2, {constant(ms)});
        connect(node, {1, 2});
        const auto out = rig.render(node, 8)[0];
        for (float s : out) ASSERT_TRUE(std::isfinite(s));
    }
}

TEST(Filters, UnacceptedInputCountsLeaveOutputs) {
    std::vector<std::unique_ptr<synthesis::SynthNode>> nodes;
    nodes.push_back(std::make_unique<rlpf>(lowpass(100.0f)));
    nodes.push_back(std::make_unique<rhpf>(100.0f, 1.0f, 44100));
    nodes.push_back(std::make_unique<onepole>(0.1f));
    nodes.push_back(
        std::make_unique<apfmsgain>(apfmsgain::with_delay_ms(apfmsgain::create(), 1.0f)));
    for (auto& node : nodes) {
        for (std::size_t count : {0u, 3u}) {
            Rig rig(1);
            for (std::uint64_t i = 1; i <= count; ++i) {
                rig.source(i, {constant(1.0f)});
                node->receive_message(NodeMessage::InputPush{i});
            }
            rig.outputs = marked_blocks(1);
            rig.run(*node);
            EXPECT_EQ(rig.outputs, marked_blocks(1)) << count;
            node->receive_message(NodeMessage::InputClear{});
        }
        // Two inputs with only one in the list: the sidechain cannot be found.
        Rig rig(1);
        rig.source(1, {constant(1.0f)});
        rig.source(2, {constant(1.0f)});
        connect(*node, {1});
        rig.outputs = marked_blocks(1);
        rig.run(*node);
        EXPECT_EQ(rig.outputs, marked_blocks(1));
    }
}

}  // namespace
}  // namespace nodes1_test
