// The sound of the run: the score plays for the whole programme through the
// recording device, and a default device that cannot be opened stops the
// program at start-up with a failure status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/alsa_default_device.hpp"
#include "e2e/artifacts.hpp"

namespace {

constexpr double kRate = 44100.0;

double rms(const e2e::Sound& sound, double from, double to) {
    const auto a = static_cast<std::size_t>(from * kRate);
    const auto b = std::min(sound.frames(), static_cast<std::size_t>(to * kRate));
    if (b <= a) return 0.0;
    double sum = 0;
    for (std::size_t f = a; f < b; ++f) sum += static_cast<double>(sound.left(f)) * sound.left(f);
    return std::sqrt(sum / static_cast<double>(b - a));
}

TEST(Sound, LastsAboutTheProgramme) {
    const e2e::Sound sound = e2e::recorded_sound();
    // The stream starts after the window and the ray tracer are built and
    // stops when the program quits at 71 s of application time.
    EXPECT_GE(sound.seconds(), 68.0);
    EXPECT_LE(sound.seconds(), 76.0);
}

TEST(Sound, IsFiniteAndTheSameOnBothChannels) {
    const e2e::Sound sound = e2e::recorded_sound();
    ASSERT_GT(sound.frames(), 0u);
    for (std::size_t f = 0; f < sound.frames(); ++f) {
        ASSERT_TRUE(std::isfinite(sound.left(f))) << "frame " << f;
        ASSERT_EQ(sound.left(f), sound.right(f)) << "frame " << f;
    }
}

// Each part of the score sounds where it enters; together they leave no
// half second silent up to the end of the recording.
TEST(Sound, IsSilentNowhereTheScorePlays) {
    const e2e::Sound sound = e2e::recorded_sound();
    ASSERT_GT(sound.seconds(), 60.0);
    struct Part {
        const char* what;
        double from, to;
    };
    const Part parts[] = {
        {"loading synth", 0.0, 1.5},     {"kick", 2.0, 6.0},
        {"patterns", 6.0, 31.0},         {"voice-over", 31.0, 39.0},
        {"second patterns", 39.0, 51.0}, {"ending and noise", 51.0, 66.0},
    };
    for (const Part& p : parts) {
        SCOPED_TRACE(p.what);
        EXPECT_GT(rms(sound, p.from, p.to), 1e-3);
    }
    const double end = sound.seconds() - 0.5;
    for (double t = 0.0; t + 0.5 <= end; t += 0.5) {
        EXPECT_GT(rms(sound, t, t + 0.5), 1e-5) << "silent from " << t << " s";
    }
}

TEST(Sound, NoAudioErrorIsPrinted) {
    EXPECT_EQ(e2e::read_text("stdout.txt").find("Sorvel audio error"), std::string::npos)
        << e2e::read_text("stdout.txt");
}

// A run of its own with ALSA's default PCM on a card that does not exist.
TEST(Sound, ADeviceThatCannotBeOpenedStopsTheProgram) {
    namespace fs = std::filesystem;
    const fs::path home = e2e::artifact_dir() / "no-device-home";
    fs::create_directories(home);
    const std::string alsa = e2e::alsa_default_device(home, "{ type hw card 97 }");
    ASSERT_FALSE(alsa.empty());
    const fs::path err = e2e::artifact_dir() / "no-device-stderr.txt";
    // No session bus to look up (its "autolaunch" would start a bus daemon).
    const std::string command =
        "HOME='" + home.string() + "' ALSA_CONFIG_PATH='" + alsa +
        "' DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zen-no-session-bus"
        " timeout --foreground -s KILL 120 '" +
        std::string(ZEN_VIRTUAL_DISPLAY) + "' 640x360x24 '" + std::string(ZEN_PROGRAM) +
        "' >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    std::ifstream in(err);
    const std::string printed{std::istreambuf_iterator<char>(in), {}};
    const bool expected = printed.find("No audio output devices?") != std::string::npos ||
                          printed.find("cannot make audio output stream") != std::string::npos;
    EXPECT_TRUE(expected) << printed;
}

}  // namespace
