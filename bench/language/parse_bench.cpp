// Parsing the demo score happens inside one audio block when the score
// changes; the goal is at most 0.3 ms, a tenth of a 128-frame block period.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "language/parse.hpp"

namespace {

std::string demo_score() {
    std::ifstream in(ZEN_SCORE_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_ParseDemoScore(benchmark::State& state) {
    const std::string score = demo_score();
    for (auto _ : state) {
        auto result = language::parse_rule(language::GrammarRule::block, score);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * score.size()));
}
BENCHMARK(BM_ParseDemoScore)->Unit(benchmark::kMicrosecond);

// A score that fails on its last line: the parse runs to the end, then builds the error.
void BM_ParseDemoScoreWithError(benchmark::State& state) {
    const std::string score = demo_score() + "~bad: sin rate\n";
    for (auto _ : state) {
        auto result = language::parse_rule(language::GrammarRule::block, score);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ParseDemoScoreWithError)->Unit(benchmark::kMicrosecond);

}  // namespace
