// Finds the dropouts in a recording of the soundtrack: raw FLOAT_LE frames at
// 44100 Hz, as the sound server's monitor gives them. The music runs from its
// first to its last sample above the silence level; every run of silent
// frames longer than the limit inside it is a gap the audience would hear
// (the score itself has no such silence: a recording of a paced device
// shows none). Prints one summary line, then one line per gap.
//
//     sound_gaps <recording.f32> [channels=2] [gap limit ms=5]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
// Far below anything the score plays (about -120 dB): a server that has
// nothing to play writes exact zeros.
constexpr float kSilence = 1e-6f;

struct Gap {
    std::size_t start = 0;
    std::size_t frames = 0;
};

double ms(std::size_t frames) { return static_cast<double>(frames) * 1000.0 / kRate; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <recording.f32> [channels] [gap limit ms]\n", argv[0]);
        return 2;
    }
    const std::size_t channels = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2;
    const double limit_ms = argc > 3 ? std::strtod(argv[3], nullptr) : 5.0;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in || channels == 0) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::size_t frames = bytes.size() / (sizeof(float) * channels);
    std::vector<float> samples(frames * channels);
    std::copy_n(bytes.data(), samples.size() * sizeof(float),
                reinterpret_cast<char*>(samples.data()));

    auto loud = [&](std::size_t f) {
        for (std::size_t c = 0; c < channels; ++c) {
            if (std::fabs(samples[f * channels + c]) > kSilence) return true;
        }
        return false;
    };
    std::size_t first = 0;
    while (first < frames && !loud(first)) ++first;
    std::size_t last = frames;
    while (last > first && !loud(last - 1)) --last;

    const auto limit_frames = static_cast<std::size_t>(limit_ms * kRate / 1000.0);
    std::vector<Gap> gaps;
    for (std::size_t f = first; f < last;) {
        if (loud(f)) {
            ++f;
            continue;
        }
        const std::size_t start = f;
        while (f < last && !loud(f)) ++f;
        if (f - start > limit_frames) gaps.push_back({start, f - start});
    }
    std::size_t total = 0, longest = 0;
    for (const Gap& g : gaps) {
        total += g.frames;
        longest = std::max(longest, g.frames);
    }
    std::printf(
        "music %.3f s from %.3f s; %zu gaps over %.0f ms, %.1f ms in all, longest %.1f ms\n",
        static_cast<double>(last - first) / kRate, static_cast<double>(first) / kRate, gaps.size(),
        limit_ms, ms(total), ms(longest));
    for (const Gap& g : gaps) {
        std::printf("  gap at %.3f s: %.1f ms\n", static_cast<double>(g.start - first) / kRate,
                    ms(g.frames));
    }
    return 0;
}
