/*
 * Reads what one end-to-end run left in the folder named by ZEN_E2E_ARTIFACTS. Every reader goes
 * through read_text, so a missing file reads as empty text and turns into -1, nullopt or an empty
 * result rather than an error. Screenshots are listed in shots.txt and each listed binary PPM is
 * decoded. The sound is raw float bytes, trimmed to whole stereo frames.
 */
#include "e2e/artifacts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

std::filesystem::path artifact_dir() {
    const char* dir = std::getenv("ZEN_E2E_ARTIFACTS");
    if (dir == nullptr) throw std::runtime_error("ZEN_E2E_ARTIFACTS is not set");
    return dir;
}

std::string read_text(const std::string& name) {
    std::ifstream in(artifact_dir() / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int exit_status() {
    const std::string text = read_text("exit_status");
    // Empty means not recorded; text that is not a number makes stoi throw.
    return text.empty() ? -1 : std::stoi(text);
}

double run_seconds() {
    const std::string text = read_text("run_seconds");
    return text.empty() ? -1.0 : std::stod(text);
}

std::optional<FirstFrame> first_frame() {
    std::istringstream text(read_text("first_frame.txt"));
    std::string key_seconds, key_error;
    FirstFrame first;
    // The file must read "first_frame_seconds <s> error_seconds <e>"; a wrong key or a missing
    // number gives nullopt.
    if (text >> key_seconds >> first.after_launch >> key_error >> first.error &&
        key_seconds == "first_frame_seconds" && key_error == "error_seconds") {
        return first;
    }
    return std::nullopt;
}

std::string first_frame_note() {
    const std::optional<FirstFrame> first = first_frame();
    if (!first) return "the first frame was never seen";
    char note[96];
    std::snprintf(note, sizeof note, "first frame at %.3f s after launch (+-%.3f s)",
                  first->after_launch, first->error);
    return note;
}

namespace {

// Binary PPM (P6, maxval 255) as the screen recorder writes it.
bool read_ppm(const std::filesystem::path& path, Screenshot& shot) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic != "P6") return false;
    // Header numbers may be preceded by '#' comment lines. A number that cannot be read gives 0,
    // which the width and height checks reject.
    const auto next_number = [&in]() {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        unsigned v = 0;
        in >> v;
        return v;
    };
    shot.width = next_number();
    shot.height = next_number();
    const unsigned maxval = next_number();
    // Consumes the single whitespace byte between maxval and the raster.
    in.get();
    if (maxval != 255 || shot.width == 0 || shot.height == 0) return false;
    // For example, 64x64 gives 64 * 64 * 3 = 12288 bytes.
    shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
    in.read(reinterpret_cast<char*>(shot.rgb.data()),
            static_cast<std::streamsize>(shot.rgb.size()));
    return static_cast<std::size_t>(in.gcount()) == shot.rgb.size();
}

}  // namespace

std::vector<Screenshot> screenshots() {
    std::vector<Screenshot> shots;
    std::istringstream list(read_text("shots.txt"));
    double requested = 0, taken = 0;
    std::string file;
    // A shot whose PPM does not decode is dropped and the rest still come. A malformed list line
    // ends the loop.
    while (list >> requested >> taken >> file) {
        Screenshot shot;
        shot.requested = requested;
        shot.taken = taken;
        if (read_ppm(artifact_dir() / file, shot)) shots.push_back(std::move(shot));
    }
    return shots;
}

std::optional<Screenshot> screenshot(double requested) {
    for (Screenshot& s : screenshots()) {
        // The tolerance absorbs rounding in the times parsed from text.
        if (std::abs(s.requested - requested) < 1e-6) return std::move(s);
    }
    return std::nullopt;
}

Sound recorded_sound() {
    Sound sound;
    const std::string bytes = read_text("sound.f32");
    // Leftover bytes short of a whole float are ignored; for example, 10 bytes give 2 samples.
    sound.samples.resize(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), sound.samples.size() * sizeof(float),
                reinterpret_cast<char*>(sound.samples.data()));
    // An odd sample count loses its last sample, so left() and right() stay paired.
    if (sound.samples.size() % 2 != 0) sound.samples.pop_back();
    return sound;
}

double sound_first_data_seconds() {
    std::istringstream info(read_text("sound_info.txt"));
    std::string key;
    double value = -1;
    // The first first_data_seconds entry wins. A value that is not a number stops the parse, which
    // gives -1.
    while (info >> key >> value) {
        if (key == "first_data_seconds") return value;
    }
    return -1;
}

}  // namespace e2e
