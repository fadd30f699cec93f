/*
 * Opens real output streams through demo::open_audio_output, under the ALSA configuration text
 * each case passes to AlsaConfig. The first test expects a failure whose description starts with
 * the message of the step that failed. The second expects a two-channel 44100 Hz stream that
 * actually calls render. It also expects one printed line when the device's own rate differs.
 */
#include "soundtrack/audio_output.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "alsa_config.hpp"

namespace {

// Counts the render calls; render ignores the buffer it is given.
struct Model {
    int calls = 0;
};

void render(Model& model, audio::OutputBuffer) { ++model.calls; }

TEST(OpenAudioOutput, StopsWithTheMessageOfTheStepThatFails) {
    struct Case {
        const char* what;
        const char* config;
        const char* message;
    };
    const Case cases[] = {
        {"no device", "pcm.!default { type hw card 97 }", "No audio output devices?"},
        {"no default at all", "", "No audio output devices?"},
        // A linear-format converter takes integer samples only, not floats.
        {"no float samples",
         "pcm.!default { type linear slave { pcm { type null } format S16_LE } }",
         "cannot make audio output stream: 32-bit float samples not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AlsaConfig config(c.config);
        audio::Host host;
        auto opened = demo::open_audio_output(host, Model{}, render);
        ASSERT_FALSE(opened.ok());
        // rfind(message, 0) == 0 means the description begins with the message; more text may
        // follow.
        EXPECT_EQ(opened.error().description.rfind(c.message, 0), 0u) << opened.error().description;
    }
}

TEST(OpenAudioOutput, AnnouncesAnotherDeviceRateAndPlaysAt44100) {
    struct Case {
        const char* config;
        std::string printed;
    };
    const Case cases[] = {
        {"pcm.!default { type plug slave { pcm { type null } rate 48000 } }",
         "found default system sample rate 48000, adjusting\n"},
        {"pcm.!default { type plug slave.pcm { type null } }", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        AlsaConfig config(c.config);
        audio::Host host;
        testing::internal::CaptureStdout();
        auto opened = demo::open_audio_output(host, Model{}, render);
        // Output is captured and compared before ok() is checked, so a failing open still shows
        // what was printed.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        ASSERT_TRUE(opened.ok()) << opened.error().description;
        auto& stream = opened.value();
        EXPECT_EQ(stream.stream().sample_rate(), 44100u);
        EXPECT_EQ(stream.stream().channels(), 2u);
        bool rendered = false;
        // Polls up to 400 times at 5 ms, about 2 s, until render has run more than three times;
        // with_model runs the lambda on the stream's model and returns its result.
        for (int i = 0; i < 400 && !rendered; ++i) {
            rendered = stream.with_model([](Model& m) { return m.calls > 3; });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(rendered) << "the stream is playing";
    }
}

}  // namespace
