// The demo score in the engine: its whole 71 seconds rendered offline (as a
// real-time factor), and the blocks a live coder's audio thread must finish
// within one block period (128 frames: 2.9 ms), each measured in fresh
// processes of this program (see scenarios.hpp):
//   - the demo score's first block, which parses the score and builds the graph;
//   - the ending's long delay changed after 60 s (two 9 MB rings replaced);
//   - 300 more sine chains (a 13 KB score) applied over the playing demo;
//   - 200 voice chains into a plate as a first score, and 1000 over the demo;
//   - page faults in the demo's steady blocks from 5 s to 71 s;
//   - a paced storm of updates of every kind (update_storm.hpp).
// Each fresh-process row reports the best, median and worst sample.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench_host.hpp"
#include "bench_scores.hpp"
#include "fresh_process.hpp"
#include "locked_host.hpp"
#include "scenarios.hpp"

namespace {

constexpr double kBlockSeconds = 128.0 / 44100.0;

// state.range(0): 1 as the engine plays, 0 without the scan for samples that
// are not finite numbers after every node, to show what the scan costs.
void BM_DemoScoreOffline(benchmark::State& state) {
    const int blocks = static_cast<int>(71.0 / kBlockSeconds);
    const std::string score = engine_bench::demo_score();
    for (auto _ : state) {
        engine::MusicEngine engine = engine_bench::engine_with_samples(score);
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

// The first block again and again in one process: memory and code are warm
// here, which a user's first block never has.
void BM_FirstBlockWarmProcess(benchmark::State& state) {
    const std::string score = engine_bench::demo_score();
    for (auto _ : state) {
        state.PauseTiming();
        engine::MusicEngine engine = engine_bench::engine_with_samples(score);
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine::render_block(engine, {}).output[0][0]);
        state.PauseTiming();
        { engine::MusicEngine dropped = std::move(engine); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstBlockWarmProcess)->Unit(benchmark::kMicrosecond);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One sample per iteration, each in a fresh process; the time is the measured
// block's.
void BM_FreshProcess(benchmark::State& state, const char* scenario) {
    std::vector<double> ms;
    std::vector<double> faults;
    std::vector<double> faulting_blocks;
    for (auto _ : state) {
        const engine_bench::Figures figures = engine_bench::run_in_fresh_process(scenario);
        if (figures.empty()) {
            state.SkipWithError("the child process failed");
            return;
        }
        ms.push_back(figures.at("ms"));
        faults.push_back(figures.at("faults"));
        if (figures.contains("faulting_blocks")) {
            faulting_blocks.push_back(figures.at("faulting_blocks"));
        }
        state.SetIterationTime(figures.at("ms") / 1000.0);
    }
    state.counters["best_ms"] = *std::min_element(ms.begin(), ms.end());
    state.counters["median_ms"] = median(ms);
    state.counters["worst_ms"] = *std::max_element(ms.begin(), ms.end());
    state.counters["faults"] = median(faults);
    if (!faulting_blocks.empty()) state.counters["faulting_blocks"] = median(faulting_blocks);
}
BENCHMARK_CAPTURE(BM_FreshProcess, first_block, "first_block")
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FreshProcess, ending_delay_update_at_60s, "ending_delay_update")
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FreshProcess, sines_update_300_chains, "sines_update")
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FreshProcess, voices_into_plate_first_block, "voices_first_block")
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// An update far larger than the demo: 1000 voice chains into a plate over
// the playing demo, more than the audio thread's prepared heap holds.
BENCHMARK_CAPTURE(BM_FreshProcess, voices_1000_into_plate_update, "voices_1000_update")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The time is the mean steady block's.
BENCHMARK_CAPTURE(BM_FreshProcess, steady_blocks_5s_to_71s, "steady_faults")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The paced storm of updates (update_storm.hpp), 3000 blocks (8.7 s) in a
// fresh process, and 2000 blocks with the helper starved: the worst block and
// the most page faults of each kind of update, the update blocks in which the
// rendering thread was switched out voluntarily, the rings refused or given
// storage not yet resident, resident memory before, after and 10 s after.
void BM_UpdateStorm(benchmark::State& state, const char* scenario) {
    engine_bench::Figures figures;
    for (auto _ : state) {
        figures = engine_bench::run_in_fresh_process(scenario);
        if (figures.empty()) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(figures.at("ms") / 1000.0);
    }
    for (const auto& [name, value] : figures) state.counters[name] = value;
}
BENCHMARK_CAPTURE(BM_UpdateStorm, paced, "update_storm")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateStorm, starved, "update_storm_starved")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The same in a host that locked its memory: with the program's plan, every
// byte reserved becomes resident; and with a smaller plan (locked_host.hpp).
BENCHMARK_CAPTURE(BM_UpdateStorm, paced_locked, "update_storm_locked")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateStorm, paced_locked_sized, "update_storm_locked_sized")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateStorm, starved_locked_sized, "update_storm_starved_locked_sized")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::size_t flag = std::strlen(engine_bench::kScenarioFlag);
        if (std::strncmp(argv[i], engine_bench::kScenarioFlag, flag) == 0) {
            const engine_bench::HostShape host = engine_bench::host_shape(argv[i] + flag);
            if (host.locked && !engine_bench::lock_host_memory()) return 1;
            const engine::MemorySetUp& memory = engine_bench::set_up_host_memory(host.plan);
            const double set_up_mb = engine_bench::resident_mb("VmRSS:");
            engine_bench::Figures figures = engine_bench::run_scenario(host.scenario);
            if (figures.empty()) return 1;
            figures["rss_after_set_up_mb"] = set_up_mb;
            figures["heap_reserve_mb"] = static_cast<double>(memory.heap.got >> 20);
            figures["ring_reserve_mb"] = static_cast<double>(memory.rings.got >> 20);
            if (figures.empty()) return 1;
            engine_bench::print_figures(figures);
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
