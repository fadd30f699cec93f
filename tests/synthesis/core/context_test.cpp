#include "synthesis/context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "synthesis/node/sum/sum.hpp"
#include "synthesis/run_graph.hpp"

namespace {

using namespace core_test;
using synthesis::SynthContext;
using synthesis::SynthContextConfig;

TEST(SynthContext, FreshContextHoldsOnlyASilentDestination) {
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    EXPECT_EQ(context.destination, 0u);
    EXPECT_EQ(context.graph.node_count(), 1u);
    EXPECT_TRUE(context.tags.empty());
    EXPECT_FALSE(context.tagged("d").has_value());
    ASSERT_EQ(context.slot(0)->outputs.size(), 2u);
    EXPECT_NE(dynamic_cast<synthesis::sum*>(context.slot(0)->node.get()), nullptr);
    for (int block = 0; block < 3; ++block) {
        run_graph(context, context.destination);
        for (const SampleBlock& channel : context.slot(0)->outputs)
            EXPECT_EQ(channel, filled(0.0f));
    }
    // The destination's channel count follows the configuration.
    SynthContext mono = SynthContext::create({44100, 1, 4, 4});
    EXPECT_EQ(mono.slot(mono.destination)->outputs.size(), 1u);
}

TEST(SynthContext, ChainNodesLinksPairsInOrderAndPushesInputs) {
    struct Case {
        std::string name;
        std::size_t length;
    };
    for (const Case& c : std::vector<Case>{{"empty", 0}, {"single", 1}, {"three", 3}}) {
        SCOPED_TRACE(c.name);
        SynthContext context = SynthContext::create(SynthContextConfig::standard());
        RunLog log;
        std::vector<std::uint32_t> nodes;
        for (std::size_t i = 0; i < c.length; ++i) {
            nodes.push_back(add_probe(context, "n" + std::to_string(i), log));
        }
        const std::vector<std::uint32_t> edges = context.chain_nodes(nodes);
        ASSERT_EQ(edges.size(), c.length < 2 ? 0 : c.length - 1);
        EXPECT_EQ(context.graph.edge_count(), edges.size());
        for (std::size_t i = 0; i < edges.size(); ++i) {
            EXPECT_EQ(context.graph.edge(edges[i])->source, nodes[i]);
            EXPECT_EQ(context.graph.edge(edges[i])->target, nodes[i + 1]);
        }
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const probe& p = probe_at(context, nodes[i]);
            if (i == 0) {
                EXPECT_TRUE(p.received.empty());
                continue;
            }
            ASSERT_EQ(p.received.size(), 1u);
            const auto* push = std::get_if<NodeMessage::InputPush>(&p.received[0]);
            ASSERT_NE(push, nullptr);
            EXPECT_EQ(push->index, nodes[i - 1]);
        }
    }
}

TEST(SynthContext, InputListOrderFollowsEdgeOrderAcrossChains) {
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    RunLog log;
    const auto a = add_probe(context, "a", log);
    const auto b = add_probe(context, "b", log);
    const auto c = add_probe(context, "c", log);
    context.chain_nodes({a, c});
    context.chain_nodes({b, c, context.destination});
    EXPECT_EQ(probe_at(context, c).input_list, (synthesis::InputList{a, b}));
}

TEST(SynthContext, RemovedIndexIsReusedAndMessagesToFreeIndicesAreDropped) {
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    RunLog log;
    const auto a = add_probe(context, "a", log);
    add_probe(context, "b", log);
    context.graph.remove_node(a);
    context.send(a, NodeMessage::InputClear{});
    EXPECT_EQ(add_probe(context, "c", log), a);
}

// What a block promises, whatever groups the plan forms: every node the
// destination can reach runs once, no other node runs, and every node reads
// what the walk gives it (its sources' blocks of this block, a source that
// closes a cycle its previous block, the entries in the walk's order). Each
// case builds a graph of probes whose kind runs in groups and renders three
// blocks with groups and without: without, the nodes run in the walk's order
// (`walk`); with, every node sees what it saw without.
struct WalkCase {
    std::string name;
    std::vector<std::string> nodes;
    std::vector<std::pair<std::string, std::string>> edges;  // in the order added
    std::vector<std::string> walk;                           // one block
    std::size_t groups = 0;                                  // formed with grouping on
    std::vector<std::string> alone = {};                     // nodes of a kind without groups
};

struct WalkRun {
    RunLog log;
    std::map<std::string, std::vector<std::pair<std::uint64_t, float>>> seen;  // last block
    std::map<std::string, int> runs;                                           // by node
};

WalkRun render_walk_case(const WalkCase& c, bool group_lanes) {
    WalkRun result;
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    context.plan.group_lanes = group_lanes;
    std::map<std::string, std::uint32_t> index{{"out", context.destination}};
    // The destination is a sum; a probe in its place logs its run too (and,
    // as the start, never joins a group).
    context.slot(context.destination)->node = std::make_unique<grouped_probe>("out", &result.log);
    for (const std::string& name : c.nodes) {
        const bool groupable = std::find(c.alone.begin(), c.alone.end(), name) == c.alone.end();
        index[name] = add_grouped_probe(context, name, result.log, groupable);
    }
    for (const auto& [from, to] : c.edges) context.graph.add_edge(index[from], index[to]);
    for (int block = 0; block < 3; ++block) run_graph(context, context.destination);
    for (const auto& [name, at] : index) {
        result.seen[name] = grouped_probe_at(context, at).seen;
        result.runs[name] = grouped_probe_at(context, at).run_count;
    }
    return result;
}

std::vector<WalkCase> walk_cases() {
    std::vector<WalkCase> cases = {
        {"destination alone", {}, {}, {"out"}},
        {"chain, with an unconnected node",
         {"a", "b", "c"},
         {{"a", "b"}, {"b", "out"}},
         {"a", "b", "out"}},
        {"two sources: oldest edge's subtree first",
         {"a", "b", "d", "x"},
         {{"x", "a"}, {"a", "d"}, {"b", "d"}, {"d", "out"}},
         {"x", "a", "b", "d", "out"},
         1},
        {"two sources added the other way",
         {"a", "b", "d"},
         {{"b", "d"}, {"a", "d"}, {"d", "out"}},
         {"b", "a", "d", "out"},
         1},
        {"diamond",
         {"a", "b", "c", "d"},
         {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}, {"d", "out"}},
         {"a", "b", "c", "d", "out"},
         1},
        {"repeated edge", {"a"}, {{"a", "out"}, {"a", "out"}}, {"a", "out"}},
        {"self-edge", {"a"}, {{"a", "a"}, {"a", "out"}}, {"a", "out"}},
        {"cycle", {"b", "c"}, {{"c", "out"}, {"b", "c"}, {"c", "b"}}, {"b", "c", "out"}},
        {"cycle beside nodes that group",
         {"b", "c", "p", "q", "r"},
         {{"p", "out"}, {"c", "out"}, {"b", "c"}, {"c", "b"}, {"q", "out"}, {"r", "q"}},
         {"p", "b", "c", "r", "q", "out"},
         2},
        {"node downstream of the destination",
         {"a", "z", "y"},
         {{"a", "out"}, {"out", "z"}, {"y", "z"}},
         {"a", "out"}},
        {"chains of unequal length into one mixer",
         {"a1", "a2", "a3", "b1", "b2", "c1", "m"},
         {{"a1", "a2"},
          {"a2", "a3"},
          {"a3", "m"},
          {"b1", "b2"},
          {"b2", "m"},
          {"c1", "m"},
          {"m", "out"}},
         {"a1", "a2", "a3", "b1", "b2", "c1", "m", "out"},
         2},
        {"a group waits for a source that comes later in the walk",
         {"q", "u1", "p", "u2"},
         {{"q", "u1"}, {"u1", "out"}, {"p", "u2"}, {"u2", "out"}},
         {"q", "u1", "p", "u2", "out"},
         1,
         {"q", "p"}},
    };
    // Voices: three stages each, the last read through a cycle by the first.
    WalkCase voices{"voices of three stages, each closing a cycle", {}, {}, {}, 3};
    for (int v = 0; v < 5; ++v) {
        const std::string n = std::to_string(v);
        for (const char* stage : {"s", "f", "g"}) voices.nodes.push_back(stage + n);
        voices.edges.insert(
            voices.edges.end(),
            {{"s" + n, "f" + n}, {"f" + n, "g" + n}, {"g" + n, "out"}, {"g" + n, "s" + n}});
        voices.walk.insert(voices.walk.end(), {"s" + n, "f" + n, "g" + n});
    }
    voices.walk.push_back("out");
    cases.push_back(voices);
    // Voices of three stages into a mixer: each stage's group is chained to
    // the one before, and runs a batch of the probe's kernel (eight members)
    // at a time through all three: three stretches of each stage a block.
    // A node that reads the first stage in the other order comes first in
    // the walk, so the chain's second stage must be ordered by the members it
    // follows, not by its own places in the walk.
    for (const bool reversed : {false, true}) {
        WalkCase chained{reversed ? "chained stages, the first read in reverse first"
                                  : "chained stages of twenty voices",
                         {},
                         {},
                         {},
                         9};
        if (reversed) {
            chained.nodes.push_back("x");
            chained.alone.push_back("x");
            for (int v = 19; v >= 0; --v) chained.edges.push_back({"s" + std::to_string(v), "x"});
            chained.edges.push_back({"x", "out"});
            for (int v = 19; v >= 0; --v) chained.walk.push_back("s" + std::to_string(v));
            chained.walk.push_back("x");
        }
        for (int v = 0; v < 20; ++v) {
            const std::string n = std::to_string(v);
            for (const char* stage : {"s", "f", "g"}) chained.nodes.push_back(stage + n);
            chained.edges.insert(chained.edges.end(),
                                 {{"s" + n, "f" + n}, {"f" + n, "g" + n}, {"g" + n, "out"}});
            if (!reversed) chained.walk.push_back("s" + n);
            chained.walk.insert(chained.walk.end(), {"f" + n, "g" + n});
        }
        chained.walk.push_back("out");
        cases.push_back(chained);
    }
    return cases;
}

TEST(RunGraph, EveryReachableNodeRunsOnceAndReadsWhatTheWalkGivesIt) {
    for (const WalkCase& c : walk_cases()) {
        SCOPED_TRACE(c.name);
        const WalkRun walk = render_walk_case(c, false);
        std::vector<std::string> thrice;
        for (int block = 0; block < 3; ++block)
            thrice.insert(thrice.end(), c.walk.begin(), c.walk.end());
        EXPECT_EQ(walk.log.runs, thrice);
        EXPECT_TRUE(walk.log.groups.empty());

        const WalkRun grouped = render_walk_case(c, true);
        EXPECT_EQ(grouped.log.groups.size(), 3 * c.groups);
        std::map<std::string, int> expected_runs;
        for (const auto& [name, count] : walk.runs) expected_runs[name] = 0;
        for (const std::string& name : c.walk) expected_runs[name] = 3;
        EXPECT_EQ(grouped.runs, expected_runs);  // unreachable nodes never ran
        EXPECT_EQ(grouped.log.runs.size(), thrice.size());
        EXPECT_EQ(grouped.seen, walk.seen);
    }
}

TEST(RunGraph, HandsEachNodeOneEntryPerDistinctSource) {
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    RunLog log;
    context.slot(context.destination)->node = std::make_unique<probe>("out", &log);
    const auto a = add_probe(context, "a", log);
    const auto b = add_probe(context, "b", log);
    context.graph.add_edge(a, context.destination);
    context.graph.add_edge(b, context.destination);
    context.graph.add_edge(a, context.destination);
    context.graph.add_edge(context.destination, context.destination);
    run_graph(context, context.destination);
    const probe& out = probe_at(context, context.destination);
    ASSERT_EQ(out.seen.size(), 2u);
    EXPECT_EQ(out.seen_from(a), 1.0f);  // a's output of this block
    EXPECT_EQ(out.seen_from(b), 1.0f);
    EXPECT_EQ(out.seen_from(context.destination), -1.0f);
}

TEST(RunGraph, ANodeOnACycleReadsItsSourcesPreviousBlock) {
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    RunLog log;
    const auto b = add_probe(context, "b", log);
    const auto c = add_probe(context, "c", log);
    context.graph.add_edge(c, context.destination);
    context.graph.add_edge(b, c);
    context.graph.add_edge(c, b);
    for (int block = 1; block <= 3; ++block) {
        run_graph(context, context.destination);
        EXPECT_EQ(probe_at(context, b).seen_from(c), static_cast<float>(block - 1));
        EXPECT_EQ(probe_at(context, c).seen_from(b), static_cast<float>(block));
    }
}

TEST(RunGraph, FrozenNodesKeepTheirStateAndStartCanBeAnyNode) {
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    RunLog log;
    const auto a = add_probe(context, "a", log);
    const auto b = add_probe(context, "b", log);
    context.chain_nodes({a, b});
    run_graph(context, b);
    run_graph(context, b);
    EXPECT_EQ(log.runs, (std::vector<std::string>{"a", "b", "a", "b"}));
    EXPECT_EQ(context.slot(context.destination)->outputs[0], filled(0.0f));
    // A start that names no node renders nothing.
    log.runs.clear();
    run_graph(context, 99);
    EXPECT_TRUE(log.runs.empty());
}

TEST(RunGraph, GrowsWithTheGraphAndSurvivesRemovals) {
    SynthContext context = SynthContext::create({44100, 2, 2, 2});  // capacities exceeded
    RunLog log;
    context.slot(context.destination)->node = std::make_unique<probe>("out", &log);
    std::vector<std::uint32_t> chain;
    for (int i = 0; i < 200; ++i) chain.push_back(add_probe(context, std::to_string(i), log));
    chain.push_back(context.destination);
    context.chain_nodes(chain);
    run_graph(context, context.destination);
    EXPECT_EQ(log.runs.size(), 201u);
    EXPECT_EQ(log.runs.front(), "0");
    // Cut the chain in the middle: only the part after the cut still runs.
    context.graph.remove_node(chain[100]);
    log.runs.clear();
    run_graph(context, context.destination);
    EXPECT_EQ(log.runs.size(), 100u);
    EXPECT_EQ(log.runs.front(), "101");
}

}  // namespace
