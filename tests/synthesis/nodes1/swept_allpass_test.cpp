// An all-pass whose delay follows a sidechain reads each frame between two
// taps of its rings. The node works a block's read offsets out ahead when
// every frame's delay lies within one ring length, reads the whole block's
// taps ahead of its writes when no frame reads what the block writes, and
// reads frame by frame otherwise; each way, every sample must be the one the
// per-frame reading gives. Each case runs the node beside that reading, written out
// plainly, over sidechains that keep to one path or cross between them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "node_rig.hpp"
#include "synthesis/block_loop_target.hpp"
#include "synthesis/convert.hpp"
#include "synthesis/node/filter/apfmsgain.hpp"

namespace nodes1_test {
namespace {

using synthesis::apfmsgain;
using synthesis::LaneTarget;

constexpr float kRate = 44100.0f;

// The swept all-pass frame by frame, with rings as plain arrays.
struct SweptModel {
    std::vector<float> a, b;  // input and output history
    std::size_t position = 0;
    float gain;

    float step(float x, float ms) {
        const std::size_t length = a.size();
        float n = (ms / -1000.0f) * kRate;
        while (n < 0.0f) n += static_cast<float>(length);
        const std::uint64_t q = synthesis::saturating_u64(std::floor(n));
        const float fr = n - std::trunc(n);
        const float r = 1.0f - fr;
        const std::size_t lo = (position + q) % length;
        const std::size_t hi = (position + q + 1) % length;
        const float ta = fr * a[lo] + r * a[hi];
        const float tb = fr * b[lo] + r * b[hi];
        const float y = tb * gain + (ta - gain * x);
        a[position] = x;
        b[position] = y;
        position = (position + 1) % length;
        return y;
    }
};

struct Case {
    const char* name;
    float ring_ms;  // the ring length, as the node is built
    float gain;
    std::function<float(std::uint64_t)> ms;  // the sidechain, per frame
};

float plate_sweep(std::uint64_t frame) {
    return 29.5f + 5.5f * std::sin(6.2831855f * 0.1f * static_cast<float>(frame) / kRate);
}

std::vector<Case> cases() {
    return {
        {"PlateLikeSweep", 100.0f, 0.7f, plate_sweep},
        {"FastSweep", 100.0f, 0.5f,
         [](std::uint64_t f) { return 50.0f + 49.0f * std::sin(static_cast<float>(f) * 0.01f); }},
        // 0 ms: the offset is -0 and stays so; tap 1 with weight 1.
        {"ZeroMilliseconds", 10.0f, 0.5f, [](std::uint64_t) { return 0.0f; }},
        // Exactly the ring length: offset 0.
        {"WholeRing", 10.0f, 0.5f, [](std::uint64_t) { return 10.0f; }},
        // So short that adding the length rounds to the length itself.
        {"JustAboveZero", 10.0f, 0.5f, [](std::uint64_t) { return 1e-5f; }},
        // Negative delays read ahead of the position, within and beyond the ring.
        {"NegativeWithinRing", 10.0f, 0.5f, [](std::uint64_t) { return -3.0f; }},
        {"NegativeBeyondRing", 10.0f, 0.5f, [](std::uint64_t) { return -15.0f; }},
        // Longer than the ring: the length is added more than once.
        {"SeveralRings", 10.0f, 0.5f, [](std::uint64_t) { return 25.0f; }},
        // A ring shorter than a block: frames read samples this block wrote.
        {"RingShorterThanABlock", 1.0f, 0.6f,
         [](std::uint64_t f) { return 0.2f + 0.7f * static_cast<float>(f % 37) / 37.0f; }},
        // Delays of about a block (123 to 137 frames): some blocks read only
        // samples written before them, others read what their own first
        // frames write, and blocks of both kinds follow each other.
        {"AboutABlock", 100.0f, 0.7f,
         [](std::uint64_t f) {
             return (130.0f + 7.0f * std::sin(static_cast<float>(f) * 0.003f)) / 44.1f;
         }},
        // Mostly within one ring, with single frames beyond it now and then:
        // blocks of both kinds follow each other.
        {"OccasionalFarFrames", 100.0f, 0.7f,
         [](std::uint64_t f) { return f % 300 == 7 ? 260.0f : plate_sweep(f); }},
        {"Scattered", 20.0f, 0.4f,
         [](std::uint64_t f) {
             const auto k = static_cast<float>(f * 2654435761u % 1000u);
             return (k - 250.0f) / 1000.0f * 30.0f;  // -7.5 to 22.5 ms
         }},
        // A NaN delay reads NaN, and the history keeps it.
        {"NaNAtTheEnd", 10.0f, 0.5f,
         [](std::uint64_t f) {
             return f >= 30 * kBlockFrames + 5 ? std::numeric_limits<float>::quiet_NaN() : 4.0f;
         }},
    };
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::uint32_t canonical_bits(float s) {
    return s != s ? 0x7fc00000u : std::bit_cast<std::uint32_t>(s);
}

class SweptAllpassTest : public ::testing::TestWithParam<Case> {};

// With each vector target this machine runs: the passes are built for each.
TEST_P(SweptAllpassTest, EverySampleAsTheFrameByFrameReading) {
    const Case& c = GetParam();
    for (const LaneTarget target : {LaneTarget::portable, LaneTarget::avx2}) {
        if (!synthesis::lane_target_available(target)) continue;
        SCOPED_TRACE(target == LaneTarget::avx2 ? "avx2" : "portable");
        const synthesis::BlockLoopTargetScope scope(target);
        apfmsgain node = apfmsgain::with_delay_ms(apfmsgain::create(), c.ring_ms);
        node.gain = c.gain;
        const std::size_t length = node.ring_a.length();
        SweptModel model{std::vector<float>(length), std::vector<float>(length), 0, c.gain};

        Rig rig(1);
        const Signal signal = wobble();
        rig.source(1, {signal});
        rig.source(2, {c.ms});
        connect(node, {1, 2});
        for (std::size_t block = 0; block < 40; ++block) {
            const std::uint64_t first = rig.frame();
            rig.run(node);
            for (std::size_t i = 0; i < kBlockFrames; ++i) {
                const float expected = model.step(signal(first + i), c.ms(first + i));
                ASSERT_EQ(canonical_bits(rig.outputs[0][i]), canonical_bits(expected))
                    << "block " << block << " frame " << i;
            }
        }
        EXPECT_EQ(node.ring_a.position(), model.position);
        EXPECT_EQ(node.ring_b.position(), model.position);
    }
}

// A block whose delay stays within one whole sample reads one stretch of
// each ring when the stretch does not wrap: from every starting position of
// the ring, so that the stretch ends exactly at the ring's end, one past it,
// and wraps at every frame of the block.
TEST(SweptAllpass, EveryStartingPositionAsTheFrameByFrameReading) {
    constexpr float kRingMs = 10.0f;  // 441 samples
    const auto ms = [](std::uint64_t frame) {
        return 4.0f + static_cast<float>(frame % 3) * 1e-3f;
    };
    for (const LaneTarget target : {LaneTarget::portable, LaneTarget::avx2}) {
        if (!synthesis::lane_target_available(target)) continue;
        SCOPED_TRACE(target == LaneTarget::avx2 ? "avx2" : "portable");
        const synthesis::BlockLoopTargetScope scope(target);
        const std::size_t length =
            apfmsgain::with_delay_ms(apfmsgain::create(), kRingMs).ring_a.length();
        for (std::size_t start = 0; start < length; ++start) {
            apfmsgain node = apfmsgain::with_delay_ms(apfmsgain::create(), kRingMs);
            node.gain = 0.6f;
            SweptModel model{std::vector<float>(length), std::vector<float>(length), 0, 0.6f};
            Rig rig(1);
            const Signal signal = wobble();
            rig.source(1, {signal});
            rig.source(2, {ms});
            connect(node, {1, 2});
            // Fill the rings first, from position 0, so the taps read samples.
            for (std::size_t block = 0; block < 4; ++block) {
                const std::uint64_t first = rig.frame();
                rig.run(node);
                for (std::size_t i = 0; i < kBlockFrames; ++i) {
                    model.step(signal(first + i), ms(first + i));
                }
            }
            node.ring_a.set_position(start);
            node.ring_b.set_position(start);
            model.position = start;
            for (std::size_t block = 0; block < 2; ++block) {
                const std::uint64_t first = rig.frame();
                rig.run(node);
                for (std::size_t i = 0; i < kBlockFrames; ++i) {
                    const float expected = model.step(signal(first + i), ms(first + i));
                    ASSERT_EQ(canonical_bits(rig.outputs[0][i]), canonical_bits(expected))
                        << "start " << start << " block " << block << " frame " << i;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sidechains, SweptAllpassTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nodes1_test
