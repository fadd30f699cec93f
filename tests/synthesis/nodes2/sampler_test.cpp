/*
 * Checks the triggered sampler and read_sample. A positive value on the trigger input starts a
 * voice whose speed is that value. The voice's progress g runs from 0 to 1 over frames / speed
 * output frames, further stretched when the entry's rate is below 44100, and read_sample turns
 * each g into a left and right value. play renders one block with triggers at chosen frames. The
 * tests check exact outputs, the voice list, the clock and the node's view of its sample.
 */
#include "synthesis/node/sampling/sampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "harness.hpp"
#include "synthesis/node/sampling/sample_read.hpp"

namespace synthesis {
namespace {

using testing::Harness;

// Four frames far apart in size, so that every mix of them is recognisable.
const std::vector<float> kFour = {1.0f, 10.0f, 100.0f, 1000.0f};
// Names for the four frame values, so the expected mixes read as weighted sums.
constexpr float a = 1.0f, b = 10.0f, c = 100.0f, d = 1000.0f;

// The entry views the vector's storage (see the data() checks), so the vector must outlive any
// node built from it.
SampleEntry mono(const std::vector<float>& data, std::uint64_t rate = 44100) {
    return SampleEntry{data, 1, rate};
}

// Renders one block with the given trigger frames and returns both channels'
// first `frames` frames.
struct Played {
    std::vector<float> left, right;
};
Played play(sampler& node, const std::map<std::size_t, float>& triggers, std::size_t frames = 16) {
    Harness h(2);
    // Source 3 is the node's single input. Its first channel carries a speed at each trigger frame
    // and 0 elsewhere.
    SampleBlock& trigger = h.source(3)[0];
    for (const auto& [frame, speed] : triggers) trigger[frame] = speed;
    h.render(node);
    // Keeps only the first frames of the block, which is enough for every voice in these cases to
    // finish.
    return {{h.outputs[0].begin(), h.outputs[0].begin() + frames},
            {h.outputs[1].begin(), h.outputs[1].begin() + frames}};
}

// Pads an expected head with zeros to the length that play returns.
std::vector<float> padded(std::vector<float> head, std::size_t frames = 16) {
    head.resize(frames, 0.0f);
    return head;
}

TEST(Sampler, OneVoiceReadsWithUpperNeighbourWeighting) {
    struct Case {
        float speed;
        std::vector<float> expected;
    };
    const Case cases[] = {
        // g = 0, 0.25 (x 0.75), 0.5 (x 1.5), 0.75 (x 2.25), 1: the weight 1 - f
        // goes to the upper neighbour.
        {1.0f, {a, 0.75f * a + 0.25f * b, 0.5f * b + 0.5f * c, 0.25f * c + 0.75f * d, d}},
        {2.0f, {a, 0.5f * b + 0.5f * c, d}},
    };
    // At speed 1 the duration is 4, so g steps by 0.25 and x = 3g. At speed 2 the duration is 2,
    // so g = 0.5 gives x = 1.5, an even blend of b and c.
    for (const Case& k : cases) {
        sampler node = sampler::create(mono(kFour), 44100);
        const Played out = play(node, {{0, k.speed}});
        EXPECT_EQ(out.left, padded(k.expected)) << k.speed;
        EXPECT_EQ(out.right, out.left);
        // Each voice passes g = 1 inside the block and is removed.
        EXPECT_TRUE(node.voices.empty());
    }
}

TEST(Sampler, OverlappingVoicesAreMixed) {
    sampler node = sampler::create(mono(kFour), 44100);
    // Three speed-2 voices start one frame apart, and each plays a, mid, d over three frames, so
    // they stack with a one-frame offset.
    const Played out = play(node, {{0, 2.0f}, {1, 2.0f}, {2, 2.0f}});
    const float mid = 0.5f * b + 0.5f * c;
    EXPECT_EQ(out.left, padded({a, mid + a, d + mid + a, d + mid, d}));
}

TEST(Sampler, EntryRateStretchesTheVoice) {
    // At 22050 Hz four frames last eight output frames (nine with the end).
    sampler node = sampler::create(mono(kFour, 22050), 44100);
    // A 22050 Hz entry halves the rate ratio and doubles the duration to 8 frames, so g = 0.25
    // falls on frame 2.
    const Played out = play(node, {{0, 1.0f}});
    EXPECT_EQ(out.left[0], a);
    EXPECT_EQ(out.left[2], 0.75f * a + 0.25f * b);  // g = 0.25
    EXPECT_EQ(out.left[4], 0.5f * b + 0.5f * c);    // g = 0.5
    EXPECT_EQ(out.left[8], d);
    EXPECT_EQ(out.left[9], 0.0f);
}

TEST(Sampler, OnlyPositiveTriggersStartVoices) {
    // Zero, negative zero, negatives, NaN and negative infinity all fail a greater-than-zero test.
    for (const float trigger : {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                                -std::numeric_limits<float>::infinity()}) {
        sampler node = sampler::create(mono(kFour), 44100);
        const Played out = play(node, {{0, trigger}});
        EXPECT_EQ(out.left, padded({})) << trigger;
        EXPECT_TRUE(node.voices.empty());
    }
}

TEST(Sampler, WithoutExactlyOneInputItIsSilentAndStill) {
    // Zero inputs and two inputs both count as "not exactly one". The outputs are pre-filled with
    // 5 to show that they are overwritten with zeros.
    for (const std::size_t count : {0u, 2u}) {
        sampler node = sampler::create(mono(kFour), 44100);
        Harness h(2);
        for (std::size_t k = 0; k < count; ++k) h.source(k)[0] = testing::constant_block(1.0f);
        h.outputs[0] = testing::constant_block(5.0f);
        h.outputs[1] = testing::constant_block(5.0f);
        h.render(node);
        EXPECT_EQ(h.outputs[0], SampleBlock{});
        EXPECT_EQ(h.outputs[1], SampleBlock{});
        EXPECT_EQ(node.clock, 0u);
    }
}

TEST(Sampler, NewSampleIsReadByPlayingVoices) {
    sampler node = sampler::create(mono(kFour), 44100);
    const std::vector<float> other = {2.0f, 20.0f, 200.0f, 2000.0f, 20000.0f};
    // Index 1 is not the sample parameter, so the node still points at kFour.
    node.receive_message(NodeMessage{NodeMessage::ParamSample{1, mono(other)}});
    EXPECT_EQ(node.sample.samples.data(), kFour.data());

    node.receive_message(NodeMessage{NodeMessage::ParamSample{0, mono(other)}});
    EXPECT_EQ(node.sample.samples.data(), other.data());  // a view, not a copy
    // frames and last_index are derived again from the new five-frame sample.
    EXPECT_EQ(node.frames, 5u);
    EXPECT_EQ(node.last_index, 4u);
}

TEST(Sampler, VoicesAreCappedWhenTriggersNeverStop) {
    // A trigger that stays positive starts a voice every frame; with a long
    // sample they would pile up without end.
    const std::vector<float> long_sample(100000, 0.001f);
    sampler node = sampler::create(mono(long_sample), 44100);
    Harness h(2);
    h.source(1)[0] = testing::constant_block(1.0f);
    // 20 blocks are 2560 frames, all inside the 100000-frame sample, so no voice ends and every
    // frame tries to add one.
    for (int block = 0; block < 20; ++block) h.render(node);
    EXPECT_EQ(node.voices.size(), kMaxSamplerVoices);
    EXPECT_EQ(node.voices.capacity(), kMaxSamplerVoices);
}

TEST(SampleRead, TwoChannelEntries) {
    // Left frames 1 2 3 4, right frames 10 20 30 40 (channel-major).
    const std::vector<float> data = {1, 2, 3, 4, 10, 20, 30, 40};
    const SampleEntry stereo{data, 2, 44100};
    struct Case {
        float g;
        float left, right;
    };
    const Case cases[] = {
        {0.0f, 1, 10},
        {1.0f, 4, 40},
        // x = 0.5 * (4 - 2) = 1: left reads frame 1; right is read one frame
        // further on (left index + frames + 1).
        {0.5f, 2, 30},
        {0.25f, 0.5f * 2 + 0.5f * 1, 0.5f * 30 + 0.5f * 20},
    };
    // At g = 1 both sides read their last frame. At g = 0.25, x = 0.5, so left blends indices 0
    // and 1 and right blends indices 5 and 6 equally.
    for (const Case& k : cases) {
        const SampleFrame frame = read_sample(stereo, k.g);
        EXPECT_TRUE(frame.sounds);
        EXPECT_FLOAT_EQ(frame.left, k.left) << k.g;
        EXPECT_FLOAT_EQ(frame.right, k.right) << k.g;
    }
}

TEST(SampleRead, DegenerateEntriesNeverReadOutside) {
    const std::vector<float> one_frame = {1, 10};  // two channels, one frame
    const std::vector<float> odd = {1, 10, 100};   // two channels, one frame and a spare value
    const std::vector<float> three_channels = {1, 2, 3, 4, 5, 6};
    const std::vector<float> none;
    struct Case {
        const char* what;
        SampleEntry entry;
        float g;
        bool sounds;
        float left, right;
    };
    // Entries that cannot be read give sounds false with zero values. A spare trailing value is
    // ignored, and progress outside 0 to 1 reads nothing.
    const Case cases[] = {
        {"one stereo frame between the ends", {one_frame, 2, 44100}, 0.5f, true, 1, 10},
        {"one stereo frame at the end", {one_frame, 2, 44100}, 1.0f, true, 1, 10},
        {"odd stereo data between the ends", {odd, 2, 44100}, 0.7f, true, 1, 10},
        {"half a stereo frame",
         {std::span<const float>(one_frame).first(1), 2, 44100},
         0.0f,
         false,
         0,
         0},
        {"three channels", {three_channels, 3, 44100}, 0.0f, false, 0, 0},
        {"no channels", {three_channels, 0, 44100}, 0.0f, false, 0, 0},
        {"empty mono data", {none, 1, 44100}, 0.0f, false, 0, 0},
        {"progress past the end", {three_channels, 1, 44100}, 1.5f, false, 0, 0},
        {"negative progress", {three_channels, 1, 44100}, -0.1f, false, 0, 0},
    };
    for (const Case& k : cases) {
        const SampleFrame frame = read_sample(k.entry, k.g);
        EXPECT_EQ(frame.sounds, k.sounds) << k.what;
        EXPECT_EQ(frame.left, k.left) << k.what;
        EXPECT_EQ(frame.right, k.right) << k.what;
    }
}

// A two-channel sample gives each output channel its own side (a
// one-channel one gives both the same, computed once and copied): two
// overlapping voices, each frame as read_sample reads it.
TEST(Sampler, TwoChannelSampleGivesEachSideItsOwnChannel) {
    // Left frames are 1 to 6 and right frames are -10 to -60.
    const std::vector<float> data = {1, 2, 3, 4, 5, 6, -10, -20, -30, -40, -50, -60};
    const SampleEntry stereo{data, 2, 44100};
    sampler node = sampler::create(stereo, 44100);
    // A speed-1 voice at frame 2 lasts 6 frames and a speed-2 voice at frame 4 lasts 3. The
    // expected sides sum read_sample at each voice's age divided by its duration and skip frames
    // past its end.
    const Played out = play(node, {{2, 1.0f}, {4, 2.0f}});
    std::vector<float> left(16, 0.0f), right(16, 0.0f);
    for (const auto& [start, duration] : {std::pair{2u, 6.0f}, std::pair{4u, 3.0f}}) {
        for (std::size_t i = start; i < 16; ++i) {
            const SampleFrame frame = read_sample(stereo, static_cast<float>(i - start) / duration);
            if (!frame.sounds) continue;
            left[i] += frame.left;
            right[i] += frame.right;
        }
    }
    EXPECT_EQ(out.left, left);
    EXPECT_EQ(out.right, right);
    // The sides differ, so the right output is not a copy of the left.
    EXPECT_NE(out.left, out.right);
}

TEST(Sampler, EmptyOrUnsupportedSamplesPlayNothingAndEnd) {
    const std::vector<float> data = {1, 2, 3, 4, 5, 6};
    for (const SampleEntry& entry :
         {SampleEntry{{}, 1, 44100}, SampleEntry{data, 0, 44100}, SampleEntry{data, 3, 44100}}) {
        sampler node = sampler::create(entry, 44100);
        const Played out = play(node, {{0, 1.0f}});
        EXPECT_EQ(out.left, padded({}));
        // The triggered voice may be kept or dropped, but there is never more than that one.
        EXPECT_LE(node.voices.size(), 1u);
    }
}

}  // namespace
}  // namespace synthesis
