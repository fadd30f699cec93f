#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "node_rig.hpp"
#include "synthesis/block_loop_target.hpp"
#include "synthesis/convert.hpp"
#include "synthesis/node/envelope/adsr.hpp"
#include "synthesis/node/envelope/envperc.hpp"

namespace nodes1_test {
namespace {

using synthesis::adsr;
using synthesis::envperc;
using synthesis::LaneTarget;

std::vector<float> render_envperc(float attack, float decay, Signal trigger, std::size_t blocks) {
    envperc node(attack, decay, 44100);
    Rig rig(2);
    rig.source(3, {std::move(trigger)});
    connect(node, {3});
    auto out = rig.render(node, blocks);
    // Channel 1 is never written.
    for (float s : out[1]) EXPECT_EQ(s, 0.0f);
    return out[0];
}

TEST(Envperc, AttackAndDecayFromAnImpulse) {
    // A = 441, D = 4410, M = 4851.
    const auto out = render_envperc(0.01f, 0.1f, impulse(0.8f), 40);
    EXPECT_EQ(out[0], 0.0f);  // the trigger frame
    for (std::uint64_t k = 1; k <= 441; ++k) {
        ASSERT_FLOAT_EQ(out[k], static_cast<float>(k) / 441.0f * 0.8f) << k;
    }
    EXPECT_FLOAT_EQ(out[441], 0.8f);
    for (std::uint64_t k = 442; k <= 4851; ++k) {
        ASSERT_FLOAT_EQ(out[k], static_cast<float>(4851 - k) / 4410.0f * 0.8f) << k;
        ASSERT_LT(out[k], out[k - 1]) << k;
    }
    EXPECT_EQ(out[4851], 0.0f);
    for (std::uint64_t k = 4852; k < out.size(); ++k) ASSERT_EQ(out[k], 0.0f) << k;
}

TEST(Envperc, DegenerateTimesAndTriggers) {
    // Attack 0: the trigger frame gives 0, the next one (D - 1) / D of the level.
    const auto no_attack = render_envperc(0.0f, 0.1f, impulse(0.5f, 10), 2);
    EXPECT_EQ(no_attack[10], 0.0f);
    EXPECT_FLOAT_EQ(no_attack[11], 4409.0f / 4410.0f * 0.5f);

    // Both times 0: silent, before and after a trigger.
    for (float s : render_envperc(0.0f, 0.0f, impulse(1.0f, 64), 4)) ASSERT_EQ(s, 0.0f);

    // No trigger: a new node plays one envelope of height 1.0.
    const auto untriggered = render_envperc(0.01f, 0.1f, constant(0.0f), 40);
    EXPECT_EQ(untriggered[0], 0.0f);
    EXPECT_FLOAT_EQ(untriggered[100], 100.0f / 441.0f);
    EXPECT_FLOAT_EQ(untriggered[441], 1.0f);
    EXPECT_EQ(untriggered[4900], 0.0f);

    // A trigger that stays positive keeps restarting: the output stays 0.
    for (float s : render_envperc(0.01f, 0.1f, constant(1.0f), 4)) ASSERT_EQ(s, 0.0f);

    // Huge times saturate; the sum of the two does not wrap round to a short envelope.
    const auto endless = render_envperc(1e30f, 1e30f, impulse(1.0f), 2);
    EXPECT_EQ(endless[0], 0.0f);
    EXPECT_GE(endless[200], 0.0f);
}

TEST(Envperc, ParametersApplyFromTheNextBlockWithoutRestarting) {
    envperc node(0.0f, 1.0f, 44100);
    Rig rig(1);
    rig.source(1, {impulse()});
    connect(node, {1});
    rig.run(node);
    node.receive_message(number(1, 2.0f));   // decay 2 s: D = 88200
    node.receive_message(number(7, 50.0f));  // no such parameter
    rig.run(node);
    EXPECT_FLOAT_EQ(rig.outputs[0][0], (88200.0f - 128.0f) / 88200.0f);
    EXPECT_EQ(node.count, 256u);
}

// The envelope's frame rule, written out: the node takes whole blocks that
// stay in one segment its own way and must give these samples bit for bit.
struct EnvpercModel {
    float attack, decay;
    std::uint64_t count = 0;
    float level = 1.0f;

    std::vector<float> block(const std::vector<float>& x) {
        const float sr = 44100.0f;
        const std::uint64_t a = synthesis::saturating_u64(attack * sr);
        const std::uint64_t d = synthesis::saturating_u64(sr * decay);
        const std::uint64_t m = a > ~d ? ~std::uint64_t{0} : a + d;
        std::vector<float> out(kBlockFrames);
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            if (x[i] > 0.0f) {
                level = x[i];
                count = 0;
                out[i] = 0.0f;
            } else if (a > 0 && count <= a) {
                out[i] = (static_cast<float>(count) / static_cast<float>(a)) * level;
            } else if (count > m) {
                out[i] = 0.0f;
            } else if (d > 0 && count > a) {
                out[i] = (static_cast<float>(m - count) / static_cast<float>(d)) * level;
            } else {
                out[i] = 0.0f;
            }
            ++count;
        }
        return out;
    }
};

// Renders an envperc beside its frame rule; every sample and the count must
// match. Before block `at` (when not 0), the decay becomes `new_decay`.
void expect_frame_rule(float attack, float decay, std::uint64_t start_count, const Signal& trigger,
                       std::size_t blocks, std::size_t at, float new_decay) {
    envperc node(attack, decay, 44100);
    node.count = start_count;
    EnvpercModel model{attack, decay, start_count};
    Rig rig(1);
    rig.source(3, {trigger});
    connect(node, {3});
    for (std::size_t b = 0; b < blocks; ++b) {
        if (at != 0 && b == at) {
            node.receive_message(number(1, new_decay));
            model.decay = new_decay;
        }
        std::vector<float> x(kBlockFrames);
        for (std::size_t i = 0; i < kBlockFrames; ++i) x[i] = trigger(rig.frame() + i);
        const std::vector<float> expected = model.block(x);
        rig.run(node);
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(rig.outputs[0][i]),
                      std::bit_cast<std::uint32_t>(expected[i]))
                << "block " << b << " frame " << i;
        }
        ASSERT_EQ(node.count, model.count);
    }
}

TEST(Envperc, WholeBlocksAsTheFrameRule) {
    struct Case {
        const char* name;
        float attack, decay;
        std::uint64_t start_count;
        Signal trigger;
        std::size_t blocks;
        // Before block `at`, the decay becomes `decay`.
        std::size_t at = 0;
        float new_decay = 0.0f;
    };
    const Signal some = [](std::uint64_t f) {
        if (f == 7000 || f == 7001) return 0.3f;
        if (f == 20000) return 1.7f;
        if (f == 30000) return -1.0f;
        if (f == 30001) return std::numeric_limits<float>::quiet_NaN();
        return f == 0 ? 0.8f : 0.0f;
    };
    const Case cases[] = {
        {"Short", 0.01f, 0.1f, 0, some, 300},
        {"Long", 0.5f, 2.0f, 0, some, 300, 200, 0.4f},
        {"NoAttack", 0.0f, 0.5f, 0, some, 300},
        {"NoDecay", 0.3f, 0.0f, 0, some, 200},
        {"NoTimes", 0.0f, 0.0f, 0, some, 50},
        {"EndlessDecay", 0.001f, 1e30f, 0, some, 300},
        {"EndlessAttack", 1e30f, 1.0f, 0, constant(0.0f), 20},
        // The rise crosses counts that an int32 no longer holds.
        {"RiseBeyondInt32", 1e6f, 1.0f, (std::uint64_t{1} << 31) - 700, constant(0.0f), 12},
        // A fall whose remaining count an int32 does not hold.
        {"FallBeyondInt32", 0.0f, 1e6f, 3, constant(0.0f), 12},
        {"CountNearItsEnd", 0.01f, 0.1f, ~std::uint64_t{0} - 300, impulse(1.0f, 700), 12},
    };
    // With each vector target this machine runs: the steady blocks' loops
    // are built for each.
    for (const LaneTarget target : {LaneTarget::portable, LaneTarget::avx2}) {
        if (!synthesis::lane_target_available(target)) continue;
        SCOPED_TRACE(target == LaneTarget::avx2 ? "avx2" : "portable");
        const synthesis::BlockLoopTargetScope scope(target);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            expect_frame_rule(c.attack, c.decay, c.start_count, c.trigger, c.blocks, c.at,
                              c.new_decay);
        }
    }
}

TEST(Envelopes, NeedExactlyOneInputInTheirList) {
    struct Setup {
        const char* name;
        std::vector<std::uint64_t> sources;
        std::vector<std::uint64_t> list;
    };
    for (const Setup& setup :
         {Setup{"no input", {}, {}}, Setup{"two inputs", {1, 2}, {1, 2}},
          Setup{"one input, empty list", {1}, {}}, Setup{"list names another source", {1}, {2}}}) {
        SCOPED_TRACE(setup.name);
        envperc perc(0.01f, 0.1f, 44100);
        adsr gated(0.01f, 0.1f, 0.5f, 0.2f, 44100);
        for (synthesis::SynthNode* node : {static_cast<synthesis::SynthNode*>(&perc),
                                           static_cast<synthesis::SynthNode*>(&gated)}) {
            Rig rig(2);
            for (std::uint64_t s : setup.sources) rig.source(s, {constant(1.0f)});
            for (std::uint64_t l : setup.list) node->receive_message(NodeMessage::InputPush{l});
            rig.outputs = marked_blocks(2);
            rig.run(*node);
            EXPECT_EQ(rig.outputs, marked_blocks(2));
        }
        EXPECT_EQ(perc.count, 0u);
        EXPECT_EQ(gated.count, 0u);
    }
}

std::vector<std::vector<float>> render_adsr(Signal gate, std::size_t blocks) {
    adsr node(0.01f, 0.1f, 0.5f, 0.2f, 44100);  // A 441, D 4410, R 8820
    Rig rig(2);
    rig.source(1, {std::move(gate)});
    connect(node, {1});
    return rig.render(node, blocks);
}

TEST(Adsr, AttackDecaySustainRelease) {
    const auto out = render_adsr([](std::uint64_t f) { return f < 22050 ? 1.0f : 0.0f; }, 260);
    const auto& y = out[0];
    EXPECT_EQ(out[1], y);  // both channels
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_FLOAT_EQ(y[200], 200.0f / 441.0f);
    EXPECT_FLOAT_EQ(y[441], 1.0f);
    EXPECT_FLOAT_EQ(y[441 + 2205], 0.75f);
    EXPECT_FLOAT_EQ(y[4851], 0.5f);
    for (std::uint64_t f = 4851; f < 22050; ++f) ASSERT_FLOAT_EQ(y[f], 0.5f) << f;
    // Release from the level at the falling edge, over 8820 frames.
    EXPECT_FLOAT_EQ(y[22050], 0.5f);
    EXPECT_FLOAT_EQ(y[22050 + 4410], 0.25f);
    EXPECT_FLOAT_EQ(y[22050 + 8819], 0.5f / 8820.0f);
    for (std::uint64_t f = 22050 + 8820; f < y.size(); ++f) ASSERT_EQ(y[f], 0.0f) << f;
}

TEST(Adsr, RetriggerDuringReleaseRampsFromTheCurrentLevel) {
    // Gate on for 8000 frames (sustain 0.5), off: at 0.6 of the release the
    // level is 0.2; a new gate there ramps up from that level.
    const std::uint64_t retrigger = 8000 + 5292;  // release count 5292: level 0.5 * 3528 / 8820
    const auto y = render_adsr(
        [&](std::uint64_t f) { return f < 8000 || f >= retrigger ? 1.0f : 0.0f; }, 120)[0];
    const float level = y[retrigger - 1];
    EXPECT_NEAR(level, 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ(y[retrigger], level);
    EXPECT_FLOAT_EQ(y[retrigger + 220], level + (1.0f - level) * (220.0f / 441.0f));
    EXPECT_FLOAT_EQ(y[retrigger + 441], 1.0f);
}

TEST(Adsr, OnlyExactZeroCrossingsAreEdges) {
    // 1.0 then 0.5: no falling edge, the sustain holds.
    const auto held = render_adsr([](std::uint64_t f) { return f < 6000 ? 1.0f : 0.5f; }, 80)[0];
    for (std::uint64_t f = 6000; f < held.size(); ++f) ASSERT_FLOAT_EQ(held[f], 0.5f) << f;
    // A gate rising from a negative value makes no edge: the envelope stays idle.
    const auto from_negative =
        render_adsr([](std::uint64_t f) { return f < 100 ? -1.0f : 1.0f; }, 10)[0];
    for (float s : from_negative) ASSERT_EQ(s, 0.0f);
}

TEST(Adsr, ZeroTimes) {
    adsr node(0.0f, 0.0f, 0.3f, 0.0f, 44100);
    Rig rig(1);
    rig.source(1, {[](std::uint64_t f) { return f >= 10 && f < 60 ? 1.0f : 0.0f; }});
    connect(node, {1});
    rig.run(node);
    const auto& y = rig.outputs[0];
    EXPECT_EQ(y[9], 0.0f);
    EXPECT_EQ(y[10], 0.0f);  // attack 0: the edge frame itself is 0
    EXPECT_EQ(y[11], 0.3f);  // then straight to the sustain
    EXPECT_EQ(y[59], 0.3f);
    EXPECT_EQ(y[60], 0.0f);  // release 0
}

}  // namespace
}  // namespace nodes1_test
