// A block of `range(0)` filters of one kind, each on its own signal: the
// nodes run one by one, and the same nodes through their kind's lane kernel
// with the loop the processor chose. Reported per filter-sample.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "synthesis/lane_kernel.hpp"
#include "synthesis/node/filter/onepole.hpp"
#include "synthesis/node/filter/rhpf.hpp"
#include "synthesis/node/filter/rlpf.hpp"
#include "synthesis/node_inputs.hpp"

namespace {

using namespace synthesis;

// Holds `count` filters, each with its own one-channel input block and output block, plus one
// NodeInput entry and one LaneMember per filter; the members refer into `entries` and `outputs`,
// so neither vector may grow once they are built.
struct Filters {
    std::vector<std::unique_ptr<SynthNode>> nodes;
    std::vector<std::vector<SampleBlock>> signals, outputs;
    std::vector<NodeInput> entries;
    std::vector<LaneMember> members;

    template <class Make>
    Filters(std::size_t count, Make make) {
        for (std::size_t n = 0; n < count; ++n) {
            nodes.push_back(make(n));
            signals.emplace_back(1);
            outputs.emplace_back(1);
            for (std::size_t i = 0; i < kBlockFrames; ++i) {
                // (i * 37 + n * 11) % 101 runs over 0 to 100, so the sample lies in [-1, 1]; for n
                // = 0, frame 0 gives -1 and frame 1 gives 37 / 50 - 1 = -0.26, and the n * 11
                // shift gives each filter a different signal.
                signals[n][0][i] = static_cast<float>((i * 37 + n * 11) % 101) / 50.0f - 1.0f;
            }
        }
        // Each filter's signal is registered under id n + 1, so ids start at 1.
        for (std::size_t n = 0; n < count; ++n) entries.push_back(NodeInput{signals[n], n + 1});
        // Members are made only after every entry exists, because a push_back into `entries` can
        // move it and leave the one-element spans taken earlier dangling.
        for (std::size_t n = 0; n < count; ++n) {
            members.push_back(LaneMember{nodes[n].get(), std::span(&entries[n], 1), outputs[n]});
        }
    }
};

// The first argument steps by 10 per filter, 400 to 1390 for n = 0 to 99, so no two nodes are
// alike.
std::unique_ptr<SynthNode> lowpass(std::size_t n) {
    return std::make_unique<rlpf>(400.0f + 10.0f * static_cast<float>(n), 1.0f, 44100, 1.0f,
                                  120.0f);
}
std::unique_ptr<SynthNode> highpass(std::size_t n) {
    return std::make_unique<rhpf>(400.0f + 10.0f * static_cast<float>(n), 1.0f, 44100);
}
// The single argument steps by 0.001 per filter from 0.01.
std::unique_ptr<SynthNode> smoother(std::size_t n) {
    return std::make_unique<onepole>(0.01f + 0.001f * static_cast<float>(n));
}

template <std::unique_ptr<SynthNode> (*Make)(std::size_t)>
void BM_Alone(benchmark::State& state) {
    Filters filters(static_cast<std::size_t>(state.range(0)), Make);
    NodeInputs view;
    for (auto _ : state) {
        for (const LaneMember& member : filters.members) run_alone(member, view);
        benchmark::ClobberMemory();
    }
    // Filters times frames per iteration, so the reported rate is per filter-sample.
    state.SetItemsProcessed(state.iterations() * state.range(0) * kBlockFrames);
}

template <std::unique_ptr<SynthNode> (*Make)(std::size_t)>
void BM_InLanes(benchmark::State& state) {
    Filters filters(static_cast<std::size_t>(state.range(0)), Make);
    NodeInputs view;
    // The kernel is taken from the first node and run over all members, which holds only because
    // one Make built every node of the same kind.
    const LaneKernel* kernel = filters.nodes[0]->lane_kernel(NodeShape{1, 1});
    // The lane target is read once, outside the timed loop.
    const LaneTarget target = chosen_lane_target();
    for (auto _ : state) {
        kernel->run(filters.members, view, target);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kBlockFrames);
}

BENCHMARK(BM_Alone<lowpass>)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(100);
BENCHMARK(BM_InLanes<lowpass>)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(100);
BENCHMARK(BM_Alone<highpass>)->Arg(8)->Arg(100);
BENCHMARK(BM_InLanes<highpass>)->Arg(8)->Arg(100);
BENCHMARK(BM_Alone<smoother>)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(100);
BENCHMARK(BM_InLanes<smoother>)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(100);

}  // namespace
