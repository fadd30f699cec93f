// Steady blocks of the operator, value-signal, envelope, filter and delay
// nodes allocate nothing, in every input form they take.
#include <gtest/gtest.h>

#include <cstdint>

#include "alloc_counter.hpp"
#include "synthesis/context.hpp"
#include "synthesis/node/delay/delayms.hpp"
#include "synthesis/node/delay/delayn.hpp"
#include "synthesis/node/envelope/adsr.hpp"
#include "synthesis/node/envelope/envperc.hpp"
#include "synthesis/node/filter/apfmsgain.hpp"
#include "synthesis/node/filter/onepole.hpp"
#include "synthesis/node/filter/rhpf.hpp"
#include "synthesis/node/filter/rlpf.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"
#include "synthesis/node/oscillator/imp.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"
#include "synthesis/node/signal/constsig.hpp"
#include "synthesis/node/signal/noise.hpp"
#include "synthesis/node/signal/speed.hpp"
#include "synthesis/node/sum/pan.hpp"
#include "synthesis/run_graph.hpp"

namespace {

using namespace synthesis;

// Builds one graph holding each node kind this file covers. Most of them reach the destination
// out; some only feed other nodes.
SynthContext build_nodes_graph() {
    SynthContext c = SynthContext::create(SynthContextConfig::standard());
    const auto out = c.destination;
    const auto tone = c.add_mono_sin_osc(sin_osc(220.0f, 44100));
    const auto lfo = c.add_mono_sin_osc(sin_osc(2.0f, 44100));
    const auto wide = c.add_node(pan(0.2f), 2);
    c.chain_nodes({tone, wide});
    const auto trigger = c.add_node(imp(6.0f, 44100), 1);

    // Value signals.
    const auto level = c.add_node(constsig(0.5f, 44100), 1);
    // A constsig whose value follows a pattern of three pairs. Its span is set on the local copy
    // before that copy is moved into the graph.
    constsig gate_pattern =
        constsig::with_pattern(constsig(0.0f, 44100), {{1.0f, 0.0f}, {0.0f, 0.01f}, {1.0f, 0.02f}});
    gate_pattern.span = 0.05f;
    const auto gate = c.add_node(std::move(gate_pattern), 1);
    const auto control = c.add_node(speed(1.5f), 1);
    const auto hiss = c.add_node(noise::create(9), 2);
    c.chain_nodes({control, out});

    // Operators, with one and with two inputs, mono and stereo.
    const auto offset = c.add_mono_add(synthesis::add(0.25f));
    c.chain_nodes({tone, offset});
    const auto stereo_sum = c.add_stereo_add(synthesis::add(0.0f));
    c.chain_nodes({wide, stereo_sum});
    c.chain_nodes({hiss, stereo_sum});
    const auto gated = c.add_stereo_mul(mul(0.0f));
    c.chain_nodes({stereo_sum, gated});
    c.chain_nodes({level, gated, out});

    // Envelopes.
    const auto perc = c.add_mono_envperc(envperc(0.001f, 0.05f, 44100));
    c.chain_nodes({trigger, perc});
    // shaped takes the gate pattern as its only source and reaches out.
    const auto shaped = c.add_node(adsr(0.002f, 0.01f, 0.5f, 0.01f, 44100), 2);
    c.chain_nodes({gate, shaped, out});

    // Filters: parameter, pattern and sidechain forms.
    const auto low = c.add_node(rlpf::with_pattern(rlpf(300.0f, 1.0f, 44100, 0.1f, 120.0f),
                                                   {{400.0f, 0.0f}, {1200.0f, 0.05f}}),
                                1);
    c.chain_nodes({offset, low, out});
    // cutoff is a second source beside the signal for both swept_low and swept_high.
    const auto cutoff = c.add_node(constsig(800.0f, 44100), 1);
    const auto swept_low = c.add_node(rlpf(100.0f, 2.0f, 44100, 1.0f, 120.0f), 1);
    c.chain_nodes({tone, swept_low});
    c.chain_nodes({cutoff, swept_low, out});
    const auto high = c.add_node(rhpf(500.0f, 1.0f, 44100), 1);
    c.chain_nodes({perc, high, out});
    const auto swept_high = c.add_node(rhpf(100.0f, 1.0f, 44100), 1);
    c.chain_nodes({hiss, swept_high});
    c.chain_nodes({cutoff, swept_high, out});
    const auto smooth = c.add_mono_onepole(onepole(0.05f));
    c.chain_nodes({hiss, smooth, out});
    const auto rate = c.add_node(constsig(0.02f, 44100), 1);
    // smooth_mod starts from 0 and takes rate as a second source beside tone.
    const auto smooth_mod = c.add_mono_onepole(onepole(0.0f));
    c.chain_nodes({tone, smooth_mod});
    c.chain_nodes({rate, smooth_mod, out});
    const auto diffuse = c.add_mono_apfmsgain(apfmsgain::with_delay_ms(apfmsgain::create(), 10.0f));
    c.chain_nodes({perc, diffuse, out});
    // wobble_ms scales the lfo by 3 and feeds it as a second source to both chorus and modulated.
    const auto wobble_ms = c.add_mono_mul(mul(3.0f));
    c.chain_nodes({lfo, wobble_ms});
    const auto chorus = c.add_mono_apfmsgain(apfmsgain::with_delay_ms(apfmsgain::create(), 20.0f));
    c.chain_nodes({tone, chorus});
    c.chain_nodes({wobble_ms, chorus, out});

    // Delays: samples, a pass-through, the score's longest, a modulated one
    // and one whose rings were removed.
    const auto late = c.add_mono_delayn(delayn::create(3));
    c.chain_nodes({perc, late, out});
    const auto direct = c.add_node(delayn::create(0), 2);
    c.chain_nodes({tone, direct, out});
    // longest and modulated differ only in the number given to create, 51000 against 30.
    const auto longest = c.add_node(delayms::create(delayms(44100), 2, 51000.0f), 2);
    c.chain_nodes({wide, longest, out});
    const auto modulated = c.add_node(delayms::create(delayms(44100), 2, 30.0f), 2);
    c.chain_nodes({wide, modulated});
    c.chain_nodes({wobble_ms, modulated, out});
    const auto removed = c.add_node(delayms::create(delayms(44100), 2, 30.0f), 2);
    // The message is sent while building, so whatever it does happens before the warm-up block and
    // outside every measurement.
    c.send(removed, NodeMessage::ParamNumber{0, 0.0f});
    c.chain_nodes({tone, removed, out});
    return c;
}

TEST(Nodes1Allocations, SteadyBlocksAllocateNothing) {
    SynthContext context = build_nodes_graph();
    // The warm-up block runs before counting starts.
    run_graph(context, context.destination);
    const std::size_t count = alloc_test::allocations_during([&] {
        for (int block = 0; block < 2000; ++block) run_graph(context, context.destination);
    });
    EXPECT_EQ(count, 0u);
    float energy = 0.0f;
    // Only channel 0 of the destination is checked for sound.
    for (float s : context.slot(context.destination)->outputs[0]) energy += s * s;
    EXPECT_GT(energy, 0.0f);
}

TEST(Nodes1Allocations, NumberMessagesOutsideTheRingsAllocateNothing) {
    // Parameter changes that do not resize a ring or replace a list are free
    // too, so a score update that only retunes nodes stays off the heap.
    SynthContext context = build_nodes_graph();
    run_graph(context, context.destination);
    const std::size_t count = alloc_test::allocations_during([&] {
        for (std::uint32_t n = 1; n < context.graph.node_bound(); ++n) {
            const NodeSlot* slot = context.slot(n);
            // Indices below node_bound can lack a slot, so those are skipped; delayms nodes are
            // skipped by type.
            if (slot == nullptr || dynamic_cast<const delayms*>(slot->node.get()) != nullptr) {
                continue;
            }
            // Each remaining node gets parameter 1 set to 0.5 and a tempo change to 100.
            context.send(n, NodeMessage::ParamNumber{1, 0.5f});
            context.send(n, NodeMessage::TempoChange{100.0f});
        }
        // The block after the messages is inside the measurement, so any allocation made when they
        // take effect is counted too.
        run_graph(context, context.destination);
    });
    EXPECT_EQ(count, 0u);
}

}  // namespace
