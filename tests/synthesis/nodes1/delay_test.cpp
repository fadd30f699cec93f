#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "node_rig.hpp"
#include "synthesis/node/delay/delayms.hpp"
#include "synthesis/node/delay/delayn.hpp"

namespace nodes1_test {
namespace {

using synthesis::delayms;
using synthesis::delayn;

// Frames at which a rendered channel is nonzero.
std::vector<std::uint64_t> nonzero_frames(const std::vector<float>& out) {
    std::vector<std::uint64_t> frames;
    for (std::uint64_t f = 0; f < out.size(); ++f) {
        if (out[f] != 0.0f) frames.push_back(f);
    }
    return frames;
}

using Frames = std::vector<std::uint64_t>;

TEST(Delayn, DelaysChannelZeroByWholeSamples) {
    delayn node = delayn::create(3);
    EXPECT_EQ(node.ring->length(), 3u);
    Rig rig(2);
    rig.source(1, {impulse(0.5f)});
    connect(node, {1});
    const auto out = rig.render(node, 1);
    EXPECT_EQ(nonzero_frames(out[0]), Frames{3});
    EXPECT_EQ(out[0][3], 0.5f);
    EXPECT_EQ(out[1], out[0]);  // a mono input feeds both channels

    // A stereo input: only channel 0 goes through the ring; channel 1 keeps
    // what it held.
    delayn stereo = delayn::create(3);
    Rig rig2(2);
    rig2.source(1, {impulse(), impulse(2.0f)});
    rig2.outputs = marked_blocks(2);
    rig2.run(stereo);
    EXPECT_EQ(rig2.outputs[1], marked_blocks(2)[1]);
    EXPECT_EQ(rig2.outputs[0][3], 1.0f);
}

TEST(Delayn, ZeroSamplesPassThrough) {
    struct Case {
        const char* name;
        std::size_t input_channels;
        std::size_t output_channels;
    };
    for (Case c : {Case{"mono into stereo", 1, 2}, Case{"stereo into stereo", 2, 2},
                   Case{"stereo into mono", 2, 1}, Case{"mono into mono", 1, 1}}) {
        SCOPED_TRACE(c.name);
        delayn node = delayn::create(0);
        EXPECT_EQ(node.ring->length(), 1u);
        Rig rig(c.output_channels);
        std::vector<Signal> channels = {wobble(), constant(0.25f)};
        channels.resize(c.input_channels);
        rig.source(1, channels);
        rig.run(node);
        for (std::size_t ch = 0; ch < c.output_channels; ++ch) {
            const Signal& expected = ch < c.input_channels ? channels[ch] : channels[0];
            for (std::size_t i = 0; i < kBlockFrames; ++i)
                ASSERT_EQ(rig.outputs[ch][i], expected(i));
        }
    }
}

TEST(Delayn, DelayMessages) {
    delayn node = delayn::create(3);
    Rig rig(1);
    rig.source(1, {[](std::uint64_t f) { return f == 0 || f == 130 ? 1.0f : 0.0f; }});
    rig.run(node);
    // A new delay starts from silence: the history is not carried over.
    node.receive_message(number(0, 5.9f));
    EXPECT_EQ(node.n, 5u);
    EXPECT_EQ(node.ring->length(), 5u);
    rig.run(node);
    EXPECT_EQ(nonzero_frames(std::vector<float>(rig.outputs[0].begin(), rig.outputs[0].end())),
              Frames{7});

    // 0 samples (also below one, negative or NaN): pass-through from then on.
    for (float zero : {0.0f, 0.4f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        node.receive_message(number(0, zero));
        EXPECT_EQ(node.n, 0u);
        rig.run(node);
        EXPECT_EQ(rig.outputs[0][0], 0.0f);
        rig.source(1, {constant(0.5f)});
        rig.run(node);
        EXPECT_EQ(rig.outputs[0][0], 0.5f);
        rig.source(1, {constant(0.0f)});
    }
    node.receive_message(number(1, 100.0f));  // not a parameter
    EXPECT_EQ(node.n, 0u);

    // A delay beyond what memory holds never lets anything through.
    node.receive_message(number(0, 1e30f));
    EXPECT_FALSE(node.ring.has_value());
    rig.source(1, {constant(1.0f)});
    rig.outputs = marked_blocks(1);
    rig.run(node);
    EXPECT_EQ(rig.outputs[0], SampleBlock{});
    // And a later ordinary delay works again.
    node.receive_message(number(0, 2.0f));
    rig.run(node);
    EXPECT_EQ(rig.outputs[0][1], 0.0f);
    EXPECT_EQ(rig.outputs[0][2], 1.0f);
}

TEST(Delayn, NeedsExactlyOneInput) {
    for (std::size_t count : {0u, 2u}) {
        delayn node = delayn::create(0);
        Rig rig(2);
        for (std::uint64_t i = 1; i <= count; ++i) rig.source(i, {constant(1.0f)});
        rig.outputs = marked_blocks(2);
        rig.run(node);
        EXPECT_EQ(rig.outputs, marked_blocks(2)) << count;
    }
}

// A signal whose every frame has its own bits, with both zeros among them: a
// copy that lost or moved a sample, or turned -0 into 0, shows.
float distinct_sample(std::uint64_t frame) {
    if (frame % 37 == 5) return -0.0f;
    if (frame % 37 == 6) return 0.0f;
    return static_cast<float>(frame + 1) * (frame % 2 == 0 ? 0.25f : -0.5f);
}

// The ring steps each block in runs up to its wrap point: delays shorter than
// a block (the ring wraps several times inside one), one short of a block,
// exactly one or two blocks (it wraps on the block's edge) and one past, and
// delays that wrap at a different frame of every block. Every output sample
// must be the input's sample n frames earlier (zeros before), bit for bit,
// on both channels of a mono input.
TEST(Delayn, EveryFrameIsTheInputOfNFramesBefore) {
    for (std::uint64_t n : {1u, 2u, 5u, 127u, 128u, 129u, 256u, 300u, 1000u}) {
        SCOPED_TRACE(n);
        delayn node = delayn::create(n);
        Rig rig(2);
        rig.source(1, {distinct_sample});
        connect(node, {1});
        const std::size_t blocks = 12;
        const auto out = rig.render(node, blocks);
        for (std::uint64_t f = 0; f < blocks * kBlockFrames; ++f) {
            const float expected = f >= n ? distinct_sample(f - n) : 0.0f;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0][f]),
                      std::bit_cast<std::uint32_t>(expected))
                << "frame " << f;
        }
        EXPECT_EQ(out[1], out[0]);
    }
}

delayms make_delayms(float ms, std::size_t channels = 2) {
    return delayms::create(delayms(44100), channels, ms);
}

TEST(Delayms, RingLengthsFromMilliseconds) {
    struct Case {
        float ms;
        std::uint64_t length;
    };
    for (Case c : {Case{10.0f, 441}, Case{0.0f, 1}, Case{0.01f, 1}, Case{-5.0f, 1},
                   Case{std::numeric_limits<float>::quiet_NaN(), 1}, Case{51000.0f, 2249100}}) {
        SCOPED_TRACE(c.ms);
        delayms node = make_delayms(c.ms);
        EXPECT_EQ(node.d, c.length);
        ASSERT_EQ(node.rings.size(), 2u);
        for (const auto& ring : node.rings) EXPECT_EQ(ring.length(), c.length);
    }
}

TEST(Delayms, DelaysEachChannelThroughItsRing) {
    // 10 ms = 441 samples; the impulse comes out on the channel it went in.
    delayms node = make_delayms(10.0f);
    Rig rig(2);
    rig.source(1, {impulse(1.0f, 0), impulse(2.0f, 5)});
    connect(node, {1});
    const auto out = rig.render(node, 5);
    EXPECT_EQ(nonzero_frames(out[0]), Frames{441});
    EXPECT_EQ(nonzero_frames(out[1]), Frames{446});
    EXPECT_EQ(out[1][446], 2.0f);

    // 0 ms: a delay of one sample.
    delayms short_delay = make_delayms(0.0f);
    Rig rig1(2);
    rig1.source(1, {impulse(1.0f, 127)});
    const auto one = rig1.render(short_delay, 2);
    EXPECT_EQ(nonzero_frames(one[0]), Frames{128});

    // A mono input into two channels: channel 1 keeps its content.
    delayms mono = make_delayms(1.0f);
    Rig rig2(2);
    rig2.source(1, {constant(1.0f)});
    rig2.outputs = marked_blocks(2);
    rig2.run(mono);
    EXPECT_EQ(rig2.outputs[1], marked_blocks(2)[1]);
    EXPECT_EQ(rig2.outputs[0][44], 1.0f);
    EXPECT_EQ(rig2.outputs[0][43], 0.0f);
}

// Each channel through its own ring, for rings shorter and longer than a
// block and ones that wrap on a block's edge (2, 128, 129, 256 and 441
// samples at 44.1 kHz), bit for bit against the input delayed.
TEST(Delayms, EveryFrameIsTheInputOfTheRingLengthBefore) {
    const auto right_sample = [](std::uint64_t frame) { return -distinct_sample(frame + 3); };
    for (float ms : {0.05f, 2.9025f, 2.93f, 5.805f, 10.0f}) {
        SCOPED_TRACE(ms);
        delayms node = make_delayms(ms);
        const std::uint64_t n = node.d;
        Rig rig(2);
        rig.source(1, {distinct_sample, right_sample});
        connect(node, {1});
        const std::size_t blocks = 10;
        const auto out = rig.render(node, blocks);
        for (std::uint64_t f = 0; f < blocks * kBlockFrames; ++f) {
            const float left = f >= n ? distinct_sample(f - n) : 0.0f;
            const float right = f >= n ? right_sample(f - n) : 0.0f;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0][f]), std::bit_cast<std::uint32_t>(left))
                << "frame " << f;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[1][f]), std::bit_cast<std::uint32_t>(right))
                << "frame " << f;
        }
    }
}

TEST(Delayms, ZeroDelayRemovesTheRingsAndALaterDelayRestoresThem) {
    delayms node = make_delayms(10.0f);
    Rig rig(2);
    rig.source(1, {wobble(), constant(3.0f)});
    connect(node, {1});
    rig.run(node);
    node.receive_message(number(0, 0.0f));
    EXPECT_TRUE(node.rings.empty());
    EXPECT_EQ(node.d, 0u);
    rig.outputs = marked_blocks(2);
    rig.run(node);
    // Channel 0 passes through unchanged; channel 1 is left alone.
    for (std::size_t i = 0; i < kBlockFrames; ++i) ASSERT_EQ(rig.outputs[0][i], wobble()(128 + i));
    EXPECT_EQ(rig.outputs[1], marked_blocks(2)[1]);

    // A delay after the removal gets as many rings as the node was built with.
    node.receive_message(number(0, 2.0f));  // 88.2 -> 88 samples
    ASSERT_EQ(node.rings.size(), 2u);
    EXPECT_EQ(node.rings[0].length(), 88u);
    rig.source(1, {impulse(1.0f, 256), impulse(1.0f, 256)});
    rig.run(node);
    EXPECT_EQ(rig.outputs[0][88], 1.0f);
    EXPECT_EQ(rig.outputs[1][88], 1.0f);

    node.receive_message(number(1, 500.0f));  // not a parameter
    EXPECT_EQ(node.d, 88u);
}

TEST(Delayms, ConstantSidechainReadsTapOne) {
    struct Case {
        float ms;
        std::uint64_t back;  // steps between the write and the read of a sample
    };
    // Rings of 500 ms (22050 samples). 0 ms reads the sample written L - 1
    // steps earlier; 250 ms, exactly 11025 samples, the one written 11024
    // steps earlier.
    for (Case c : {Case{0.0f, 22049}, Case{250.0f, 11024}}) {
        SCOPED_TRACE(c.ms);
        delayms node = make_delayms(500.0f);
        Rig rig(2);
        rig.source(1, {impulse(1.0f, 3), impulse(1.0f, 3)});
        rig.source(2, {constant(c.ms)});
        connect(node, {1, 2});
        const auto out = rig.render(node, 180);
        EXPECT_EQ(nonzero_frames(out[0]), Frames{3 + c.back});
        EXPECT_EQ(nonzero_frames(out[1]), Frames{3 + c.back});
        EXPECT_EQ(node.rings[0].length(), 22050u);
    }
}

TEST(Delayms, SidechainWithoutRingsPassesThrough) {
    delayms node = make_delayms(10.0f);
    node.receive_message(number(0, 0.0f));
    Rig rig(2);
    rig.source(1, {wobble()});
    rig.source(2, {constant(5.0f)});
    connect(node, {1, 2});
    rig.run(node);
    for (std::size_t i = 0; i < kBlockFrames; ++i) ASSERT_EQ(rig.outputs[0][i], wobble()(i));
}

TEST(Delayms, ExtremeSidechainDelaysStayBounded) {
    for (float ms : {1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(ms);
        delayms node = make_delayms(10.0f);
        Rig rig(2);
        rig.source(1, {wobble(), wobble()});
        rig.source(2, {constant(ms)});
        connect(node, {1, 2});
        for (const auto& channel : rig.render(node, 8)) {
            for (float s : channel) ASSERT_TRUE(std::isfinite(s));
        }
    }
}

TEST(Delayms, NoInputIsASilentOne) {
    // What went in before the input was removed still comes out, then silence.
    delayms node = make_delayms(10.0f);
    Rig rig(2);
    rig.source(1, {impulse(1.0f, 100), impulse(1.0f, 100)});
    connect(node, {1});
    rig.run(node);
    rig.remove_source(1);
    rig.outputs = marked_blocks(2);
    const auto out = rig.render(node, 6);
    EXPECT_EQ(nonzero_frames(out[0]), Frames{541 - 128});
    EXPECT_EQ(nonzero_frames(out[1]), Frames{541 - 128});

    delayms passing = make_delayms(10.0f);
    passing.receive_message(number(0, 0.0f));
    Rig rig0(1);
    rig0.outputs = marked_blocks(1);
    rig0.run(passing);
    EXPECT_EQ(rig0.outputs[0], SampleBlock{});
}

TEST(Delayms, DelayTooLongForMemoryIsSilent) {
    delayms node = make_delayms(1e30f);
    EXPECT_TRUE(node.rings.empty());
    Rig rig(2);
    rig.source(1, {constant(1.0f), constant(1.0f)});
    rig.outputs = marked_blocks(2);
    rig.run(node);
    EXPECT_EQ(rig.outputs, std::vector<SampleBlock>(2, SampleBlock{}));
    // With a sidechain too.
    rig.source(2, {constant(3.0f)});
    connect(node, {1, 2});
    rig.outputs = marked_blocks(2);
    rig.run(node);
    EXPECT_EQ(rig.outputs, std::vector<SampleBlock>(2, SampleBlock{}));
    // A later delay that fits brings the rings back.
    node.receive_message(number(0, 1.0f));
    EXPECT_EQ(node.rings.size(), 2u);
}

TEST(Delayms, UnacceptedInputsLeaveOutputs) {
    struct Case {
        const char* name;
        std::size_t sources;
        std::size_t channels;
    };
    for (Case c : {Case{"three inputs", 3, 1}, Case{"an input of three channels", 1, 3}}) {
        SCOPED_TRACE(c.name);
        delayms node = make_delayms(1.0f);
        Rig rig(2);
        for (std::uint64_t i = 1; i <= c.sources; ++i) {
            rig.source(i, std::vector<Signal>(c.channels, constant(1.0f)));
            node.receive_message(NodeMessage::InputPush{i});
        }
        rig.outputs = marked_blocks(2);
        rig.run(node);
        EXPECT_EQ(rig.outputs, marked_blocks(2));
    }
}

}  // namespace
}  // namespace nodes1_test
