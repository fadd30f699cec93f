// One block (128 frames) of a compound node, as the engine renders it. The
// demo runs four plates and a handful of drum voices at 344 blocks a second;
// one plate should stay within 25 us a block and one drum voice within 3 us.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "synthesis/node/compound/bd.hpp"
#include "synthesis/node/compound/hh.hpp"
#include "synthesis/node/compound/sawsynth.hpp"
#include "synthesis/node/compound/sn.hpp"
#include "synthesis/node/effect/plate.hpp"
#include "synthesis/node_inputs.hpp"

namespace {

using namespace synthesis;

constexpr std::uint64_t kSource = 3;

// Renders `node` block after block from a source that `fill` writes, frame by
// frame, with the running frame number.
template <class Node, class Fill>
void run_blocks(benchmark::State& state, Node node, Fill fill, std::uint64_t warm_blocks = 16) {
    node.receive_message(NodeMessage::InputPush{kSource});
    std::vector<SampleBlock> source(1, SampleBlock{});
    std::vector<SampleBlock> outputs(2, SampleBlock{});
    NodeInputs inputs;
    inputs.insert_or_assign(NodeInput{source, kSource});
    std::uint64_t frame = 0;
    const auto block = [&] {
        for (std::size_t i = 0; i < kBlockFrames; ++i) source[0][i] = fill(frame + i);
        frame += kBlockFrames;
        node.process_block(inputs, outputs);
    };
    for (std::uint64_t b = 0; b < warm_blocks; ++b) block();
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(outputs.data());
        benchmark::ClobberMemory();
    }
}

// A trigger of 1.0 every quarter second, as a drum pattern plays.
float quarter_triggers(std::uint64_t frame) { return frame % 11025 == 0 ? 1.0f : 0.0f; }

// A busy mono signal in [-1, 1].
float busy(std::uint64_t frame) {
    return static_cast<float>(static_cast<int>(frame * 2654435761u % 2001u) - 1000) / 1000.0f;
}

float silent(std::uint64_t) { return 0.0f; }

void BM_Bd(benchmark::State& state) { run_blocks(state, bd::create(0.3f), quarter_triggers); }
void BM_Hh(benchmark::State& state) { run_blocks(state, hh::create(0.05f), quarter_triggers); }
void BM_Sn(benchmark::State& state) { run_blocks(state, sn::create(0.2f), quarter_triggers); }
void BM_Sawsynth(benchmark::State& state) {
    run_blocks(state, sawsynth::create(0.01f, 0.3f), quarter_triggers);
}
void BM_Plate(benchmark::State& state) { run_blocks(state, plate::create(0.4f), busy); }
// After ten seconds of silence the tank holds only vanishing values, which
// must not cost more than sound does.
void BM_PlateDecayedTail(benchmark::State& state) {
    run_blocks(state, plate::create(0.4f), silent, 10 * 44100 / kBlockFrames);
}

BENCHMARK(BM_Bd);
BENCHMARK(BM_Hh);
BENCHMARK(BM_Sn);
BENCHMARK(BM_Sawsynth);
BENCHMARK(BM_Plate);
BENCHMARK(BM_PlateDecayedTail);

}  // namespace
