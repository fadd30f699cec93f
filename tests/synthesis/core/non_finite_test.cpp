// The graph processor's guard against samples that are not finite numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "synthesis/context.hpp"
#include "synthesis/node/effect/plate.hpp"
#include "synthesis/run_graph.hpp"

namespace {

using namespace core_test;
using synthesis::NodeSlot;
using synthesis::SynthContext;
using synthesis::SynthContextConfig;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Writes `next` on every channel each time it runs, whatever its inputs.
class emitter final : public synthesis::SynthNode {
public:
    void process_block(const NodeInputs&, std::span<SampleBlock> outputs) override {
        ++runs;
        for (SampleBlock& out : outputs) out = next;
    }
    void receive_message(NodeMessage message) override {
        synthesis::apply_input_message(input_list, message);
    }

    SampleBlock next = filled(0.5f);
    int runs = 0;
    synthesis::InputList input_list;
};

std::uint32_t add_emitter(SynthContext& context) {
    return context.add(NodeSlot::create(std::make_unique<emitter>(), 2));
}

emitter& emitter_at(SynthContext& context, std::uint32_t index) {
    return static_cast<emitter&>(*context.slot(index)->node);
}

SynthContext guarded_context() {
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    context.non_finite.enabled = true;
    return context;
}

bool all_finite(const std::vector<SampleBlock>& blocks) {
    for (const SampleBlock& block : blocks) {
        for (float s : block) {
            if (!std::isfinite(s)) return false;
        }
    }
    return true;
}

// bad -> destination and good -> destination: from the block in which bad
// makes one sample that is not finite, it is silent for good, and good sounds
// on in that same block.
TEST(NonFiniteGuard, SilencesTheNodeThatMadeTheSampleAndOnlyThatNode) {
    struct Case {
        const char* name;
        float value;
        std::size_t frame;
    };
    const std::vector<Case> cases = {
        {"NaN in the first frame", kNaN, 0},
        {"infinity in a middle frame", kInf, 77},
        {"minus infinity in the last frame", -kInf, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthContext context = guarded_context();
        const auto bad = add_emitter(context);
        const auto good = add_emitter(context);
        emitter_at(context, good).next = filled(0.25f);
        context.chain_nodes({bad, context.destination});
        context.chain_nodes({good, context.destination});

        run_graph(context, context.destination);
        EXPECT_EQ(context.slot(context.destination)->outputs[0], filled(0.75f));

        SampleBlock poisoned = filled(0.5f);
        poisoned[c.frame] = c.value;
        emitter_at(context, bad).next = poisoned;
        for (int block = 0; block < 3; ++block) {
            run_graph(context, context.destination);
            EXPECT_EQ(context.slot(context.destination)->outputs[0], filled(0.25f));
            EXPECT_EQ(context.slot(context.destination)->outputs[1], filled(0.25f));
            EXPECT_EQ(context.slot(bad)->outputs[0], SampleBlock{});
            EXPECT_TRUE(context.slot(bad)->silenced);
            EXPECT_FALSE(context.slot(good)->silenced);
            emitter_at(context, bad).next = filled(0.5f);  // sound again: still silent
        }
        EXPECT_EQ(emitter_at(context, bad).runs, 2);  // never ran after the bad block
        EXPECT_EQ(emitter_at(context, good).runs, 4);
        EXPECT_EQ(context.non_finite.silenced_count, 1u);
        EXPECT_EQ(context.non_finite.first_silenced, bad);
    }
}

// A reader downstream of the silenced node gets zeros in the very block of the
// bad sample; a graph without the guard (a compound's inner graph) passes it on.
TEST(NonFiniteGuard, DownstreamReadsZerosAndUnguardedGraphsAreLeftAlone) {
    for (const bool guarded : {true, false}) {
        SCOPED_TRACE(guarded ? "guarded" : "unguarded");
        SynthContext context = SynthContext::create(SynthContextConfig::standard());
        context.non_finite.enabled = guarded;
        RunLog log;
        const auto bad = add_emitter(context);
        const auto reader = add_probe(context, "reader", log);
        context.chain_nodes({bad, reader, context.destination});
        context.chain_nodes({bad, context.destination});
        emitter_at(context, bad).next = filled(kNaN);
        run_graph(context, context.destination);
        const float seen = probe_at(context, reader).seen_from(bad);
        const auto& out = context.slot(context.destination)->outputs;
        if (guarded) {
            EXPECT_EQ(seen, 0.0f);
            EXPECT_TRUE(all_finite(out));
        } else {
            EXPECT_TRUE(std::isnan(seen));
            EXPECT_FALSE(all_finite(out));
            EXPECT_FALSE(context.slot(bad)->silenced);
            EXPECT_EQ(context.non_finite.silenced_count, 0u);
        }
    }
}

// The plate's loop overflows on an input near the float range. Its inner graph
// does not silence its own nodes; the plate, one node of the outer graph, is
// silenced as a whole.
TEST(NonFiniteGuard, ACompoundNodeCountsAsOne) {
    SynthContext context = guarded_context();
    const auto loud = add_emitter(context);
    emitter_at(context, loud).next = filled(3e38f);
    const auto reverb = context.add(
        NodeSlot::create(std::make_unique<synthesis::plate>(synthesis::plate::create(0.5f)), 2));
    context.chain_nodes({loud, reverb, context.destination});

    int blocks = 0;
    while (!context.slot(reverb)->silenced && blocks < 200) {
        run_graph(context, context.destination);
        ++blocks;
        ASSERT_TRUE(all_finite(context.slot(context.destination)->outputs)) << "block " << blocks;
    }
    ASSERT_TRUE(context.slot(reverb)->silenced);
    EXPECT_EQ(context.non_finite.silenced_count, 1u);
    EXPECT_EQ(context.non_finite.first_silenced, reverb);
    EXPECT_FALSE(context.slot(loud)->silenced);

    SynthContext& inner =
        static_cast<synthesis::plate&>(*context.slot(reverb)->node).compound.inner;
    EXPECT_FALSE(inner.non_finite.enabled);
    for (std::uint32_t i = 0; i < inner.graph.node_bound(); ++i) {
        if (const NodeSlot* slot = inner.slot(i)) {
            EXPECT_FALSE(slot->silenced) << "inner node " << i;
        }
    }
}

// b -> c -> b, c -> destination: b runs first and reads c's previous block.
// When c makes the bad sample, b has read c's finite block before it, and
// reads zeros after; a cycle changes nothing in the rule.
TEST(NonFiniteGuard, ACycleChangesNothing) {
    SynthContext context = guarded_context();
    RunLog log;
    const auto b = add_probe(context, "b", log);
    const auto c = add_emitter(context);
    context.graph.add_edge(c, context.destination);
    context.graph.add_edge(b, c);
    context.graph.add_edge(c, b);
    emitter_at(context, c).next = filled(1.0f);
    run_graph(context, context.destination);
    emitter_at(context, c).next = filled(kInf);
    run_graph(context, context.destination);
    EXPECT_EQ(probe_at(context, b).seen_from(c), 1.0f);  // the block before
    EXPECT_TRUE(context.slot(c)->silenced);
    EXPECT_EQ(context.slot(context.destination)->outputs[0], SampleBlock{});
    run_graph(context, context.destination);
    EXPECT_EQ(probe_at(context, b).seen_from(c), 0.0f);
    EXPECT_FALSE(context.slot(b)->silenced);
}

// Finite sources whose sum leaves the float range at the start node: those
// samples are 0 in that block only; the start node is never silenced.
TEST(NonFiniteGuard, TheStartNodeLosesOnlyTheSamplesThatOverflow) {
    SynthContext context = guarded_context();
    const auto first = add_emitter(context);
    const auto second = add_emitter(context);
    context.chain_nodes({first, context.destination});
    context.chain_nodes({second, context.destination});
    SampleBlock loud = filled(1.0f);
    loud[3] = 3e38f;
    loud[90] = -3e38f;
    emitter_at(context, first).next = loud;
    emitter_at(context, second).next = loud;
    run_graph(context, context.destination);
    SampleBlock expected = filled(2.0f);
    expected[3] = 0.0f;
    expected[90] = 0.0f;
    EXPECT_EQ(context.slot(context.destination)->outputs[0], expected);
    EXPECT_EQ(context.slot(context.destination)->outputs[1], expected);
    EXPECT_FALSE(context.slot(context.destination)->silenced);
    EXPECT_FALSE(context.slot(first)->silenced);
    EXPECT_EQ(context.non_finite.silenced_count, 0u);

    emitter_at(context, first).next = filled(1.0f);
    emitter_at(context, second).next = filled(1.0f);
    run_graph(context, context.destination);
    EXPECT_EQ(context.slot(context.destination)->outputs[0], filled(2.0f));
}

// Large finite blocks whose plain sum overflows are not mistaken for bad ones.
TEST(NonFiniteGuard, LargeFiniteBlocksPassUnchanged) {
    SynthContext context = guarded_context();
    const auto big = add_emitter(context);
    context.chain_nodes({big, context.destination});
    const float near_max = std::numeric_limits<float>::max();
    emitter_at(context, big).next = filled(near_max);
    run_graph(context, context.destination);
    EXPECT_FALSE(context.slot(big)->silenced);
    EXPECT_EQ(context.slot(big)->outputs[0], filled(near_max));
    EXPECT_EQ(context.slot(context.destination)->outputs[0], filled(near_max));
}

// Groups (see lane_kernel.hpp) run their members together, before nodes
// that come between them in the walk: out reads g1, x (which reads y) and g2,
// in that order, so the walk runs g1, y, x, g2 while the plan runs the group
// {g1, g2} first.
struct GroupedGraph {
    SynthContext context = guarded_context();
    RunLog log;
    std::uint32_t g1, y, x, g2;
};

std::unique_ptr<GroupedGraph> grouped_graph() {
    auto graph = std::make_unique<GroupedGraph>();
    SynthContext& context = graph->context;
    graph->g1 = add_grouped_probe(context, "g1", graph->log);
    graph->y = add_grouped_probe(context, "y", graph->log, false);
    graph->x = add_grouped_probe(context, "x", graph->log, false);
    graph->g2 = add_grouped_probe(context, "g2", graph->log);
    context.graph.add_edge(graph->g1, context.destination);
    context.graph.add_edge(graph->y, graph->x);
    context.graph.add_edge(graph->x, context.destination);
    context.graph.add_edge(graph->g2, context.destination);
    return graph;
}

TEST(NonFiniteGuard, TheFirstSilencedNodeIsTheFirstInTheWalkWhateverRanFirst) {
    auto graph = grouped_graph();
    SynthContext& context = graph->context;
    run_graph(context, context.destination);
    ASSERT_EQ(graph->log.groups,
              (std::vector<std::vector<std::string>>{{"g1", "g2"}}));  // the group ran first
    ASSERT_EQ(graph->log.runs, (std::vector<std::string>{"g1", "g2", "y", "x"}));
    grouped_probe_at(context, graph->g2).poisoned = true;
    grouped_probe_at(context, graph->x).poisoned = true;
    run_graph(context, context.destination);
    EXPECT_EQ(context.non_finite.silenced_count, 2u);
    EXPECT_EQ(context.non_finite.first_silenced, graph->x);
    // Not yet taken by the owner: a node silenced in a later block, even one
    // earlier in the walk, does not take the first place.
    grouped_probe_at(context, graph->g1).poisoned = true;
    run_graph(context, context.destination);
    EXPECT_EQ(context.non_finite.silenced_count, 3u);
    EXPECT_EQ(context.non_finite.first_silenced, graph->x);
}

TEST(NonFiniteGuard, ASilencedMemberOfAGroupLeavesTheOthersSounding) {
    SynthContext context = guarded_context();
    RunLog log;
    std::vector<std::uint32_t> members;
    for (int i = 0; i < 5; ++i) {
        members.push_back(add_grouped_probe(context, "m" + std::to_string(i), log));
        context.graph.add_edge(members.back(), context.destination);
    }
    run_graph(context, context.destination);
    grouped_probe_at(context, members[2]).poisoned = true;
    run_graph(context, context.destination);
    EXPECT_TRUE(context.slot(members[2])->silenced);
    EXPECT_EQ(context.slot(members[2])->outputs[0], filled(0.0f));
    EXPECT_EQ(context.non_finite.first_silenced, members[2]);
    log.groups.clear();
    for (int block = 0; block < 3; ++block) run_graph(context, context.destination);
    EXPECT_EQ(log.groups.size(), 3u);
    EXPECT_EQ(log.groups.back(), (std::vector<std::string>{"m0", "m1", "m3", "m4"}));
    EXPECT_EQ(grouped_probe_at(context, members[2]).run_count, 2);
    for (int i : {0, 1, 3, 4}) {
        EXPECT_EQ(grouped_probe_at(context, members[static_cast<std::size_t>(i)]).run_count, 5);
        EXPECT_EQ(context.slot(members[static_cast<std::size_t>(i)])->outputs[0], filled(5.0f));
    }
    // The mix of the destination reads the four that still sound.
    EXPECT_EQ(context.slot(context.destination)->outputs[0], filled(20.0f));
}

}  // namespace
