// The cost of the soundtrack's render function: one call of 512 stereo
// frames (11.6 ms of sound at 44100 Hz) on the demo score. The "share"
// counter is the time of a call as a part of the 11.6 ms it covers; the
// audio thread keeps up while it stays well below 1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "soundtrack/audio_model.hpp"
#include "soundtrack/music_engine.hpp"

namespace {

constexpr std::size_t kFrames = 512;
constexpr double kBufferSeconds = static_cast<double>(kFrames) / 44100.0;

void fill(demo::AudioModel& model, std::vector<float>& buffer) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    demo::fill_audio_buffer(model, audio::OutputBuffer{buffer, 2});
}

// Starts at `start_seconds` of the programme (the score is applied in the
// first block, so that cost stays outside the measurement) and measures the
// calls from there on.
void BM_FillAudioBuffer(benchmark::State& state) {
    const double start_seconds = static_cast<double>(state.range(0));
    demo::AudioModel model{demo::build_music_engine(), {}};
    std::vector<float> buffer(kFrames * 2);
    const auto warmup = static_cast<std::size_t>(start_seconds / kBufferSeconds) + 1;
    for (std::size_t i = 0; i < warmup; ++i) fill(model, buffer);

    double share = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        fill(model, buffer);
        benchmark::DoNotOptimize(buffer.data());
        const auto t1 = std::chrono::steady_clock::now();
        share += std::chrono::duration<double>(t1 - t0).count() / kBufferSeconds;
    }
    state.counters["share"] = benchmark::Counter(share, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}

// 0 s: loading synth and the first kicks; 35 s: patterns, voice-over and the
// reverbs; 55 s: every section of the score at once (ending, noise, space).
BENCHMARK(BM_FillAudioBuffer)->Arg(0)->Arg(35)->Arg(55)->Unit(benchmark::kMicrosecond);

}  // namespace
