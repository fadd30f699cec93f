#include "audio/output_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "alsa_config.hpp"

namespace {

using namespace std::chrono_literals;

// Polls until pred() holds or about two seconds have passed.
template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 400; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

// The float stream goes through a plug that converts it to 16-bit for a file
// plugin, so the file shows exactly what the render function wrote.
TEST(OutputStream, WritesRenderedFramesToTheDevice) {
    AlsaConfig config(
        "pcm.!default { type plug slave { pcm \"rec\" format S16_LE } }\n"
        "pcm.rec { type file slave.pcm { type null } file \"@DIR@/out.raw\" format raw }\n");
    const auto raw = config.path("out.raw");

    std::atomic<int> calls{0};
    std::atomic<bool> saw_dirty_buffer{false};
    std::atomic<std::size_t> frames_seen{0};
    {
        auto opened = audio::OutputStream::open(
            "default", audio::StreamRequest{44100, std::nullopt}, [&](audio::OutputBuffer b) {
                for (float s : b.samples) {
                    if (s != 0.0f) saw_dirty_buffer = true;
                }
                frames_seen = b.frames();
                for (std::size_t f = 0; f < b.frames(); ++f) {
                    for (unsigned c = 0; c < b.channels; ++c) {
                        b.samples[f * b.channels + c] = 0.25f * static_cast<float>(c + 1);
                    }
                }
                ++calls;
            });
        ASSERT_TRUE(opened.ok()) << opened.error().description;
        auto& stream = opened.value();
        EXPECT_EQ(stream.channels(), 2u);
        EXPECT_EQ(stream.sample_rate(), 44100u);
        EXPECT_GT(stream.buffer_frames(), 0u);
        EXPECT_EQ(calls, 0) << "nothing renders before play";

        ASSERT_TRUE(stream.play().ok());
        ASSERT_TRUE(stream.play().ok()) << "a second play is harmless";
        ASSERT_TRUE(eventually([&] { return calls >= 20; }));
        EXPECT_EQ(frames_seen, stream.buffer_frames());
        EXPECT_FALSE(stream.failed());
    }
    // Dropped: the worker has stopped and renders no more.
    const int after_drop = calls;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls, after_drop);
    EXPECT_FALSE(saw_dirty_buffer) << "every buffer is zero-filled before rendering";

    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 4u * 1024);
    const auto* s16 = reinterpret_cast<const std::int16_t*>(bytes.data());
    for (std::size_t f = 0; f < 1024; ++f) {
        ASSERT_EQ(s16[2 * f], 8192) << "frame " << f;
        ASSERT_EQ(s16[2 * f + 1], 16384) << "frame " << f;
    }
}

// Stopped, the stream throws away what the device holds, the file plugin's
// copy included: the recording lacks at least the sound of the last buffers
// rendered, which dropping alone would have written out.
TEST(OutputStream, StoppedItThrowsAwayWhatTheDeviceHoldsAndPlaysNoMore) {
    AlsaConfig config(
        "pcm.!default { type plug slave { pcm \"rec\" format S16_LE } }\n"
        "pcm.rec { type file slave.pcm { type null } file \"@DIR@/out.raw\" format raw }\n");
    std::atomic<std::size_t> rendered{0};
    auto opened = audio::OutputStream::open("default", audio::StreamRequest{44100, 2u},
                                            [&](audio::OutputBuffer b) { rendered += b.frames(); });
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    auto& stream = opened.value();
    ASSERT_TRUE(stream.play().ok());
    const std::size_t period = stream.buffer_frames();
    ASSERT_TRUE(eventually([&] { return rendered >= 60 * period; }));
    stream.stop();
    const std::size_t at_stop = rendered;
    const std::size_t recorded = std::filesystem::file_size(config.path("out.raw")) / 4;
    EXPECT_LE(recorded + 2 * period, at_stop);

    stream.stop();
    ASSERT_TRUE(stream.play().ok());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rendered, at_stop) << "a stopped stream plays no more";
    EXPECT_FALSE(stream.failed());
}

struct Counter {
    int calls = 0;
    bool rendering = false;
};

void render_counter(Counter& c, audio::OutputBuffer) {
    c.rendering = true;
    std::this_thread::sleep_for(100us);
    ++c.calls;
    c.rendering = false;
}

TEST(ModelStream, RendersUnderTheModelLock) {
    AlsaConfig config("pcm.!default { type plug slave.pcm { type null } }");
    auto opened = audio::ModelStream<Counter>::open("default", {}, Counter{}, render_counter);
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    auto& stream = opened.value();
    ASSERT_TRUE(stream.play().ok());
    bool overlapped = false;
    ASSERT_TRUE(eventually([&] {
        return stream.with_model([&](Counter& c) {
            if (c.rendering) overlapped = true;
            return c.calls >= 50;
        });
    }));
    EXPECT_FALSE(overlapped) << "the model was reached while the worker rendered";
}

TEST(OutputStream, RefusesWhatTheDeviceCannotDo) {
    struct Case {
        const char* config;
        audio::StreamRequest request;
        const char* message;
    };
    const Case cases[] = {
        {"pcm.!default { type hw card 97 }", {}, "cannot open PCM \"default\""},
        {"pcm.!default { type plug slave.pcm { type null } }",
         {44100, 0u},
         "0 channels not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        AlsaConfig config(c.config);
        auto opened = audio::OutputStream::open("default", c.request, [](audio::OutputBuffer) {});
        ASSERT_FALSE(opened.ok());
        EXPECT_NE(opened.error().description.find(c.message), std::string::npos)
            << opened.error().description;
    }
}

// A device that goes away while the stream plays: here ALSA's file plugin
// writing into a pipe whose reader stops after 64 KB. The next write would
// raise SIGPIPE, which ends a process that left it at its default (this
// test's does); the stream must fail instead, say why, and stop rendering.
TEST(OutputStream, APipeWhoseReaderEndedFailsTheStreamNotTheProcess) {
    AlsaConfig config(
        "pcm.!default { type plug slave { pcm \"rec\" format FLOAT_LE channels 2 rate 44100 } }\n"
        "pcm.rec { type file slave.pcm { type null } file \"|head -c 65536 >/dev/null\" "
        "format raw }\n");
    std::atomic<int> calls{0};
    auto opened = audio::OutputStream::open("default", audio::StreamRequest{44100, std::nullopt},
                                            [&](audio::OutputBuffer) { ++calls; });
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    auto& stream = opened.value();
    EXPECT_FALSE(stream.failure());
    ASSERT_TRUE(stream.play().ok());

    // The null device behind the plugin takes sound as fast as it comes, so
    // the reader is gone after a few buffers; the bound is for a stalled machine.
    for (int i = 0; i < 6000 && !stream.failed(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(stream.failed());
    const std::optional<audio::Error> failure = stream.failure();
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->description.find("cannot write to the device"), std::string::npos)
        << failure->description;
    const int at_failure = calls;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls, at_failure) << "a failed stream renders no more";
}

// What the worker cannot go on without, such as memory under an address-space
// limit, comes as an exception out of its render function (or its own set-up):
// left to escape the thread it would end the process; it fails the stream,
// which says why and renders no more.
TEST(OutputStream, ARenderFunctionOutOfMemoryFailsTheStreamNotTheProcess) {
    AlsaConfig config("pcm.!default { type plug slave.pcm { type null } }\n");
    std::atomic<int> calls{0};
    auto opened = audio::OutputStream::open("default", audio::StreamRequest{44100, std::nullopt},
                                            [&](audio::OutputBuffer) {
                                                if (++calls == 3) throw std::bad_alloc();
                                            });
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    auto& stream = opened.value();
    ASSERT_TRUE(stream.play().ok());
    for (int i = 0; i < 6000 && !stream.failed(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(stream.failed());
    const std::optional<audio::Error> failure = stream.failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description, "the audio thread cannot go on: std::bad_alloc");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls, 3) << "a failed stream renders no more";
}

}  // namespace
