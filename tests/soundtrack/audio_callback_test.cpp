/*
 * Drives demo::fill_audio_buffer through demo::AudioModelOf<FakeEngine>, with a fake in place of
 * the music engine. render_block stamps each 128-frame block with its number and frame position,
 * so expected_sample can predict every frame ever written. The tests check how many blocks each
 * buffer size renders and how many frames stay in model.queue. They also check that channel 0 is
 * copied to every output channel, and that a block's status is printed once, at the moment that
 * block is rendered.
 */
#include "soundtrack/audio_callback.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

// An engine that records its blocks: block n holds n * 1000 + i at frame i of
// channel 0 and -1 on channel 1, which must never be heard. The statuses
// to return are queued by the test.
struct FakeEngine {
    // Counts the blocks rendered so far; the first block is number 1.
    int blocks_rendered = 0;
    // Block n takes the status at index n - 1; any block past the end reports an all-zero status.
    std::vector<std::array<std::uint8_t, 256>> statuses;
    // Two channels of 128 frames, overwritten on every render; FakeRender's span points into this
    // array.
    std::array<std::array<float, 128>, 2> output{};
};

struct FakeRender {
    // A view of engine.output rather than a copy, so it is valid only until the next render.
    std::span<const std::array<float, 128>> output;
    std::array<std::uint8_t, 256> status;
};

FakeRender render_block(FakeEngine& engine, std::span<const std::span<const float>> live) {
    EXPECT_TRUE(live.empty()) << "the demo passes no live input";
    // Pre-increment, so the first block is numbered 1.
    const int n = ++engine.blocks_rendered;
    for (std::size_t i = 0; i < 128; ++i) {
        engine.output[0][i] = static_cast<float>(n * 1000 + static_cast<int>(i));
        engine.output[1][i] = -1.0f;
    }
    std::array<std::uint8_t, 256> status{};
    // Without a queued entry the status stays all zero, meaning kind 0.
    if (static_cast<std::size_t>(n) <= engine.statuses.size()) status = engine.statuses[n - 1];
    return {engine.output, status};
}

using Model = demo::AudioModelOf<FakeEngine>;

// Fills one buffer and returns it.
std::vector<float> fill(Model& model, std::size_t frames, unsigned channels) {
    // Zero-filled; expected_sample is never below 1000, so any frame left unwritten fails the
    // check.
    std::vector<float> buffer(frames * channels, 0.0f);
    demo::fill_audio_buffer(model, audio::OutputBuffer{buffer, channels});
    return buffer;
}

// Frame k lies in block k / 128 + 1 at offset k % 128; for example, frame 130 is block 2, offset
// 2, so its value is 2002.
float expected_sample(std::size_t nth_frame) {  // the nth frame ever written, from 0
    return static_cast<float>((nth_frame / 128 + 1) * 1000 + nth_frame % 128);
}

TEST(FillAudioBuffer, RendersOneBlockPer128FramesWhateverTheBufferSize) {
    struct Case {
        std::size_t frames;
        std::vector<int> blocks_after_each_call;
        std::vector<std::size_t> queued_after_each_call;
    };
    // Take 200 frames: the first call renders 2 blocks (256 frames) and keeps 56. The second call
    // renders 2 more (312 frames), uses 200 and keeps 112. The third call needs one more block
    // (240 frames) and keeps 40. A zero-frame buffer renders nothing.
    const Case cases[] = {
        {64, {1, 1, 2, 2, 3}, {64, 0, 64, 0, 64}},
        {200, {2, 4, 5}, {56, 112, 40}},
        {128, {1, 2}, {0, 0}},
        {1, {1, 1}, {127, 126}},
        {0, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        Model model{};
        std::size_t written = 0;
        for (std::size_t call = 0; call < c.blocks_after_each_call.size(); ++call) {
            const auto buffer = fill(model, c.frames, 1);
            EXPECT_EQ(model.engine.blocks_rendered, c.blocks_after_each_call[call]);
            EXPECT_EQ(model.queue.size(), c.queued_after_each_call[call]);
            // written keeps counting across calls, so leftover frames must come out first and in
            // order.
            for (float s : buffer) ASSERT_EQ(s, expected_sample(written++));
        }
    }
}

TEST(FillAudioBuffer, WritesChannelZeroToEveryChannel) {
    for (unsigned channels : {2u, 3u, 6u}) {
        SCOPED_TRACE(channels);
        Model model{};
        // 300 frames span three blocks.
        const auto buffer = fill(model, 300, channels);
        for (std::size_t f = 0; f < 300; ++f) {
            for (unsigned c = 0; c < channels; ++c) {
                // Channel 1's -1 would fail here on every channel past 0.
                ASSERT_EQ(buffer[f * channels + c], expected_sample(f)) << "frame " << f;
            }
        }
    }
}

TEST(FillAudioBuffer, PrintsEachReportedStatusOnce) {
    Model model{};
    std::array<std::uint8_t, 256> parse{};
    // Byte 0 is the kind, and the message field runs from byte 2 to byte 255.
    parse[0] = 1;
    const std::string message = "pos[2], line[1], col[3], positives[EOI, reference], negatives[]";
    std::copy(message.begin(), message.end(), parse.begin() + 2);
    std::array<std::uint8_t, 256> cut{};
    cut[0] = 2;
    // 253 'x' bytes, then a UTF-8 lead byte at array index 255, which is index 253 of the message
    // field.
    std::fill(cut.begin() + 2, cut.end() - 1, 'x');
    cut[255] = 0xE2;
    // Block 1 reports a parse error, block 2 nothing, block 3 a cut message.
    model.engine.statuses = {parse, {}, cut};

    testing::internal::CaptureStdout();
    fill(model, 64, 2);   // block 1
    // Served entirely from the 64 queued frames, so no block is rendered and nothing is printed.
    fill(model, 64, 2);   // nothing rendered
    // Block 2's all-zero status prints nothing; only block 3 adds a line.
    fill(model, 256, 2);  // blocks 2 and 3
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(model.engine.blocks_rendered, 3);
    // The whole 254-byte field is printed, trailing NULs included.
    EXPECT_EQ(out, "Sorvel audio error! " + message + std::string(254 - message.size(), '\0') +
                       "\nSorvel audio error but cannot parse it! incomplete UTF-8 character "
                       "at index 253\n");
}

}  // namespace
