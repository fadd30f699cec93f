// The graph processor keeps its running order and every node's inputs from
// block to block. Each case here changes the graph between two blocks in one
// of the ways the engine, the compound constructors or a reset of a node do,
// and checks that the next block runs exactly the nodes of the changed graph,
// in its order, each with its sources as they are now.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fixtures.hpp"
#include "synthesis/run_graph.hpp"

namespace {

using namespace core_test;
using synthesis::NodeSlot;
using synthesis::SynthContext;
using synthesis::SynthContextConfig;

// A graph of probes named by letters; "out" is the destination.
struct Scene {
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    RunLog log;
    std::map<std::string, std::uint32_t> index{{"out", context.destination}};

    Scene() { context.slot(context.destination)->node = std::make_unique<probe>("out", &log); }

    std::uint32_t add(const std::string& name, std::size_t channels = 1) {
        return index[name] = add_probe(context, name, log, channels);
    }
    void edge(const std::string& from, const std::string& to) {
        ASSERT_TRUE(context.graph.add_edge(index.at(from), index.at(to)).has_value());
    }
    // What the engine does at every update: every edge and input list cleared,
    // then the edges made again in the given order.
    void rebuild(const std::vector<std::pair<std::string, std::string>>& edges) {
        context.graph.clear_edges();
        for (const auto& [name, at] : index) context.send(at, NodeMessage::InputClear{});
        for (const auto& [from, to] : edges) edge(from, to);
    }
    std::string name_of(std::uint64_t at) const {
        for (const auto& [name, i] : index) {
            if (i == at) return name;
        }
        return "?";
    }
};

// A source as a reader saw it: name, first sample (the source's run count when
// it wrote it), channel count.
using Seen = std::tuple<std::string, float, std::size_t>;

std::vector<Seen> seen_by(Scene& scene, const std::string& reader) {
    const probe& node = probe_at(scene.context, scene.index.at(reader));
    std::vector<Seen> seen;
    for (std::size_t i = 0; i < node.seen.size(); ++i) {
        seen.emplace_back(scene.name_of(node.seen[i].first), node.seen[i].second,
                          node.seen_channels[i]);
    }
    return seen;
}

using Edges = std::vector<std::pair<std::string, std::string>>;

TEST(RunGraphAcrossChanges, TheBlockAfterAChangeRendersTheChangedGraph) {
    struct Case {
        std::string name;
        std::vector<std::string> nodes;  // besides "out"
        Edges edges;
        std::function<void(Scene&)> change;  // after two blocks
        std::vector<std::string> runs;       // in the third block
        std::string reader;
        std::vector<Seen> seen;  // by the reader in the third block, in the order handed over
        std::string start = "out";
    };
    const std::vector<Case> cases = {
        {"edge added",
         {"a", "b"},
         {{"a", "out"}},
         [](Scene& s) { s.edge("b", "out"); },
         {"a", "b", "out"},
         "out",
         {{"b", 1.0f, 1}, {"a", 3.0f, 1}}},
        {"repeated edge moves its source to the front",
         {"a", "b"},
         {{"a", "out"}, {"b", "out"}},
         [](Scene& s) { s.edge("a", "out"); },
         {"a", "b", "out"},
         "out",
         {{"a", 3.0f, 1}, {"b", 3.0f, 1}}},
        {"self-edge added",
         {"a"},
         {{"a", "out"}},
         [](Scene& s) { s.edge("a", "a"); },
         {"a", "out"},
         "a",
         {}},
        {"edges rebuilt in the other order",
         {"a", "b", "m"},
         {{"a", "m"}, {"b", "m"}, {"m", "out"}},
         [](Scene& s) {
             s.rebuild({{"b", "m"}, {"a", "m"}, {"m", "out"}});
         },
         {"b", "a", "m", "out"},
         "m",
         {{"a", 3.0f, 1}, {"b", 3.0f, 1}}},
        {"edges rebuilt without one",
         {"a", "b", "c"},
         {{"a", "b"}, {"b", "out"}, {"c", "out"}},
         [](Scene& s) {
             s.rebuild({{"a", "b"}, {"b", "out"}});
         },
         {"a", "b", "out"},
         "out",
         {{"b", 3.0f, 1}}},
        {"node removed",
         {"a", "b"},
         {{"a", "b"}, {"b", "out"}},
         [](Scene& s) { s.context.graph.remove_node(s.index.at("b")); },
         {"out"},
         "out",
         {}},
        {"removed node's index taken by a node with two channels",
         {"a"},
         {{"a", "out"}},
         [](Scene& s) {
             const std::uint32_t old = s.index.at("a");
             s.context.graph.remove_node(old);
             s.index.erase("a");
             EXPECT_EQ(s.add("z", 2), old);
             s.edge("z", "out");
         },
         {"z", "out"},
         "out",
         {{"z", 1.0f, 2}}},
        {"cycle closed: its first node reads the previous block",
         {"b", "c"},
         {{"b", "c"}, {"c", "out"}},
         [](Scene& s) { s.edge("c", "b"); },
         {"b", "c", "out"},
         "b",
         {{"c", 2.0f, 1}}},
        {"cycle opened",
         {"b", "c"},
         {{"c", "out"}, {"b", "c"}, {"c", "b"}},
         [](Scene& s) {
             s.rebuild({{"c", "out"}, {"b", "c"}});
         },
         {"b", "c", "out"},
         "b",
         {}},
        {"start moved",
         {"a", "b"},
         {{"a", "b"}, {"b", "out"}},
         [](Scene&) {},
         {"a", "b"},
         "b",
         {{"a", 3.0f, 1}},
         "b"},
        {"node object swapped in place",
         {"a"},
         {{"a", "out"}},
         [](Scene& s) {
             s.context.slot(s.index.at("a"))->node = std::make_unique<probe>("a2", &s.log);
         },
         {"a2", "out"},
         "out",
         {{"a", 1.0f, 1}}},
        {"whole slot replaced, then marked",
         {"a"},
         {{"a", "out"}},
         [](Scene& s) {
             *s.context.slot(s.index.at("a")) =
                 NodeSlot::create(std::make_unique<probe>("a3", &s.log), 2);
             s.context.graph.mark_changed();
         },
         {"a3", "out"},
         "out",
         {{"a", 1.0f, 2}}},
        {"graph grown past its reserved storage",
         {"a"},
         {{"a", "out"}},
         [](Scene& s) {
             for (int i = 0; i < 3000; ++i) s.add("n" + std::to_string(i));
             s.edge("n2999", "out");
         },
         {"a", "n2999", "out"},
         "out",
         {{"n2999", 1.0f, 1}, {"a", 3.0f, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        for (const std::string& name : c.nodes) scene.add(name);
        for (const auto& [from, to] : c.edges) scene.edge(from, to);
        run_graph(scene.context, scene.context.destination);
        run_graph(scene.context, scene.context.destination);
        c.change(scene);
        scene.log.runs.clear();
        run_graph(scene.context, scene.index.at(c.start));
        EXPECT_EQ(scene.log.runs, c.runs);
        EXPECT_EQ(seen_by(scene, c.reader), c.seen);
    }
}

// The engine applies a score by removing nodes, adding new ones (which take
// the freed indices) and rebuilding every edge. Here a mixer's sources are
// replaced over several updates while other blocks run between them; each
// block's mix is the sum of exactly the sources wired at that moment.
TEST(RunGraphAcrossChanges, AMixFollowsItsSourcesThroughUpdates) {
    Scene scene;
    std::vector<std::string> wired;
    int added = 0;
    auto wire = [&] {
        Edges edges;
        for (const std::string& name : wired) edges.emplace_back(name, "out");
        scene.rebuild(edges);
    };
    for (int update = 0; update < 12; ++update) {
        // Drop the oldest source once there are three; add one each update.
        if (wired.size() == 3) {
            scene.context.graph.remove_node(scene.index.at(wired.front()));
            scene.index.erase(wired.front());
            wired.erase(wired.begin());
        }
        const std::string name = "s" + std::to_string(added++);
        scene.add(name, 1 + static_cast<std::size_t>(update % 2));
        wired.push_back(name);
        wire();
        for (int block = 0; block < 3; ++block) {
            scene.log.runs.clear();
            run_graph(scene.context, scene.context.destination);
            std::vector<std::string> runs = wired;
            runs.push_back("out");
            ASSERT_EQ(scene.log.runs, runs) << "update " << update << ", block " << block;
            std::vector<std::string> sources;
            for (const Seen& seen : seen_by(scene, "out")) sources.push_back(std::get<0>(seen));
            const std::vector<std::string> newest_first(wired.rbegin(), wired.rend());
            ASSERT_EQ(sources, newest_first) << "update " << update << ", block " << block;
            // Each source has run once per block since it was added.
            for (const Seen& seen : seen_by(scene, "out")) {
                ASSERT_EQ(
                    std::get<1>(seen),
                    static_cast<float>(
                        probe_at(scene.context, scene.index.at(std::get<0>(seen))).run_count));
            }
        }
    }
}

}  // namespace
