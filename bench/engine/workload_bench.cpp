// The engine on the workloads musicians judge an engine by, rendered offline
// on one core in blocks of 128 frames:
//   - W1: 100 filtered saw voices, `saw F >> lpf 800.0 1.0 >> mul 0.01`;
//   - W3: 1000 plain sines, `sin F >> mul 0.001`;
//   - Mixed: 100 voices of four shapes in turn (saw >> lpf, sin >> mul,
//     saw >> rhpf, sin >> lpf), so that voices of one shape stand apart in
//     the score and in the graph;
//   - EveryFamily: the output hash test's score of every node family;
//   - DemoScore: the demo's score over its 71 seconds.
// Each is mixed into o. W1, W3 and EveryFamily are the output hash test's own
// scores (tests/engine/workload_scores.hpp). Reported as nanoseconds per
// voice-sample (the render time over voices x frames, a voice being a chain of
// the score other than o) and as a real-time factor (seconds of music per
// second of rendering). bench/engine/side_by_side.sh runs this program and the
// one of an earlier commit in turns on one core.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "bench_host.hpp"
#include "bench_scores.hpp"
#include "engine/music_engine.hpp"
#include "workload_scores.hpp"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr int kFrames = 128;

// `voices` chains, shape N % 4 for ~vN: saw F >> lpf, sin F >> mul,
// saw F >> rhpf, sin F >> lpf, F = 110 + 3N.
std::string four_shapes(int voices) {
    std::ostringstream score;
    for (int n = 0; n < voices; ++n) {
        const int hz = 110 + 3 * n;
        score << "~v" << n << ": ";
        switch (n % 4) {
            case 0:
                score << "saw " << hz << " >> lpf 800.0 1.0 >> mul 0.01\n";
                break;
            case 1:
                score << "sin " << hz << " >> mul 0.001\n";
                break;
            case 2:
                score << "saw " << hz << " >> rhpf 400.0 1.0 >> mul 0.01\n";
                break;
            default:
                score << "sin " << hz << " >> lpf 1200.0 1.0 >> mul 0.01\n";
                break;
        }
    }
    score << "o: mix ~v..\n";
    return score.str();
}

// The chains a score names, o aside: the lines that start with `~name:`.
int chains_of(const std::string& score) {
    std::istringstream lines(score);
    int chains = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("~") && line.find(':') != std::string::npos) ++chains;
    }
    return chains;
}

// Renders `seconds` of the score per iteration, from a freshly built graph;
// building it and the first block, which applies the score, are not timed.
void render_workload(benchmark::State& state, const std::string& score) {
    const int blocks =
        static_cast<int>(static_cast<double>(state.range(0)) * kSampleRate / kFrames);
    // As the program runs: on mimalloc, set up once for the process.
    static const engine::MemorySetUp& memory = engine_bench::set_up_host_memory();
    static_cast<void>(memory);
    for (auto _ : state) {
        state.PauseTiming();
        engine::MusicEngine engine = engine_bench::engine_with_samples(score);
        benchmark::DoNotOptimize(engine::render_block(engine, {}).output[0][0]);
        state.ResumeTiming();
        for (int i = 1; i < blocks; ++i) {
            benchmark::DoNotOptimize(engine::render_block(engine, {}).output[0][0]);
        }
        state.PauseTiming();
        { engine::MusicEngine dropped = std::move(engine); }
        state.ResumeTiming();
    }
    const double frames = static_cast<double>(blocks - 1) * kFrames;
    const double voice_samples = static_cast<double>(chains_of(score)) * frames;
    const double iterations = static_cast<double>(state.iterations());
    state.counters["voices"] = chains_of(score);
    state.counters["ns_per_voice_sample"] = benchmark::Counter(
        voice_samples * iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    state.counters["realtime_factor"] =
        benchmark::Counter(frames / kSampleRate * iterations, benchmark::Counter::kIsRate);
}

void BM_W1_HundredSawVoices(benchmark::State& state) {
    render_workload(state, engine_scores::hundred_saw_voices());
}
BENCHMARK(BM_W1_HundredSawVoices)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_W3_ThousandSines(benchmark::State& state) {
    render_workload(state, engine_scores::thousand_sines());
}
BENCHMARK(BM_W3_ThousandSines)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mixed_FourShapes(benchmark::State& state) { render_workload(state, four_shapes(100)); }
BENCHMARK(BM_Mixed_FourShapes)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EveryFamily(benchmark::State& state) {
    render_workload(state, engine_scores::kEveryFamily);
}
BENCHMARK(BM_EveryFamily)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DemoScore(benchmark::State& state) { render_workload(state, engine_bench::demo_score()); }
BENCHMARK(BM_DemoScore)->Arg(71)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
