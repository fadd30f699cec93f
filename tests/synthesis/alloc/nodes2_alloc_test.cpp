// Steady blocks of the sequencers, breakpoint signal, samplers, synths and
// expression node allocate nothing, voices included.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_counter.hpp"
#include "synthesis/context.hpp"
#include "synthesis/node/dynamic/eval.hpp"
#include "synthesis/node/sampling/psampler.hpp"
#include "synthesis/node/sampling/sample_read.hpp"
#include "synthesis/node/sampling/sampler.hpp"
#include "synthesis/node/sequencer/arrange.hpp"
#include "synthesis/node/sequencer/choose.hpp"
#include "synthesis/node/sequencer/seq.hpp"
#include "synthesis/node/signal/points.hpp"
#include "synthesis/node/signal/speed.hpp"
#include "synthesis/node/synth/msgsynth.hpp"
#include "synthesis/node/synth/pattern_synth.hpp"
#include "synthesis/run_graph.hpp"

namespace {

using namespace synthesis;
using language::NodeParam;

// Compiles the expression while the graph is built, so compiling stays outside every measured
// block.
eval program(const char* code) {
    eval node = eval::with_sample_rate(eval::create(), 44100);
    node.compile_code(code);
    return node;
}

// Three points at bars 0, 0.25 and 0.5 with values 0, 1 and -1; each time is a Time holding one
// Bar.
NodeParam bar_point_list() {
    auto point = [](float bar, float value) {
        return language::PointEntry{NodeParam{NodeParam::Time{{NodeParam{NodeParam::Bar{bar}}}}},
                                    NodeParam{NodeParam::Number{value}}};
    };
    return NodeParam{NodeParam::Points{{point(0, 0), point(0.25f, 1), point(0.5f, -1)}}};
}

// Members are initialized in declaration order, so drum and stereo are filled before the
// constructor body builds sample entries from them.
struct Nodes2Graph {
    // 30000 values, given to a one-channel entry at 44100.
    std::vector<float> drum = std::vector<float>(30000, 0.25f);
    // 10000 values, given to a two-channel entry at 22050.
    std::vector<float> stereo = std::vector<float>(2 * 5000, 0.125f);
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    // Holds the index of the flooded sampler, which the test inspects.
    std::uint32_t flood = 0;

    Nodes2Graph() {
        const SampleEntry drum_entry{drum, 1, 44100};
        const SampleEntry stereo_entry{stereo, 2, 22050};
        auto& c = context;

        // speed >> seq (a note read from a referenced chain) >> sp
        const auto tempo = c.add_node(speed(4.0f), 1);
        // Steps at 0, 0.25 and 0.5. The middle one is a reference to ~a, which the map ties to 0.
        seq steps =
            seq::with_reference_map(seq::create({{0.0f, NodeParam{NodeParam::Number{60}}},
                                                 {0.25f, NodeParam{NodeParam::Reference{"~a"}}},
                                                 {0.5f, NodeParam{NodeParam::Number{72}}}}),
                                    {{"~a", 0}});
        const auto sequencer = c.add_node(std::move(steps), 2);
        const auto note = c.add_node(program("67"), 1);
        const auto drums = c.add_node(sampler::create(drum_entry, 44100), 2);
        c.chain_nodes({tempo, sequencer});
        // note, an eval of 67, feeds the sequencer beside tempo, and the sequencer drives the drum
        // sampler.
        c.chain_nodes({note, sequencer, drums, c.destination});

        // A trigger that stays on for 1500 frames takes a sampler to its
        // voice limit.
        const auto always = c.add_node(program("phase < 1500 ? 1 : 0"), 1);
        flood = c.add_node(sampler::create(stereo_entry, 44100), 2);
        c.chain_nodes({always, flood, c.destination});

        // A fast pattern of two samples.
        const auto pattern =
            c.add_node(psampler({{"\\d", 0.0f}, {"\\s", 0.5f}, {"\\d", 0.5f}},
                                {{"\\d", drum_entry}, {"\\s", stereo_entry}}, 0.05f, 2.0f, 44100),
                       2);
        c.chain_nodes({pattern, c.destination});

        const auto notes =
            c.add_node(pattern_synth::create({{0, 60}, {0.25f, 64}, {0.25f, 67}}), 1);
        // Five text messages reach the msgsynth through receive_message before it is added, so
        // their parsing happens at build time.
        msgsynth messages = msgsynth::create();
        for (const char* text : {"0.1 => 60", "0.5 => 62", "1 => 64", "1 => 67", "2 => 69"})
            messages.receive_message(NodeMessage{NodeMessage::ParamText{3, text}});
        const auto played = c.add_node(std::move(messages), 1);
        c.chain_nodes({notes, c.destination});
        c.chain_nodes({played, c.destination});

        // points >> eval, and an arrangement of two chains.
        points line = points::create({44100, 1.0f, 120.0f}, bar_point_list());
        // looping is set on the local points node before it is moved into the graph.
        line.looping = true;
        const auto curve = c.add_node(std::move(line), 1);
        const auto shaped = c.add_node(program("y := y * 0.5 + in; y * 0.1"), 1);
        c.chain_nodes({curve, shaped, c.destination});

        const auto low = c.add_node(program("sin(phase * 0.01) * 0.1"), 1);
        const auto high = c.add_node(program("sin(phase * 0.05) * 0.1"), 1);
        // References to ~low and ~high alternate with the numbers 0.5 and 0.25. low and high both
        // feed this node.
        const auto parts = c.add_node(
            arrange({NodeParam{NodeParam::Reference{"~low"}}, NodeParam{NodeParam::Number{0.5f}},
                     NodeParam{NodeParam::Reference{"~high"}}, NodeParam{NodeParam::Number{0.25f}}},
                    44100, 120.0f),
            2);
        c.chain_nodes({low, parts});
        c.chain_nodes({high, parts, c.destination});

        // choose is given three values and the seed 42.
        const auto picked = c.add_node(choose::create({0.01f, 0.02f, 0.03f}, 42), 2);
        c.chain_nodes({picked, c.destination});
    }
};

TEST(Nodes2Allocations, SteadyBlocksAllocateNothing) {
    Nodes2Graph graph;
    auto& context = graph.context;
    run_graph(context, context.destination);
    // Blocks 1 to 11 are measured on their own while the always-on trigger adds voices to flood.
    const std::size_t filling = alloc_test::allocations_during([&] {
        for (int block = 1; block < 12; ++block) run_graph(context, context.destination);
    });
    EXPECT_EQ(filling, 0u);
    const auto* flooded = static_cast<const sampler*>(context.slot(graph.flood)->node.get());
    // After those blocks flood holds kMaxSamplerVoices voices, so the steady blocks run at the
    // voice limit.
    EXPECT_EQ(flooded->voices.size(), kMaxSamplerVoices);

    // Blocks 12 to 799, counted alone, must also stay off the heap.
    const std::size_t steady = alloc_test::allocations_during([&] {
        for (int block = 12; block < 800; ++block) run_graph(context, context.destination);
    });
    EXPECT_EQ(steady, 0u);
    float energy = 0.0f;
    for (float s : context.slot(context.destination)->outputs[0]) energy += s * s;
    EXPECT_GT(energy, 0.0f);
}

}  // namespace
