// What the program's quit does to the sound: a quit asked for before the
// programme's end stops it in that turn, the programme's own end leaves it
// playing until the stream is dropped. Each case plays an empty score into a
// recording through ALSA's file plugin, which the stopped stream no longer
// writes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "alsa_config.hpp"
#include "model.hpp"
#include "soundtrack/audio_model.hpp"

namespace {

using namespace std::chrono_literals;

TEST(UpdateApp, AQuitBeforeTheEndStopsTheSoundTheEndLeavesItPlaying) {
    const struct {
        const char* what;
        bool asked_to_quit;
        float time;
        bool still_playing;
    } cases[] = {
        {"Ctrl+C or the window closed, at 30 s", true, 30.0f, false},
        {"the programme's end", false, 71.5f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AlsaConfig config(
            "pcm.!default { type plug slave.pcm \"rec\" }\n"
            "pcm.rec { type file slave.pcm { type null } file \"@DIR@/out.raw\" format raw }\n");
        const auto recorded = [&] { return std::filesystem::file_size(config.path("out.raw")); };
        auto opened = demo::SoundtrackStream::open(
            "default", audio::StreamRequest{44100, std::nullopt},
            demo::AudioModel{engine::create_music_engine(), {}}, demo::fill_audio_buffer);
        ASSERT_TRUE(opened.ok()) << opened.error().description;
        demo::Model model;
        model.stream.emplace(std::move(opened.value()));
        ASSERT_TRUE(model.stream->play().ok());
        // The null device takes sound as fast as it comes: the recording
        // grows while the stream plays.
        bool grew = false;
        for (int i = 0; i < 2000 && !grew; ++i) {
            grew = recorded() > 0;
            if (!grew) std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(grew);

        app::App app;
        app.set_time(c.time);
        if (c.asked_to_quit) app.quit();
        demo::update_app(app, model, app::Update{0.0f, c.time});
        EXPECT_TRUE(app.quit_requested());
        const auto at_update = recorded();
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(recorded() > at_update, c.still_playing);
    }
}

}  // namespace
