// The block loops the filters' lane kernels share (see lane_kernel.hpp). A
// recursive filter is a serial chain through its previous outputs: one filter
// alone waits on each sample's arithmetic before the next can start. Side by
// side, one vector step advances a frame of kLanes filters at that same cost,
// and a batch holds two vectors of them, whose two chains the processor runs at
// once.
#pragma once

#include <cstddef>
#include <span>

#include "node/lanes.hpp"
#include "synthesis/lane_kernel.hpp"
#include "synthesis/sample_block.hpp"

namespace synthesis {

// Filters in one batch: two vectors of lanes.
inline constexpr std::size_t kFilterBatch = 2 * kLanes;

// A vector of lanes at any float's alignment, so that a lane's eight frames
// load and store as one vector wherever its block lies.
using UnalignedLaneFloats = float __attribute__((vector_size(4 * kLanes), aligned(4)));

// A block of one vector of lanes, frame by frame: frames[i] holds frame i of
// every lane.
struct LaneFrames {
    LaneFloats frames[kBlockFrames];

    // From the lanes' blocks, eight frames of each at a time, turned.
    [[gnu::always_inline]] void load(const float* const* in) {
        for (std::size_t start = 0; start < kBlockFrames; start += kLanes) {
            LaneFloats tile[kLanes];
            for (std::size_t l = 0; l < kLanes; ++l) {
                tile[l] = *reinterpret_cast<const UnalignedLaneFloats*>(in[l] + start);
            }
            transpose_lanes(tile);
            for (std::size_t f = 0; f < kLanes; ++f) frames[start + f] = tile[f];
        }
    }

    // Into the lanes' blocks.
    [[gnu::always_inline]] void store(float* const* out) const {
        for (std::size_t start = 0; start < kBlockFrames; start += kLanes) {
            LaneFloats tile[kLanes];
            for (std::size_t f = 0; f < kLanes; ++f) tile[f] = frames[start + f];
            transpose_lanes(tile);
            for (std::size_t l = 0; l < kLanes; ++l) {
                *reinterpret_cast<UnalignedLaneFloats*>(out[l] + start) = tile[l];
            }
        }
    }
};

// Filters a batch of `vectors` (1 or 2) vectors of lanes: each vector's
// frames are loaded and turned, then sections[v].step(x), which takes one
// frame of every lane of vector v and returns their outputs, runs over the
// frames (both vectors' chains in one loop), then the outputs are turned and
// stored. `in` and `out` hold a block for every lane of the vectors (see
// PaddedLanes): the loops have a fixed count, with no branch and no clearing.
template <class Section>
[[gnu::always_inline]] inline void filter_lanes_block(Section (&sections)[2], std::size_t vectors,
                                                      const float* const* in, float* const* out) {
    LaneFrames block[2];
    if (vectors == 1) {
        block[0].load(in);
        for (LaneFloats& frame : block[0].frames) frame = sections[0].step(frame);
        block[0].store(out);
        return;
    }
    block[0].load(in);
    block[1].load(in + kLanes);
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        block[0].frames[i] = sections[0].step(block[0].frames[i]);
        block[1].frames[i] = sections[1].step(block[1].frames[i]);
    }
    block[0].store(out);
    block[1].store(out + kLanes);
}

// The inputs and outputs of a batch of `count` lanes, in whole vectors: the
// lanes past `count` are given silence to filter and a block of their own to
// write, never read.
struct PaddedLanes {
    const float* in[kFilterBatch];
    float* out[kFilterBatch];
    std::size_t vectors;
    SampleBlock unused;

    PaddedLanes(std::size_t count, const float* const* inputs, float* const* outputs)
        : vectors(count > kLanes ? 2 : 1) {
        static const SampleBlock kSilence{};
        for (std::size_t l = 0; l < kFilterBatch; ++l) {
            in[l] = l < count ? inputs[l] : kSilence.data();
            out[l] = l < count ? outputs[l] : unused.data();
        }
    }
};

// Fewer filters than this in a batch run alone: turning frames into lanes and
// back would cost more than the lanes save.
inline constexpr std::size_t kFewestFiltersInLanes = 3;

// The lane kernel of a filter kind: each member's node adds its block to a
// batch of Lanes where the lanes can filter it (Node::add_lane; false where it
// cannot, and that member runs alone), each full batch is filtered, then each
// node takes its lane's state back (Node::end_lane_block).
template <class Node, class Lanes>
void run_filter_lanes(std::span<const LaneMember> members, NodeInputs& view, LaneTarget target) {
    Lanes lanes;
    const LaneMember* batched[kFilterBatch]{};
    const auto finish = [&] {
        if (lanes.count < kFewestFiltersInLanes) {
            for (std::size_t l = 0; l < lanes.count; ++l) run_alone(*batched[l], view);
        } else {
            lanes.run(target);
            for (std::size_t l = 0; l < lanes.count; ++l) {
                static_cast<Node&>(*batched[l]->node).end_lane_block(lanes.history(l));
            }
        }
        lanes.count = 0;
    };
    for (const LaneMember& member : members) {
        Node& node = static_cast<Node&>(*member.node);
        view.show(member.inputs);
        batched[lanes.count] = &member;
        if (member.outputs.empty() || !node.add_lane(view, lanes, member.outputs[0])) {
            run_alone(member, view);
            continue;
        }
        if (lanes.count == kFilterBatch) finish();
    }
    finish();
}

}  // namespace synthesis
