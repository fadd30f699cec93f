// The chain table of the demo score, parse included: the engine pays this once
// per score update inside one audio block.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "language/build_ast.hpp"

static void BM_BuildDemoScore(benchmark::State& state) {
    std::ifstream in(ZEN_SCORE_PATH, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string score = text.str();
    for (auto _ : state) {
        language::BuildResult result = language::build_ast(score);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BuildDemoScore)->Unit(benchmark::kMicrosecond);
