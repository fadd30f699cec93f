// What an update pays for bringing silenced nodes back: the demo score with one
// more chain, a low-pass whose cutoff chain `~zcut` is read by reference, and
// the block that applies a small change, in a warm process. Three cases:
//   - nothing_silenced: the cutoff is finite (1000 <-> 1001); the update only
//     looks for silenced nodes and finds none;
//   - silenced_and_reached: the cutoff sits above half the sample rate
//     (30000 <-> 30001); each update rebuilds the silenced low-pass, which the
//     next blocks silence again;
//   - silenced_not_reached: the same silenced low-pass, the update changes the
//     gain after it; the update works out what it reaches and rebuilds nothing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_host.hpp"
#include "bench_scores.hpp"

namespace {

std::string score_with_cutoff(const std::string& offset, const std::string& gain) {
    return engine_bench::demo_score() + "\n~zcut: sin 0.5 >> mul 10 >> add " + offset +
           "\nz: saw 220 >> lpf ~zcut 1 >> mul " + gain + "\n";
}

// Renders `blocks` blocks and returns how many reported a silenced node.
int render(engine::MusicEngine& engine, int blocks) {
    int reports = 0;
    for (int i = 0; i < blocks; ++i) {
        const engine::BlockOutput out = engine::render_block(engine, {});
        benchmark::DoNotOptimize(out.output[0][0]);
        reports += out.status.kind() == static_cast<std::uint8_t>(engine::StatusKind::SilencedNode);
    }
    return reports;
}

// Alternates between the two scores; only the block that applies each is timed.
void update_between(benchmark::State& state, const std::string& a, const std::string& b) {
    // As the program starts: its memory set up once for the process.
    static const engine::MemorySetUp& memory = engine_bench::set_up_host_memory();
    static_cast<void>(memory);
    engine::MusicEngine engine = engine_bench::host_engine(a);
    engine.quantise_updates = false;
    render(engine, 344);  // a second: the graph built, the low-pass silenced
    bool to_b = true;
    int reports = 0;
    for (auto _ : state) {
        engine::set_score(engine, to_b ? b : a);
        to_b = !to_b;
        reports += render(engine, 1);
        state.PauseTiming();
        reports += render(engine, 8);  // a revived low-pass is silenced again in these
        if (engine.reclaimer) engine.reclaimer->wait_until_idle();
        state.ResumeTiming();
    }
    // 1 where each update brings the low-pass back, 0 where none does.
    state.counters["reports_per_update"] =
        static_cast<double>(reports) / static_cast<double>(state.iterations());
}

void BM_UpdateNothingSilenced(benchmark::State& state) {
    update_between(state, score_with_cutoff("1000", "0.2"), score_with_cutoff("1001", "0.2"));
}
BENCHMARK(BM_UpdateNothingSilenced)->Unit(benchmark::kMicrosecond);

void BM_UpdateSilencedAndReached(benchmark::State& state) {
    update_between(state, score_with_cutoff("30000", "0.2"), score_with_cutoff("30001", "0.2"));
}
BENCHMARK(BM_UpdateSilencedAndReached)->Unit(benchmark::kMicrosecond);

void BM_UpdateSilencedNotReached(benchmark::State& state) {
    update_between(state, score_with_cutoff("30000", "0.2"), score_with_cutoff("30000", "0.21"));
}
BENCHMARK(BM_UpdateSilencedNotReached)->Unit(benchmark::kMicrosecond);

}  // namespace
