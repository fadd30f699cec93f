// The score delays whole chains by up to 51 000 ms: 2 249 100 samples a ring,
// two rings a node. Building one happens on the audio thread during a score
// update, so it has to cost far less than one block period (128 / 44100 s,
// about 2.9 ms). The rings are zeroed by the allocator without touching their
// pages; the "resident_kib" counter shows how much memory the build really
// made resident.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

#include "synthesis/node/delay/delayms.hpp"
#include "synthesis/node/filter/apfmsgain.hpp"
#include "synthesis/node_inputs.hpp"

namespace {

using namespace synthesis;

long resident_kib() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_DelaymsBuild51000ms(benchmark::State& state) {
    const long before = resident_kib();
    {
        delayms node = delayms::create(delayms(44100), 2, 51000.0f);
        state.counters["resident_kib"] = static_cast<double>(resident_kib() - before);
        if (node.rings.size() != 2 || node.rings[0].length() != 2249100) {
            state.SkipWithError("unexpected ring size");
        }
    }
    for (auto _ : state) {
        delayms node = delayms::create(delayms(44100), 2, 51000.0f);
        benchmark::DoNotOptimize(node.rings.data());
    }
}
BENCHMARK(BM_DelaymsBuild51000ms)->Unit(benchmark::kMicrosecond);

void BM_DelaymsRetune51000ms(benchmark::State& state) {
    delayms node = delayms::create(delayms(44100), 2, 1000.0f);
    for (auto _ : state) {
        node.receive_message(NodeMessage::ParamNumber{0, 51000.0f});
        benchmark::DoNotOptimize(node.rings.data());
    }
}
BENCHMARK(BM_DelaymsRetune51000ms)->Unit(benchmark::kMicrosecond);

// One steady block through the longest delay, stereo.
void BM_DelaymsBlock51000ms(benchmark::State& state) {
    delayms node = delayms::create(delayms(44100), 2, 51000.0f);
    std::vector<SampleBlock> source(2, SampleBlock{});
    source[0].fill(0.5f);
    source[1].fill(-0.5f);
    NodeInputs inputs;
    inputs.insert_or_assign(NodeInput{source, 1});
    node.receive_message(NodeMessage::InputPush{1});
    std::vector<SampleBlock> outputs(2, SampleBlock{});
    for (auto _ : state) {
        node.process_block(inputs, outputs);
        benchmark::DoNotOptimize(outputs.data());
    }
}
BENCHMARK(BM_DelaymsBlock51000ms);

// One block of an all-pass whose delay a sidechain modulates per frame.
void BM_ApfmsgainModulatedBlock(benchmark::State& state) {
    apfmsgain node = apfmsgain::with_delay_ms(apfmsgain::create(), 30.0f);
    std::vector<SampleBlock> signal(1, SampleBlock{}), delay(1, SampleBlock{});
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        signal[0][i] = static_cast<float>(i % 7) * 0.1f;
        delay[0][i] = 5.0f + static_cast<float>(i) * 0.01f;
    }
    NodeInputs inputs;
    inputs.insert_or_assign(NodeInput{signal, 1});
    inputs.insert_or_assign(NodeInput{delay, 2});
    node.receive_message(NodeMessage::InputPush{1});
    node.receive_message(NodeMessage::InputPush{2});
    std::vector<SampleBlock> outputs(1, SampleBlock{});
    for (auto _ : state) {
        node.process_block(inputs, outputs);
        benchmark::DoNotOptimize(outputs.data());
    }
}
BENCHMARK(BM_ApfmsgainModulatedBlock);

}  // namespace
