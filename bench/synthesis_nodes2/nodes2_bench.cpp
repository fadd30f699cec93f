// Cost of one block of the nodes whose work grows with what they play:
// sampler voices, pattern events, expression statements, breakpoints.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "synthesis/node/dynamic/eval.hpp"
#include "synthesis/node/sampling/psampler.hpp"
#include "synthesis/node/sampling/sample_read.hpp"
#include "synthesis/node/sampling/sampler.hpp"
#include "synthesis/node/sequencer/seq.hpp"
#include "synthesis/node/signal/points.hpp"
#include "synthesis/node/synth/pattern_synth.hpp"

namespace {

using namespace synthesis;
using language::NodeParam;

// Two output blocks and one source block, reused for every block; when `connected`, the source is
// registered under id 1, otherwise the node gets no inputs at all.
struct Rig {
    std::vector<SampleBlock> outputs = std::vector<SampleBlock>(2, SampleBlock{});
    std::vector<SampleBlock> source = std::vector<SampleBlock>(1, SampleBlock{});
    NodeInputs inputs;
    explicit Rig(bool connected) {
        if (connected) inputs.insert_or_assign(NodeInput{source, 1});
    }
    void run(SynthNode& node) { node.process_block(inputs, outputs); }
};

// A sampler holding `range(0)` voices of a long sample.
void BM_SamplerVoices(benchmark::State& state) {
    // 1 048 576 frames of a constant 0.25, about 23.8 s at 44100 Hz.
    const std::vector<float> data(1 << 20, 0.25f);
    sampler node = sampler::create(SampleEntry{data, 1, 44100}, 44100);
    Rig rig(true);
    const auto voices = static_cast<std::size_t>(state.range(0));
    // Voices are pushed straight onto the node's list, every one with the same two values, so the
    // count alone sets the work.
    for (std::size_t i = 0; i < voices; ++i) node.voices.push_back({0, 1e9f});
    for (auto _ : state) {
        rig.run(node);
        benchmark::DoNotOptimize(rig.outputs[0][0]);
    }
    // Counted per voice-frame, so the rate can be compared across voice counts.
    state.SetItemsProcessed(state.iterations() * kBlockFrames * voices);
}
BENCHMARK(BM_SamplerVoices)->Arg(1)->Arg(16)->Arg(kMaxSamplerVoices);

// A pattern sampler with `range(0)` events in a one-bar cycle.
void BM_PsamplerEvents(benchmark::State& state) {
    const std::vector<float> data(2000, 0.25f);
    std::vector<SampleEvent> events;
    for (int k = 0; k < state.range(0); ++k)
        events.push_back({"\\d", static_cast<float>(k) / static_cast<float>(state.range(0))});
    psampler node(events, {{"\\d", SampleEntry{data, 1, 44100}}}, 1.0f, 2.0f, 44100);
    // No input is connected; this node's work comes from its events alone.
    Rig rig(false);
    for (auto _ : state) {
        rig.run(node);
        benchmark::DoNotOptimize(rig.outputs[0][0]);
    }
}
BENCHMARK(BM_PsamplerEvents)->Arg(4)->Arg(64);

// An expression program of `range(0)` assignments and one output expression.
void BM_EvalStatements(benchmark::State& state) {
    std::string code;
    // The same assignment repeated range(0) times, then one output expression; Arg(0) compiles the
    // output expression alone.
    for (int k = 0; k < state.range(0); ++k) code += "x := x * 0.999 + in * 0.001;";
    code += "sin(x + phase * 0.01)";
    eval node = eval::with_sample_rate(eval::create(), 44100);
    node.compile_code(code);
    // Input 1 is the id under which Rig(true) registers its source block.
    node.input_list = {1};
    Rig rig(true);
    for (auto _ : state) {
        rig.run(node);
        benchmark::DoNotOptimize(rig.outputs[0][0]);
    }
    // Statements plus the output expression per frame: Arg(16) counts 17 per frame.
    state.SetItemsProcessed(state.iterations() * kBlockFrames * (state.range(0) + 1));
}
BENCHMARK(BM_EvalStatements)->Arg(0)->Arg(4)->Arg(16);

// A step sequencer of 16 steps, and a looping breakpoint list of 64 points.
void BM_Seq16(benchmark::State& state) {
    std::vector<language::SeqEvent> events;
    // Sixteen events at k / 16, each holding the number 60.
    for (int k = 0; k < 16; ++k)
        events.push_back({static_cast<float>(k) / 16.0f, NodeParam{NodeParam::Number{60}}});
    seq node = seq::create(events);
    Rig rig(false);
    for (auto _ : state) {
        rig.run(node);
        benchmark::DoNotOptimize(rig.outputs[0][0]);
    }
}
BENCHMARK(BM_Seq16);

void BM_Points64(benchmark::State& state) {
    std::vector<language::PointEntry> entries;
    for (int k = 0; k < 64; ++k) {
        // Points at bars k / 64 whose values alternate 0, 1, 0, 1, so every segment between
        // neighbours changes value.
        entries.push_back(
            {NodeParam{NodeParam::Time{{NodeParam{NodeParam::Bar{static_cast<float>(k) / 64.0f}}}}},
             NodeParam{NodeParam::Number{static_cast<float>(k % 2)}}});
    }
    points node = points::create({44100, 1.0f, 120.0f}, NodeParam{NodeParam::Points{entries}});
    // Looping keeps the list replaying, so every block meets breakpoints rather than running past
    // the last one.
    node.looping = true;
    Rig rig(false);
    for (auto _ : state) {
        rig.run(node);
        benchmark::DoNotOptimize(rig.outputs[0][0]);
    }
}
BENCHMARK(BM_Points64);

void BM_PatternSynth(benchmark::State& state) {
    // Four entries, three of them sharing a first value of 0.
    pattern_synth node = pattern_synth::create({{0, 60}, {0, 64}, {0, 67}, {0.5f, 72}});
    Rig rig(false);
    for (auto _ : state) {
        rig.run(node);
        benchmark::DoNotOptimize(rig.outputs[0][0]);
    }
}
BENCHMARK(BM_PatternSynth);

}  // namespace
