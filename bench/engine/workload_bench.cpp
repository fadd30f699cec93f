// The engine on the workloads musicians judge an engine by, rendered offline
// on one core in blocks of 128 frames: W1, 100 filtered saw voices; W3, 1000
// plain sines. Reported as nanoseconds per voice-sample (the render time over
// voices x frames) and as a real-time factor.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/audio_thread.hpp"
#include "engine/mimalloc_allocator.hpp"
#include "engine/music_engine.hpp"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr int kFrames = 128;

// W1: `~vN: saw F >> lpf 800.0 1.0 >> mul 0.01`, F = 110 + 3N, mixed into o.
std::string saw_voices(int count) {
    std::string score;
    for (int n = 0; n < count; ++n) {
        score += "~v" + std::to_string(n) + ": saw " + std::to_string(110 + 3 * n) +
                 " >> lpf 800.0 1.0 >> mul 0.01\n";
    }
    return score + "o: mix ~v..\n";
}

// W3: `~sN: sin F >> mul 0.001`, F = 100 + N, mixed into o.
std::string sines(int count) {
    std::string score;
    for (int n = 0; n < count; ++n) {
        score += "~s" + std::to_string(n) + ": sin " + std::to_string(100 + n) + " >> mul 0.001\n";
    }
    return score + "o: mix ~s..\n";
}

// Renders `seconds` of the score per iteration, from a freshly built graph
// (built before the timing starts).
void render_workload(benchmark::State& state, const std::string& score, int voices) {
    const double seconds = static_cast<double>(state.range(0));
    const int blocks = static_cast<int>(seconds * kSampleRate / kFrames);
    // As the program runs: on mimalloc, set up once for the process.
    static const engine::MemorySetUp memory =
        engine::set_up_memory({}, &engine::mimalloc_allocator());
    for (auto _ : state) {
        state.PauseTiming();
        engine::MusicEngine engine = engine::create_music_engine();
        engine::set_score(engine, score);
        benchmark::DoNotOptimize(engine::render_block(engine, {}).output[0][0]);
        state.ResumeTiming();
        for (int i = 1; i < blocks; ++i) {
            benchmark::DoNotOptimize(engine::render_block(engine, {}).output[0][0]);
        }
        state.PauseTiming();
        { engine::MusicEngine dropped = std::move(engine); }
        state.ResumeTiming();
    }
    const double voice_samples =
        static_cast<double>(voices) * static_cast<double>(blocks - 1) * kFrames;
    state.counters["ns_per_voice_sample"] = benchmark::Counter(
        voice_samples * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["realtime_factor"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_W1_HundredSawVoices(benchmark::State& state) {
    render_workload(state, saw_voices(100), 100);
}
BENCHMARK(BM_W1_HundredSawVoices)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_W3_ThousandSines(benchmark::State& state) { render_workload(state, sines(1000), 1000); }
BENCHMARK(BM_W3_ThousandSines)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
