#pragma once
// What one end-to-end run of the program left behind, for the checks. The
// artifact folder comes from ZEN_E2E_ARTIFACTS (set by CTest).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

std::filesystem::path artifact_dir();
// The text of an artifact file, empty when it is missing.
std::string read_text(const std::string& name);

// The program's exit status (-1 when it was not recorded) and the seconds
// from its launch to its end.
int exit_status();
double run_seconds();

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// When the program's first frame showed: the zero of the programme's clock,
// to which the screenshots are keyed.
struct FirstFrame {
    double after_launch = 0;  // seconds from the program's launch
    double error = 0;         // the true moment is within this of it, either way
};
std::optional<FirstFrame> first_frame();
// "first frame at <s> s after launch (+-<e> s)", for the checks' messages.
std::string first_frame_note();

// Times are seconds of the programme's clock (since its first frame showed).
struct Screenshot {
    double requested = 0;  // the time it was meant for
    double taken = 0;      // the time it was taken
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // rows from the top

    Rgb at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Every screenshot taken, in time order.
std::vector<Screenshot> screenshots();
// The one meant for this time (one of 1.0, 1.4, 1.6, 4.5, 15, 28, 40, 60), if taken.
std::optional<Screenshot> screenshot(double requested);

// The sound the program played: interleaved stereo f32 at 44100 Hz.
struct Sound {
    std::vector<float> samples;  // left, right, left, right, ...
    std::size_t frames() const { return samples.size() / 2; }
    double seconds() const { return static_cast<double>(frames()) / 44100.0; }
    float left(std::size_t frame) const { return samples[frame * 2]; }
    float right(std::size_t frame) const { return samples[frame * 2 + 1]; }
};
Sound recorded_sound();
// Seconds from the start of the run to the first sound data, or -1 if none came.
double sound_first_data_seconds();

}  // namespace e2e
