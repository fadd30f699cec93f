#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "graph/bit_set.hpp"
#include "synthesis/sample_block.hpp"

namespace synthesis {

// One source of a node: a read-only view of the source's output blocks (1 or 2
// channels, already rendered for this block unless the edge closes a cycle, in
// which case they hold the source's previous block) and the source's index.
//
// The graph processor prepares these entries once for a shape of the graph and
// hands the same ones over every block until the graph changes, so whatever an
// entry holds must stay true for as long as the graph does: the view stays
// valid because a slot's output vector keeps its storage (see SynthContext).
// A fact that changes from block to block belongs in the source's blocks, or
// in the plan's storage that the entry points to (the channel mark below).
struct NodeInput {
    std::span<const SampleBlock> blocks;
    std::uint64_t index;
    // Where the graph processor notes, after each of the source's blocks,
    // whether all its channels hold channel 0's samples bit for bit (non-zero)
    // or not (see RenderPlan::same_channels). Null where that is not known: a
    // source read through a cycle, a map built by hand.
    const std::uint8_t* same_channels = nullptr;
    // Every sample of every channel of the source lies in [-1, 1], whatever
    // its state and parameters: its kind's lane kernel says so
    // (bounded_outputs). Noted by
    // the graph processor with its plan; a reader may spare its own guard a
    // scan (a gain by a finite number of such a signal is finite).
    bool bounded = false;

    // Whether channel 0 stands for every channel this block, so that a node
    // may compute from it once and copy: the source has one channel, or all
    // hold the same samples.
    bool uniform() const {
        return blocks.size() <= 1 || (same_channels != nullptr && *same_channels != 0);
    }
};

// Whether every channel of `blocks` equals channel 0 bit for bit (false for
// fewer than two channels): -0 and 0 differ, a NaN equals its own copy.
bool channels_alike(std::span<const SampleBlock> blocks);

// The sources of the node being rendered: one entry per distinct source node
// with an edge into it (self-edges excluded), keyed by the source's index.
//
// Nodes read it in three ways:
//   - size()/empty(): the input count, which most nodes test first;
//   - find(index): the entry of one source, null when that source has no edge
//     into the node (see input_at in input_list.hpp for positional reading);
//   - begin()/end(): every entry, in an order nodes must not rely on.
//
// It holds its entries in one of two ways:
//   - built here with insert_or_assign (tests, benchmarks): a flat list plus a
//     bit per source index that tells whether the source is present, so adding
//     a source costs the same however many a mixer has; clear() keeps the
//     storage;
//   - shown: show() points it at entries kept elsewhere, already distinct,
//     without copying them. The graph processor shows each node the entries it
//     prepared for it, so handing a node its sources costs the same however
//     many it has.
class NodeInputs {
public:
    using const_iterator = const NodeInput*;

    std::size_t size() const { return entries().size(); }
    bool empty() const { return entries().empty(); }

    const NodeInput* find(std::uint64_t index) const {
        if (!showing_ && index < kMarkedIndices && !present_.test(index)) return nullptr;
        for (const NodeInput& entry : entries()) {
            if (entry.index == index) return &entry;
        }
        return nullptr;
    }

    // The entry of `index`, which must be present: an absent key is a broken
    // internal invariant and ends the program ("no entry found for key").
    // Prefer find() wherever the absence can be handled.
    const NodeInput& at(std::uint64_t index) const;

    // The first entry; the map must not be empty.
    const NodeInput& first() const { return entries().front(); }

    const_iterator begin() const { return entries().data(); }
    const_iterator end() const { return entries().data() + entries().size(); }

    // Shows `entries` (distinct indices, kept alive by the caller) in place of
    // what the map held, until the next show() or clear().
    void show(std::span<const NodeInput> entries) {
        shown_ = entries;
        showing_ = true;
    }

    // Building (tests, benchmarks).
    void clear() {
        for (const NodeInput& entry : entries_) present_.unset(entry.index);
        entries_.clear();
        shown_ = {};
        showing_ = false;
    }
    void reserve(std::size_t count) { entries_.reserve(count); }
    // Room for source indices below `bound` without growing.
    void reserve_indices(std::size_t bound) { present_.reserve(bound); }
    std::size_t capacity() const { return entries_.capacity(); }

    // Adds the entry, or replaces the entry with the same index. A map that
    // was showing entries kept elsewhere is emptied first.
    void insert_or_assign(const NodeInput& input) {
        if (showing_) clear();
        if (input.index < kMarkedIndices) {
            if (!present_.test(input.index)) {
                present_.set(input.index);
                entries_.push_back(input);
                return;
            }
        }
        for (NodeInput& entry : entries_) {
            if (entry.index == input.index) {
                entry = input;
                return;
            }
        }
        entries_.push_back(input);
    }

private:
    // Sources with a lower index are marked in present_; higher ones (never
    // made by a graph of this system) fall back to the plain search.
    static constexpr std::uint64_t kMarkedIndices = std::uint64_t{1} << 20;

    std::span<const NodeInput> entries() const {
        return showing_ ? shown_ : std::span<const NodeInput>(entries_);
    }

    std::vector<NodeInput> entries_;
    graph::BitSet present_;
    std::span<const NodeInput> shown_;
    bool showing_ = false;
};

}  // namespace synthesis
