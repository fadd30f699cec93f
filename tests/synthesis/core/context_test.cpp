#include "synthesis/context.hpp"

#include <gtest/gtest.h>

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

// Each case builds a graph of probes and runs it twice from the destination.
TEST(RunGraph, RunsEverySourceBeforeItsReaderOncePerBlock) {
    struct Case {
        std::string name;
        std::vector<std::string> nodes;
        std::vector<std::pair<std::string, std::string>> edges;  // in the order added
        std::vector<std::string> runs;                           // one block
    };
    const std::vector<Case> cases = {
        {"destination alone", {}, {}, {"out"}},
        {"chain, with an unconnected node",
         {"a", "b", "c"},
         {{"a", "b"}, {"b", "out"}},
         {"a", "b", "out"}},
        {"two sources: oldest edge's subtree first",
         {"a", "b", "d", "x"},
         {{"x", "a"}, {"a", "d"}, {"b", "d"}, {"d", "out"}},
         {"x", "a", "b", "d", "out"}},
        {"two sources added the other way",
         {"a", "b", "d"},
         {{"b", "d"}, {"a", "d"}, {"d", "out"}},
         {"b", "a", "d", "out"}},
        {"diamond",
         {"a", "b", "c", "d"},
         {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}, {"d", "out"}},
         {"a", "b", "c", "d", "out"}},
        {"repeated edge", {"a"}, {{"a", "out"}, {"a", "out"}}, {"a", "out"}},
        {"self-edge", {"a"}, {{"a", "a"}, {"a", "out"}}, {"a", "out"}},
        {"cycle", {"b", "c"}, {{"c", "out"}, {"b", "c"}, {"c", "b"}}, {"b", "c", "out"}},
        {"node downstream of the destination",
         {"a", "z"},
         {{"a", "out"}, {"out", "z"}},
         {"a", "out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthContext context = SynthContext::create(SynthContextConfig::standard());
        RunLog log;
        std::map<std::string, std::uint32_t> index{{"out", context.destination}};
        // The destination is a sum; replace it by a probe to log its run too.
        context.slot(context.destination)->node = std::make_unique<probe>("out", &log);
        for (const std::string& name : c.nodes) index[name] = add_probe(context, name, log);
        for (const auto& [from, to] : c.edges) context.graph.add_edge(index[from], index[to]);
        std::vector<std::string> twice = c.runs;
        twice.insert(twice.end(), c.runs.begin(), c.runs.end());
        run_graph(context, context.destination);
        run_graph(context, context.destination);
        EXPECT_EQ(log.runs, twice);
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
