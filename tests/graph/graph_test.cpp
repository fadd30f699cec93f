/*
 * Checks graph::Graph<int> by its visible behaviour: which index each added node gets, the
 * newest-first order of edge walks, the edges dropped along with a node, and when version() moves.
 * A randomised test replays thousands of changes against a plain model and compares every live
 * node after each step. sources_into and targets_of flatten a walk into a vector, so order and
 * repeats can be compared directly. A closing test covers graph::BitSet sizing and reads past its
 * size.
 */
#include "graph/graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graph/bit_set.hpp"

namespace {

using graph::EdgeIndex;
using graph::Graph;
using graph::NodeIndex;

// Collects the source of each incoming edge in walk order and keeps repeats. For a node that is
// not present the walk is empty, as AbsentIndicesAreRefused checks.
std::vector<NodeIndex> sources_into(const Graph<int>& g, NodeIndex n) {
    std::vector<NodeIndex> out;
    for (const graph::EdgeRef e : g.incoming(n)) out.push_back(e.source);
    return out;
}

std::vector<NodeIndex> targets_of(const Graph<int>& g, NodeIndex n) {
    std::vector<NodeIndex> out;
    for (const graph::EdgeRef e : g.outgoing(n)) out.push_back(e.target);
    return out;
}

// Freed indices form a stack. For "two removed", 1 then 3 are freed, so the next additions get 3,
// then 1, then the fresh 5. The bound is one past the highest live index, so freeing 3 and 4 drops
// it to 3, while freeing 1 and 3 leaves it at 5.
TEST(Graph, FreedIndicesAreReusedMostRecentlyFreedFirst) {
    struct Case {
        std::string name;
        std::vector<NodeIndex> removed;     // in removal order, from nodes 0..4
        std::vector<NodeIndex> next_added;  // indices of the following additions
        NodeIndex bound_after_removal;
    };
    const std::vector<Case> cases = {
        {"one removed", {2}, {2, 5}, 5},
        {"two removed", {1, 3}, {3, 1, 5}, 5},
        {"highest removed", {4}, {4, 5}, 4},
        {"top two removed", {3, 4}, {4, 3, 5}, 3},
        {"all removed", {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph<int> g;
        // Payloads are i * 10 so each removal can check it got back the right payload.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(g.add_node(i * 10), static_cast<NodeIndex>(i));
        for (NodeIndex r : c.removed) {
            std::optional<int> payload = g.remove_node(r);
            ASSERT_TRUE(payload.has_value());
            EXPECT_EQ(*payload, static_cast<int>(r) * 10);
            EXPECT_EQ(g.node(r), nullptr);
        }
        EXPECT_EQ(g.node_bound(), c.bound_after_removal);
        for (std::size_t i = 0; i < c.next_added.size(); ++i) {
            EXPECT_EQ(g.add_node(100 + static_cast<int>(i)), c.next_added[i]);
        }
        // Each case reuses every freed index and then adds exactly one fresh index, 5, so the
        // bound always ends at 6.
        EXPECT_EQ(g.node_bound(), 5u + 1u);
    }
}

// Touching the reserved storage changes nothing a user of the graph sees: two
// graphs built alike, one touched midway, stay alike.
TEST(Graph, TouchingTheReservedStorageChangesNothing) {
    Graph<int> touched(64, 64);
    Graph<int> plain(64, 64);
    auto build = [](Graph<int>& g) {
        for (int i = 0; i < 6; ++i) g.add_node(i);
        g.add_edge(0, 1);
        g.add_edge(2, 1);
        g.add_edge(1, 3);
        g.remove_node(4);
        g.remove_node(2);
    };
    build(touched);
    build(plain);
    touched.touch_reserved();
    for (Graph<int>* g : {&touched, &plain}) {
        // Node 4 was freed before node 2, so 2 comes back first, then 4, and only then the fresh
        // index 6.
        EXPECT_EQ(g->add_node(20), 2u);
        EXPECT_EQ(g->add_node(40), 4u);
        EXPECT_EQ(g->add_node(60), 6u);
        g->add_edge(6, 1);
    }
    EXPECT_EQ(touched.node_bound(), plain.node_bound());
    EXPECT_EQ(touched.edge_count(), plain.edge_count());
    // Every index below the bound of 7 is live again, so dereferencing node(n) is valid for each
    // one.
    for (NodeIndex n = 0; n < plain.node_bound(); ++n) {
        EXPECT_EQ(*touched.node(n), *plain.node(n));
        EXPECT_EQ(sources_into(touched, n), sources_into(plain, n));
        EXPECT_EQ(targets_of(touched, n), targets_of(plain, n));
    }
}

TEST(Graph, AbsentIndicesAreRefused) {
    Graph<int> g;
    // a is 0 and b is 1. b is removed at once, so both removing it again and adding any edge that
    // touches it must fail.
    const NodeIndex a = g.add_node(1);
    const NodeIndex b = g.add_node(2);
    g.remove_node(b);
    EXPECT_FALSE(g.remove_node(b).has_value());
    EXPECT_FALSE(g.remove_node(77).has_value());
    EXPECT_FALSE(g.add_edge(a, b).has_value());
    EXPECT_FALSE(g.add_edge(b, a).has_value());
    EXPECT_FALSE(g.add_edge(a, 77).has_value());
    EXPECT_EQ(g.edge_count(), 0u);
    EXPECT_TRUE(g.incoming(b).empty());
    // Walking a freed index or one never used yields nothing, instead of failing.
    EXPECT_TRUE(g.incoming(77).empty());
}

TEST(Graph, EdgesAreWalkedMostRecentFirst) {
    Graph<int> g;
    for (int i = 0; i < 4; ++i) g.add_node(i);
    const EdgeIndex e0 = *g.add_edge(1, 0);
    const EdgeIndex e1 = *g.add_edge(2, 0);
    const EdgeIndex e2 = *g.add_edge(1, 0);  // a repeated edge is a new edge
    const EdgeIndex e3 = *g.add_edge(1, 3);
    const EdgeIndex e4 = *g.add_edge(0, 0);  // self-edge
    // Incoming edges of node 0, newest first, are e4 (from 0), e2 (from 1), e1 (from 2) and e0
    // (from 1). The self-edge shows up in both walks of node 0.
    EXPECT_EQ(sources_into(g, 0), (std::vector<NodeIndex>{0, 1, 2, 1}));
    // Outgoing edges of node 1, newest first, are e3 to 3, then e2 and e0, both to 0.
    EXPECT_EQ(targets_of(g, 1), (std::vector<NodeIndex>{3, 0, 0}));
    std::vector<EdgeIndex> into0;
    for (const graph::EdgeRef e : g.incoming(0)) into0.push_back(e.index);
    EXPECT_EQ(into0, (std::vector<EdgeIndex>{e4, e2, e1, e0}));
    EXPECT_EQ(g.edge(e3)->source, 1u);
    EXPECT_EQ(g.edge(e3)->target, 3u);
    EXPECT_EQ(g.edge_count(), 5u);
}

TEST(Graph, RemovingANodeRemovesEveryEdgeTouchingIt) {
    Graph<int> g;
    for (int i = 0; i < 4; ++i) g.add_node(i);
    g.add_edge(0, 1);
    const EdgeIndex mid = *g.add_edge(2, 1);
    g.add_edge(3, 1);
    g.add_edge(1, 2);
    g.add_edge(2, 2);
    g.add_edge(0, 3);
    // Node 2 has three edges (2 -> 1, 1 -> 2 and the self-edge 2 -> 2), so three of the six edges
    // remain.
    g.remove_node(2);
    EXPECT_EQ(sources_into(g, 1), (std::vector<NodeIndex>{3, 0}));
    EXPECT_EQ(targets_of(g, 1), (std::vector<NodeIndex>{}));
    // Node 0's edges, newest first, are 0 -> 3 and then 0 -> 1.
    EXPECT_EQ(targets_of(g, 0), (std::vector<NodeIndex>{3, 1}));
    EXPECT_FALSE(g.edge(mid).has_value());
    EXPECT_EQ(g.edge_count(), 3u);
    // The freed index comes back without its old edges.
    EXPECT_EQ(g.add_node(9), 2u);
    EXPECT_TRUE(g.incoming(2).empty());
    EXPECT_TRUE(g.outgoing(2).empty());
}

TEST(Graph, ClearEdgesKeepsNodes) {
    Graph<int> g(4, 4);
    for (int i = 0; i < 3; ++i) g.add_node(i);
    g.add_edge(0, 1);
    g.add_edge(1, 2);
    // Only edges go; node count and payloads stay, and new edges can be added afterwards.
    g.clear_edges();
    EXPECT_EQ(g.edge_count(), 0u);
    EXPECT_EQ(g.node_count(), 3u);
    for (NodeIndex n = 0; n < 3; ++n) {
        EXPECT_TRUE(g.incoming(n).empty());
        EXPECT_TRUE(g.outgoing(n).empty());
        EXPECT_EQ(*g.node(n), static_cast<int>(n));
    }
    g.add_edge(2, 0);
    EXPECT_EQ(sources_into(g, 0), (std::vector<NodeIndex>{2}));
}

// Whoever caches a walk of the graph relies on the version: it must change
// with every call that changes the graph's shape and with nothing else.
TEST(Graph, VersionChangesWithEveryChangeOfShapeAndNothingElse) {
    struct Step {
        std::string name;
        std::function<void(Graph<int>&)> call;
        bool changes;
    };
    // Nodes 0, 1 and 2 with the edge 0 -> 1 before every step.
    const std::vector<Step> steps = {
        {"add a node", [](Graph<int>& g) { g.add_node(7); }, true},
        {"remove a node", [](Graph<int>& g) { g.remove_node(2); }, true},
        {"add an edge", [](Graph<int>& g) { g.add_edge(1, 2); }, true},
        {"add a repeated edge", [](Graph<int>& g) { g.add_edge(0, 1); }, true},
        {"add a self-edge", [](Graph<int>& g) { g.add_edge(2, 2); }, true},
        {"clear the edges", [](Graph<int>& g) { g.clear_edges(); }, true},
        {"clear no edges",
         [](Graph<int>& g) {
             // The second clear finds no edges at all and is still expected to change the version.
             g.clear_edges();
             const std::uint64_t cleared = g.version();
             g.clear_edges();
             EXPECT_NE(g.version(), cleared);
         },
         true},
        {"reuse a freed index",
         [](Graph<int>& g) {
             // Node 0 is freed and then taken again by the next addition, and each of the two
             // calls has to move the version.
             g.remove_node(0);
             const std::uint64_t removed = g.version();
             EXPECT_EQ(g.add_node(9), 0u);
             EXPECT_NE(g.version(), removed);
         },
         true},
        {"mark a change", [](Graph<int>& g) { g.mark_changed(); }, true},
        {"refused edge", [](Graph<int>& g) { g.add_edge(0, 77); }, false},
        {"remove a free index", [](Graph<int>& g) { g.remove_node(77); }, false},
        {"write a payload", [](Graph<int>& g) { *g.node(1) = 5; }, false},
        {"reserve", [](Graph<int>& g) { g.reserve(4096, 4096); }, false},
        {"lookups and walks",
         [](Graph<int>& g) {
             EXPECT_TRUE(g.contains(0));
             EXPECT_EQ(sources_into(g, 1), (std::vector<NodeIndex>{0}));
             EXPECT_EQ(targets_of(g, 0), (std::vector<NodeIndex>{1}));
             // The setup's single edge 0 -> 1 is expected to get edge index 0.
             EXPECT_TRUE(g.edge(0).has_value());
         },
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Graph<int> g;
        for (int i = 0; i < 3; ++i) g.add_node(i);
        g.add_edge(0, 1);
        const std::uint64_t before = g.version();
        step.call(g);
        // Only whether the version moved is checked, not by how much.
        EXPECT_EQ(g.version() != before, step.changes);
    }
}

// Random additions and removals of nodes and edges, checked after every step
// against a model that keeps each node's edge lists as plain vectors.
TEST(Graph, MatchesASimpleModelUnderRandomChanges) {
    struct ModelEdge {
        EdgeIndex index;
        NodeIndex source;
        NodeIndex target;
    };
    // A fixed seed makes every run take the same steps, so a failure repeats.
    std::mt19937 random(12345);
    Graph<int> g;
    std::map<NodeIndex, int> nodes;
    std::vector<NodeIndex> freed;
    // Kept oldest first; check walks it in reverse to match the graph's newest-first walks.
    std::vector<ModelEdge> edges;  // oldest first
    int next_payload = 0;

    auto check = [&] {
        ASSERT_EQ(g.node_count(), nodes.size());
        ASSERT_EQ(g.edge_count(), edges.size());
        // With no live nodes the expected bound is 0; otherwise it is one past the highest live
        // key.
        const NodeIndex bound = nodes.empty() ? 0 : nodes.rbegin()->first + 1;
        ASSERT_EQ(g.node_bound(), bound);
        // Also probes two indices past the bound, which must not be present.
        for (NodeIndex n = 0; n < bound + 2; ++n) {
            const auto found = nodes.find(n);
            ASSERT_EQ(g.contains(n), found != nodes.end());
            if (found == nodes.end()) continue;
            ASSERT_EQ(*g.node(n), found->second);
            std::vector<EdgeIndex> want_in, want_out, got_in, got_out;
            for (auto e = edges.rbegin(); e != edges.rend(); ++e) {
                if (e->target == n) want_in.push_back(e->index);
                if (e->source == n) want_out.push_back(e->index);
            }
            for (const graph::EdgeRef e : g.incoming(n)) got_in.push_back(e.index);
            for (const graph::EdgeRef e : g.outgoing(n)) got_out.push_back(e.index);
            ASSERT_EQ(got_in, want_in);
            ASSERT_EQ(got_out, want_out);
        }
    };

    for (int step = 0; step < 3000; ++step) {
        const int action = static_cast<int>(random() % 10);
        // Of the ten values of action, 0 to 2 add a node, 3 to 7 add an edge, 8 removes a node,
        // and 9 clears edges only when step is a multiple of 7. An empty graph always adds a node,
        // so the later picks never take a modulus by zero.
        if (action < 3 || nodes.empty()) {
            const NodeIndex want =
                freed.empty() ? static_cast<NodeIndex>(nodes.size()) : freed.back();
            if (!freed.empty()) freed.pop_back();
            const NodeIndex got = g.add_node(next_payload);
            ASSERT_EQ(got, want);
            nodes[got] = next_payload++;
        } else if (action < 8) {
            auto a = nodes.begin();
            std::advance(a, random() % nodes.size());
            auto b = nodes.begin();
            std::advance(b, random() % nodes.size());
            // Both ends are drawn on their own, so self-edges and repeated edges occur.
            const EdgeIndex e = *g.add_edge(a->first, b->first);
            edges.push_back({e, a->first, b->first});
        } else if (action < 9) {
            auto victim = nodes.begin();
            std::advance(victim, random() % nodes.size());
            const NodeIndex n = victim->first;
            ASSERT_EQ(*g.remove_node(n), victim->second);
            nodes.erase(victim);
            freed.push_back(n);
            // The model drops every edge with n at either end, as the graph does when it removes
            // n.
            std::erase_if(edges,
                          [n](const ModelEdge& e) { return e.source == n || e.target == n; });
        } else if (step % 7 == 0) {
            g.clear_edges();
            edges.clear();
        }
        check();
        // An ASSERT inside check only leaves the lambda, so the loop stops here once a fatal
        // failure has been recorded.
        if (HasFatalFailure()) return;
    }
}

TEST(BitSet, ResetZeroesAndResizesTestReadsBeyondAsZero) {
    graph::BitSet bits;
    // reset sets the size and zeroes every bit.
    bits.reset(70);
    EXPECT_EQ(bits.size(), 70u);
    bits.set(0);
    // Bits 63 and 64 sit on either side of index 64 and are checked together with bit 0.
    bits.set(63);
    bits.set(64);
    EXPECT_TRUE(bits.test(0) && bits.test(63) && bits.test(64));
    // test returns false for an index past the size, such as 1000, instead of failing.
    EXPECT_FALSE(bits.test(1) || bits.test(65) || bits.test(1000));
    bits.set(200);  // grows
    EXPECT_TRUE(bits.test(200));
    // Shrinking to 130 zeroes everything, including bit 200 beyond the new size, and reads up to
    // 300 stay false.
    bits.reset(130);
    for (std::size_t i = 0; i < 300; ++i) EXPECT_FALSE(bits.test(i)) << i;
}

}  // namespace
