#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace graph {

using NodeIndex = std::uint32_t;
using EdgeIndex = std::uint32_t;

// One edge as a walk sees it: its index and its two ends. Edges run from the
// source (whose output is read) to the target (which reads it).
struct EdgeRef {
    EdgeIndex index;
    NodeIndex source;
    NodeIndex target;
};

// A directed graph with stable node indices and a payload per node; edges carry
// nothing but their ends.
//
// - A node index names the same node until that node is removed; freed indices
//   are handed out again, the most recently freed first.
// - A new edge goes to the front of its target's incoming list and of its
//   source's outgoing list, so walks see the most recently added edge first.
// - Edge lists are doubly linked so that removing a node unlinks its edges in
//   time proportional to their number.
// - version() changes with every call that adds or removes a node or an edge
//   (and with mark_changed()), so a walker can prepare its order once and
//   reuse it for as long as the version stays the same.
template <class Payload>
class Graph {
private:
    struct NodeEntry {
        std::optional<Payload> payload;
        EdgeIndex first_in;
        EdgeIndex first_out;
    };
    struct EdgeEntry {
        NodeIndex source;
        NodeIndex target;
        EdgeIndex next_in;
        EdgeIndex prev_in;
        EdgeIndex next_out;
        EdgeIndex prev_out;
        bool live;
    };

public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    Graph() = default;
    Graph(std::size_t node_capacity, std::size_t edge_capacity) {
        reserve(node_capacity, edge_capacity);
    }

    void reserve(std::size_t node_capacity, std::size_t edge_capacity) {
        nodes_.reserve(node_capacity);
        edges_.reserve(edge_capacity);
    }

    // Writes the reserved storage once, changing nothing else, so that the
    // graph grows into memory that is already faulted in (for a graph that
    // grows on a thread that must not wait for page faults).
    void touch_reserved() {
        const std::size_t nodes = nodes_.size();
        const std::size_t edges = edges_.size();
        nodes_.resize(nodes_.capacity());
        nodes_.resize(nodes);
        edges_.resize(edges_.capacity());
        edges_.resize(edges);
    }

    // Adds a node and returns its index (a freed index when there is one).
    NodeIndex add_node(Payload payload) {
        NodeIndex index;
        if (!free_nodes_.empty()) {
            index = free_nodes_.back();
            free_nodes_.pop_back();
            nodes_[index].payload.emplace(std::move(payload));
        } else {
            index = static_cast<NodeIndex>(nodes_.size());
            nodes_.push_back(NodeEntry{std::move(payload), kNone, kNone});
        }
        if (index >= bound_) bound_ = index + 1;
        ++node_count_;
        ++version_;
        return index;
    }

    // Removes a node with every edge that touches it and frees its index.
    // Returns the payload; nothing for an index that names no node.
    std::optional<Payload> remove_node(NodeIndex index) {
        if (!contains(index)) return std::nullopt;
        NodeEntry& entry = nodes_[index];
        while (entry.first_in != kNone) unlink_edge(entry.first_in);
        while (entry.first_out != kNone) unlink_edge(entry.first_out);
        std::optional<Payload> payload = std::move(entry.payload);
        entry.payload.reset();
        free_nodes_.push_back(index);
        --node_count_;
        ++version_;
        while (bound_ > 0 && !nodes_[bound_ - 1].payload) --bound_;
        return payload;
    }

    // Adds the edge source -> target. Refused (nothing) when either end names
    // no node. Self-edges and repeated edges are allowed.
    std::optional<EdgeIndex> add_edge(NodeIndex source, NodeIndex target) {
        if (!contains(source) || !contains(target)) return std::nullopt;
        EdgeIndex index;
        EdgeEntry edge{source, target, nodes_[target].first_in, kNone, nodes_[source].first_out,
                       kNone,  true};
        if (!free_edges_.empty()) {
            index = free_edges_.back();
            free_edges_.pop_back();
            edges_[index] = edge;
        } else {
            index = static_cast<EdgeIndex>(edges_.size());
            edges_.push_back(edge);
        }
        if (edge.next_in != kNone) edges_[edge.next_in].prev_in = index;
        if (edge.next_out != kNone) edges_[edge.next_out].prev_out = index;
        nodes_[target].first_in = index;
        nodes_[source].first_out = index;
        ++edge_count_;
        ++version_;
        return index;
    }

    // Removes every edge; nodes and their indices stay.
    void clear_edges() {
        edges_.clear();
        free_edges_.clear();
        for (NodeEntry& node : nodes_) {
            node.first_in = kNone;
            node.first_out = kNone;
        }
        edge_count_ = 0;
        ++version_;
    }

    // Changes with every added or removed node or edge and every clear_edges;
    // lookups, walks and refused calls leave it as it is.
    std::uint64_t version() const { return version_; }

    // Changes the version without changing the graph: for a change to a payload
    // that whoever prepared something from the graph must see (see the rule of
    // the payload's owner).
    void mark_changed() { ++version_; }

    bool contains(NodeIndex index) const {
        return index < nodes_.size() && nodes_[index].payload.has_value();
    }

    // The payload of a node; null for an index that names no node.
    Payload* node(NodeIndex index) { return contains(index) ? &*nodes_[index].payload : nullptr; }
    const Payload* node(NodeIndex index) const {
        return contains(index) ? &*nodes_[index].payload : nullptr;
    }

    // The ends of an edge; nothing for an index that names no edge.
    std::optional<EdgeRef> edge(EdgeIndex index) const {
        if (index >= edges_.size() || !edges_[index].live) return std::nullopt;
        return EdgeRef{index, edges_[index].source, edges_[index].target};
    }

    // One past the highest node index in use (0 for an empty graph).
    NodeIndex node_bound() const { return bound_; }
    std::size_t node_count() const { return node_count_; }
    std::size_t edge_count() const { return edge_count_; }

    // Forward range over one node's edge list, most recently added first.
    class EdgeRange {
    public:
        class iterator {
        public:
            using value_type = EdgeRef;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            EdgeRef operator*() const {
                const EdgeEntry& e = (*edges_)[at_];
                return EdgeRef{at_, e.source, e.target};
            }
            iterator& operator++() {
                const EdgeEntry& e = (*edges_)[at_];
                at_ = incoming_ ? e.next_in : e.next_out;
                return *this;
            }
            iterator operator++(int) {
                iterator old = *this;
                ++*this;
                return old;
            }
            bool operator==(const iterator& other) const { return at_ == other.at_; }

        private:
            friend class EdgeRange;
            iterator(const std::vector<EdgeEntry>* edges, EdgeIndex at, bool incoming)
                : edges_(edges), at_(at), incoming_(incoming) {}
            const std::vector<EdgeEntry>* edges_ = nullptr;
            EdgeIndex at_ = kNone;
            bool incoming_ = true;
        };

        iterator begin() const { return iterator(edges_, first_, incoming_); }
        iterator end() const { return iterator(edges_, kNone, incoming_); }
        bool empty() const { return first_ == kNone; }

    private:
        friend class Graph;
        EdgeRange(const std::vector<EdgeEntry>* edges, EdgeIndex first, bool incoming)
            : edges_(edges), first_(first), incoming_(incoming) {}
        const std::vector<EdgeEntry>* edges_;
        EdgeIndex first_;
        bool incoming_;
    };

    // The edges into a node, most recently added first (empty for a free index).
    EdgeRange incoming(NodeIndex index) const {
        return EdgeRange(&edges_, contains(index) ? nodes_[index].first_in : kNone, true);
    }
    // The edges out of a node, most recently added first.
    EdgeRange outgoing(NodeIndex index) const {
        return EdgeRange(&edges_, contains(index) ? nodes_[index].first_out : kNone, false);
    }

private:
    void unlink_edge(EdgeIndex index) {
        EdgeEntry& e = edges_[index];
        if (e.prev_in != kNone) {
            edges_[e.prev_in].next_in = e.next_in;
        } else {
            nodes_[e.target].first_in = e.next_in;
        }
        if (e.next_in != kNone) edges_[e.next_in].prev_in = e.prev_in;
        if (e.prev_out != kNone) {
            edges_[e.prev_out].next_out = e.next_out;
        } else {
            nodes_[e.source].first_out = e.next_out;
        }
        if (e.next_out != kNone) edges_[e.next_out].prev_out = e.prev_out;
        e.live = false;
        free_edges_.push_back(index);
        --edge_count_;
    }

    std::vector<NodeEntry> nodes_;
    std::vector<EdgeEntry> edges_;
    std::vector<NodeIndex> free_nodes_;
    std::vector<EdgeIndex> free_edges_;
    NodeIndex bound_ = 0;
    std::size_t node_count_ = 0;
    std::size_t edge_count_ = 0;
    std::uint64_t version_ = 0;
};

}  // namespace graph
