// Rendering cost of whole graphs, reported per node and per 128-frame block,
// and the cost of preparing a graph for rendering after it has changed.
// The goal is well under 200 ns per node per block, so that a score of a few
// hundred nodes takes a few percent of one core.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "synthesis/context.hpp"
#include "synthesis/node/operator/mul.hpp"
#include "synthesis/node/oscillator/saw_osc.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"
#include "synthesis/node/sum/pan.hpp"
#include "synthesis/run_graph.hpp"

namespace {

using namespace synthesis;

// `chains` chains of saw -> mul -> pan, each mixed into the destination.
SynthContext saw_mul_pan_graph(int chains) {
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    for (int c = 0; c < chains; ++c) {
        const auto saw = context.add_node(saw_osc(55.0f + 3.0f * static_cast<float>(c), 44100), 1);
        const auto gain = context.add_node(mul(0.01f), 2);
        const auto panned = context.add_node(pan(static_cast<float>(c % 21) / 10.0f - 1.0f), 2);
        context.chain_nodes({saw, gain, panned, context.destination});
    }
    return context;
}

void report_per_node(benchmark::State& state, std::size_t nodes) {
    state.counters["per_node_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(nodes),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 300 nodes (plus the destination): the goal's workload.
void BM_SawMulPanChains(benchmark::State& state) {
    const int chains = static_cast<int>(state.range(0));
    SynthContext context = saw_mul_pan_graph(chains);
    for (auto _ : state) {
        run_graph(context, context.destination);
        benchmark::DoNotOptimize(context.slot(context.destination)->outputs.data());
    }
    report_per_node(state, static_cast<std::size_t>(chains) * 3 + 1);
}
BENCHMARK(BM_SawMulPanChains)->Arg(100)->Arg(10);

// One long chain of frequency-modulated sines: the processor's walk at depth.
void BM_SineModulationChain(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    std::vector<std::uint32_t> chain;
    for (int i = 0; i < length; ++i) chain.push_back(context.add_node(sin_osc(100.0f, 44100), 1));
    chain.push_back(context.destination);
    context.chain_nodes(chain);
    for (auto _ : state) {
        run_graph(context, context.destination);
        benchmark::DoNotOptimize(context.slot(context.destination)->outputs.data());
    }
    report_per_node(state, chain.size());
}
BENCHMARK(BM_SineModulationChain)->Arg(300);

// What the first block after an update pays on top of rendering: the walk
// that prepares the running order and every node's inputs, here over the
// shape of many small chains into one mix (`chains` sines, each through a
// gain, into the destination).
void BM_PrepareRenderPlan(benchmark::State& state) {
    const int chains = static_cast<int>(state.range(0));
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    for (int c = 0; c < chains; ++c) {
        const auto sine = context.add_node(sin_osc(100.0f + static_cast<float>(c), 44100), 1);
        const auto gain = context.add_node(mul(0.001f), 2);
        context.chain_nodes({sine, gain, context.destination});
    }
    for (auto _ : state) {
        prepare_render_plan(context, context.destination);
        benchmark::DoNotOptimize(context.plan.steps.data());
    }
    report_per_node(state, static_cast<std::size_t>(chains) * 2 + 1);
}
BENCHMARK(BM_PrepareRenderPlan)->Arg(1000)->Arg(100);

}  // namespace
