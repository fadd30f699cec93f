/*
 * Runs the real engine built by demo::build_music_engine. The first test checks its sample table,
 * its score text and how set_score marks updates. play then drives fill_audio_buffer in stereo
 * buffers and keeps the left channel. With that, the demo score must play finite, audible sound
 * and print nothing. An unparseable score must print its parse error once and stay silent.
 */
#include "soundtrack/music_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "soundtrack/audio_model.hpp"

namespace {

std::string committed_score() {
    std::ifstream in(std::string(ZEN_ASSETS_DIR) + "/score", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BuildMusicEngine, RegistersTheTenRecordingsAndTheScore) {
    engine::MusicEngine music = demo::build_music_engine();
    const auto& table = music.sample_table;
    // Ten names, although the embedded table has eleven rows, because \dum1 appears twice.
    EXPECT_EQ(table.size(), 10u);
    const std::pair<const char*, std::size_t> lengths[] = {
        {"\\dum1", 18645}, {"\\dn", 16744},   {"\\dum", 22007},   {"\\dumdidum", 368504},
        {"\\dumm", 20951}, {"\\dunn", 22916}, {"\\duvum", 18364}, {"\\gynn", 25945},
        {"\\ndom", 19205}, {"\\tumm", 17534},
    };
    for (const auto& [name, frames] : lengths) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(table.count(name));
        EXPECT_EQ(table.at(name).samples.size(), frames);
        EXPECT_EQ(table.at(name).channels, 1u);
        EXPECT_EQ(table.at(name).sample_rate, 44100u);
    }
    EXPECT_EQ(music.source_text.size(), 2072u);
    EXPECT_EQ(music.source_text, committed_score());
    EXPECT_TRUE(music.update_pending);

    music.update_pending = false;
    engine::set_score(music, committed_score());
    // The score is reset to the identical text, so update_pending must stay as it was cleared
    // above.
    EXPECT_FALSE(music.update_pending) << "the same text again marks nothing";
}

// Takes whole buffers only, so the result can run past frames.
std::vector<float> play(demo::AudioModel& model, std::size_t frames, std::size_t buffer_frames) {
    std::vector<float> out;
    std::vector<float> buffer(buffer_frames * 2);
    while (out.size() < frames) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        demo::fill_audio_buffer(model, audio::OutputBuffer{buffer, 2});
        for (std::size_t f = 0; f < buffer_frames; ++f) {
            // Both channels must carry the same sample.
            EXPECT_EQ(buffer[2 * f], buffer[2 * f + 1]);
            out.push_back(buffer[2 * f]);
        }
    }
    return out;
}

// The demo score through the real engine: it parses (nothing is printed),
// the loading synth sounds at once, and every sample is finite.
TEST(FillAudioBuffer, PlaysTheDemoScore) {
    demo::AudioModel model{demo::build_music_engine(), {}};
    testing::internal::CaptureStdout();
    // 44100 frames in 200-frame buffers takes 221 buffers, or 44200 frames.
    const auto sound = play(model, 44100, 200);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The engine renders whole 128-frame blocks, so 44200 frames need 346 blocks, giving a clock
    // of 44288.
    EXPECT_EQ(model.engine.clock, 128u * ((sound.size() + 127) / 128));
    double energy = 0;
    for (float s : sound) {
        ASSERT_TRUE(std::isfinite(s));
        energy += static_cast<double>(s) * s;
    }
    // An RMS above 1e-3 means the start is not silent.
    EXPECT_GT(std::sqrt(energy / static_cast<double>(sound.size())), 1e-3) << "silent start";
}

TEST(FillAudioBuffer, PrintsTheEnginesParseErrorOnceAndPlaysOn) {
    demo::AudioModel model{engine::create_music_engine(), {}};
    // This text fails to parse at position 2, column 3.
    engine::set_score(model.engine, "  ;");
    testing::internal::CaptureStdout();
    // Sixteen buffers of 64 frames render 8 blocks, yet the message may appear only once.
    const auto sound = play(model, 1024, 64);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string message = "pos[2], line[1], col[3], positives[EOI, reference], negatives[]";
    EXPECT_EQ(out,
              "Sorvel audio error! " + message + std::string(254 - message.size(), '\0') + "\n");
    for (float s : sound) ASSERT_EQ(s, 0.0f);
}

}  // namespace
