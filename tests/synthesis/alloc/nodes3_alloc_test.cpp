// Steady blocks of the compound voices and the plate reverb allocate nothing:
// neither their own block routine nor the inner graphs they render, nor the
// parameter messages they forward.
#include <gtest/gtest.h>

#include <cstdint>

#include "alloc_counter.hpp"
#include "synthesis/context.hpp"
#include "synthesis/node/compound/bd.hpp"
#include "synthesis/node/compound/hh.hpp"
#include "synthesis/node/compound/sawsynth.hpp"
#include "synthesis/node/compound/sn.hpp"
#include "synthesis/node/compound/squsynth.hpp"
#include "synthesis/node/compound/trisynth.hpp"
#include "synthesis/node/effect/plate.hpp"
#include "synthesis/node/oscillator/imp.hpp"
#include "synthesis/node/sum/sum.hpp"
#include "synthesis/run_graph.hpp"

namespace {

using namespace synthesis;

// Every voice triggered by an impulse train, all of them mixed into a plate
// and, dry, into the destination; a second plate is fed by nothing.
SynthContext build_voices_graph() {
    SynthContext c = SynthContext::create(SynthContextConfig::standard());
    const auto trigger = c.add_node(imp(6.0f, 44100), 1);
    const auto mix = c.add_node(sum(), 2);
    const auto voices = {
        c.add_node(bd::create(0.3f), 2),
        c.add_node(hh::create(0.05f), 2),
        c.add_node(sn::create(0.2f), 2),
        c.add_node(sawsynth::create(0.01f, 0.3f), 2),
        c.add_node(squsynth::create(0.01f, 0.3f), 2),
        c.add_node(trisynth::create(0.01f, 0.3f), 2),
    };
    for (const std::uint32_t voice : voices) c.chain_nodes({trigger, voice, mix});
    const auto reverb = c.add_node(plate::create(0.4f), 2);
    const auto unfed = c.add_node(plate::create(0.4f), 2);
    c.chain_nodes({mix, reverb, c.destination});
    c.chain_nodes({mix, c.destination});
    c.chain_nodes({unfed, c.destination});
    return c;
}

TEST(Nodes3Allocations, SteadyBlocksOfVoicesAndPlatesAllocateNothing) {
    SynthContext context = build_voices_graph();
    run_graph(context, context.destination);
    const std::size_t count = alloc_test::allocations_during([&] {
        for (int block = 0; block < 2000; ++block) run_graph(context, context.destination);
    });
    EXPECT_EQ(count, 0u);
    float energy = 0.0f;
    for (const SampleBlock& channel : context.slot(context.destination)->outputs) {
        for (float s : channel) energy += s * s;
    }
    EXPECT_GT(energy, 0.0f);
}

TEST(Nodes3Allocations, ForwardedParameterMessagesAllocateNothing) {
    SynthContext context = build_voices_graph();
    run_graph(context, context.destination);
    const std::size_t count = alloc_test::allocations_during([&] {
        for (std::uint32_t n = 1; n < context.graph.node_bound(); ++n) {
            context.send(n, NodeMessage::ParamNumber{0, 0.5f});
            context.send(n, NodeMessage::ParamNumber{1, 0.2f});
        }
        run_graph(context, context.destination);
    });
    EXPECT_EQ(count, 0u);
}

}  // namespace
