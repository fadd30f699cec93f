// The quick check, after every node's block, that its outputs hold only
// finite samples (the graph processor's guard runs it; see NonFiniteGuard).
#pragma once

#include <cstdint>
#include <span>

#include "synthesis/lane_kernel.hpp"
#include "synthesis/sample_block.hpp"

namespace synthesis {

// True when partial sums of the samples stay finite, which proves every sample
// finite. False when a sample is not finite, and also when finite samples sum
// past the float range (then the caller looks sample by sample). Every kernel
// adds the same samples in the same order, so every kernel gives this answer.
bool partial_sums_finite(std::span<const SampleBlock> blocks);

// The check with the loops of `target`, which must be available (tests
// compare the targets); the one above runs chosen_lane_target()'s.
bool partial_sums_finite(std::span<const SampleBlock> blocks, LaneTarget target);

// One pass over two channels: whether partial sums of both stay finite (as
// partial_sums_finite) and whether the channels are equal bit for bit (as
// channels_alike). The guard's check of a two-channel node whose channel mark
// a reader uses.
struct PairScan {
    bool sums_finite;
    bool alike;
};
PairScan scan_pair(const SampleBlock& left, const SampleBlock& right);
PairScan scan_pair(const SampleBlock& left, const SampleBlock& right, LaneTarget target);

}  // namespace synthesis
