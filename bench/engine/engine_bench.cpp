// The demo score in the engine: its whole 71 seconds rendered offline (as a
// real-time factor), and the first block, which parses the score and builds
// the whole graph inside one block period.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/music_engine.hpp"

namespace {

constexpr double kBlockSeconds = 128.0 / 44100.0;

std::string demo_score() {
    std::ifstream in(ZEN_SCORE_PATH, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::vector<float>& sample() {
    static const std::vector<float> data(44100, 0.25f);
    return data;
}

engine::MusicEngine demo_engine() {
    engine::MusicEngine engine = engine::create_music_engine();
    for (const char* name : {"\\dum1", "\\duvum", "\\dn", "\\dum", "\\dumm", "\\dumdidum", "\\ndom",
                             "\\tumm", "\\smp", "\\hi"}) {
        engine.sample_table.insert_or_assign(name, engine::SampleEntry{sample(), 1, 44100});
    }
    engine::set_score(engine, demo_score());
    return engine;
}

// state.range(0): 1 as the engine plays, 0 without the scan for samples that
// are not finite numbers after every node, to show what the scan costs.
void BM_DemoScoreOffline(benchmark::State& state) {
    const int blocks = static_cast<int>(71.0 / kBlockSeconds);
    for (auto _ : state) {
        engine::MusicEngine engine = demo_engine();
        engine.synth_context.non_finite.enabled = state.range(0) != 0;
        for (int i = 0; i < blocks; ++i) {
            benchmark::DoNotOptimize(engine::render_block(engine, {}).output[0][0]);
        }
    }
    // Seconds of music per second of computing.
    state.counters["realtime_factor"] = benchmark::Counter(
        71.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoScoreOffline)
    ->ArgName("checked")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FirstBlock(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        engine::MusicEngine engine = demo_engine();
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine::render_block(engine, {}).output[0][0]);
        state.PauseTiming();
        { engine::MusicEngine dropped = std::move(engine); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
