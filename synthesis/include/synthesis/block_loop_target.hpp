#pragma once

#include "synthesis/lane_kernel.hpp"

namespace synthesis {

// The vector target that the nodes' own block loops run with (a gain, a sum,
// a sampler's voices, an all-pass: node/widest_loop.hpp): the target the lane
// kernels are handed, chosen once at start-up, unless a test has asked for
// another. Every target gives the same bits.
LaneTarget block_loop_target();

// For tests, which render a node with each target this machine has: the block
// loops run with `target` (which must be available) from now on, in every
// thread. Not for use while another thread renders.
void set_block_loop_target(LaneTarget target);

// For tests: the block loops run with `target` while this lives, then with
// the chosen target again.
class BlockLoopTargetScope {
public:
    explicit BlockLoopTargetScope(LaneTarget target) { set_block_loop_target(target); }
    ~BlockLoopTargetScope() { set_block_loop_target(chosen_lane_target()); }
    BlockLoopTargetScope(const BlockLoopTargetScope&) = delete;
    BlockLoopTargetScope& operator=(const BlockLoopTargetScope&) = delete;
};

}  // namespace synthesis
