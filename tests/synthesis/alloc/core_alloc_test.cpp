// Steady blocks of the core nodes and the graph processor allocate nothing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "alloc_counter.hpp"
#include "synthesis/context.hpp"
#include "synthesis/node/oscillator/imp.hpp"
#include "synthesis/node/oscillator/saw_osc.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"
#include "synthesis/node/oscillator/squ_osc.hpp"
#include "synthesis/node/oscillator/tri_osc.hpp"
#include "synthesis/node/sum/balance.hpp"
#include "synthesis/node/sum/channel_sum.hpp"
#include "synthesis/node/sum/pan.hpp"
#include "synthesis/node/sum/pass.hpp"
#include "synthesis/node/sum/sum.hpp"
#include "synthesis/run_graph.hpp"

namespace {

using namespace synthesis;

// The size is read through volatile at run time. The first resize allocates 64 floats. The second
// cannot fit 256 in that capacity, so it allocates again, making 2 in all. An empty body counts 0.
TEST(CoreAllocations, CounterSeesAllocations) {
    volatile std::size_t size = 64;
    EXPECT_EQ(alloc_test::allocations_during([&] {
                  std::vector<float> grown;
                  grown.resize(size);
                  grown.resize(size * 4);
              }),
              2u);
    EXPECT_EQ(alloc_test::allocations_during([] {}), 0u);
}

// Every node of the core, each input form (parameter, modulated, sidechain),
// wired so that the mixers see several sources with one and two channels.
SynthContext build_core_graph() {
    // Oscillators feed the pan, balance, pass, sum and channel_sum mixers. The sum and channel_sum
    // nodes both reach the destination.
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    const auto lfo = context.add_mono_sin_osc(sin_osc(3.0f, 44100));
    const auto carrier = context.add_node(sin_osc(220.0f, 44100), 1);
    const auto saw = context.add_node(saw_osc(110.0f, 44100), 1);
    const auto fm_saw = context.add_node(saw_osc(0.0f, 44100), 1);
    const auto squ = context.add_mono_squ_osc(squ_osc(55.0f, 44100));
    const auto tri = context.add_mono_tri_osc(tri_osc(330.0f, 44100));
    const auto trigger = context.add_node(imp(8.0f, 44100), 1);
    const auto panned = context.add_node(pan(0.3f), 2);
    const auto swept = context.add_node(pan(0.0f), 2);
    const auto joined = context.add_node(balance(), 2);
    const auto passed = context.add_node(pass(), 2);
    const auto mixed = context.add_node(sum(), 2);
    const auto channels = context.add_node(channel_sum(), 2);

    context.chain_nodes({lfo, carrier});  // carrier's frequency from the lfo
    context.chain_nodes({saw, fm_saw});   // held frequency from the saw
    context.chain_nodes({squ, panned, mixed});
    context.chain_nodes({tri, swept});
    context.chain_nodes({lfo, swept});  // pan sidechain
    context.chain_nodes({carrier, joined});
    // joined takes carrier and fm_saw, and channels takes joined and passed, so each of these
    // mixers reads two sources.
    context.chain_nodes({fm_saw, joined, channels});
    context.chain_nodes({trigger, passed, channels});
    // mixed takes both panned and swept before the destination.
    context.chain_nodes({swept, mixed, context.destination});
    context.chain_nodes({channels, context.destination});
    return context;
}

TEST(CoreAllocations, SteadyBlocksOfEveryCoreNodeAllocateNothing) {
    SynthContext context = build_core_graph();
    run_graph(context, context.destination);  // the first block sizes the processor state
    // Two thousand blocks are measured after the warm-up block; an allocation by any node in them
    // shows in the count.
    const std::size_t count = alloc_test::allocations_during([&] {
        for (int block = 0; block < 2000; ++block) run_graph(context, context.destination);
    });
    EXPECT_EQ(count, 0u);
    float energy = 0.0f;
    // Summing squared samples over every destination channel makes a graph that renders nothing
    // fail the test.
    for (const SampleBlock& channel : context.slot(context.destination)->outputs) {
        for (float s : channel) energy += s * s;
    }
    EXPECT_GT(energy, 0.0f);  // the graph really renders
}

// Every update of the engine clears the edges and makes them again; the graph
// processor then prepares its order and inputs anew, in the storage it had.
TEST(CoreAllocations, RewiringTheSameGraphAllocatesNothingAndSoundsTheSame) {
    SynthContext context = build_core_graph();
    // The twin is built the same way but never rewired, so its output is what the rewired context
    // must match.
    SynthContext twin = build_core_graph();
    std::vector<graph::EdgeRef> edges;  // in the order they were made
    // Edge indices are read until the first missing one. The assertion checks that this reached
    // every edge, so the list can rebuild the whole graph.
    for (std::uint32_t e = 0; context.graph.edge(e); ++e) edges.push_back(*context.graph.edge(e));
    ASSERT_EQ(edges.size(), context.graph.edge_count());
    // Both contexts run three blocks before measuring, so they start the measurement from the same
    // state.
    for (int block = 0; block < 3; ++block) {
        run_graph(context, context.destination);
        run_graph(twin, twin.destination);
    }
    const std::size_t count = alloc_test::allocations_during([&] {
        for (int update = 0; update < 20; ++update) {
            context.graph.clear_edges();
            // Every node index below node_bound gets InputClear, matching the cleared edges. Then
            // the edges and their InputPush messages come back in the order they were first made.
            for (std::uint32_t n = 0; n < context.graph.node_bound(); ++n) {
                context.send(n, NodeMessage::InputClear{});
            }
            for (const graph::EdgeRef& edge : edges) {
                context.graph.add_edge(edge.source, edge.target);
                context.send(edge.target, NodeMessage::InputPush{edge.source});
            }
            run_graph(context, context.destination);
            // The twin renders a block on every update, so both contexts stay in step for the
            // final comparison.
            run_graph(twin, twin.destination);
        }
    });
    EXPECT_EQ(count, 0u);
    // Exact equality of the last block's channels shows that rewiring restored the inputs as they
    // were.
    EXPECT_EQ(context.slot(context.destination)->outputs, twin.slot(twin.destination)->outputs);
}

TEST(CoreAllocations, ParameterMessagesToCoreNodesAllocateNothing) {
    SynthContext context = build_core_graph();
    run_graph(context, context.destination);
    const std::size_t count = alloc_test::allocations_during([&] {
        // Every node from index 1 gets parameter 0 set to 0.5. One block then runs with the new
        // values, and both the messages and the block are counted.
        for (std::uint32_t n = 1; n < context.graph.node_bound(); ++n) {
            context.send(n, NodeMessage::ParamNumber{0, 0.5f});
        }
        run_graph(context, context.destination);
    });
    EXPECT_EQ(count, 0u);
}

}  // namespace
