// Resonant sections (rlpf, rhpf) side by side: up to kFilterBatch sections, each at
// the coefficients of its block, filtered together by one vector loop (see
// lane_kernel.hpp). Each lane computes ResonantHistory::step's operations in
// its order, so every lane's samples and history are its node's alone.
#pragma once

#include <cstddef>

#include "node/filter/filter_lanes.hpp"
#include "node/filter/resonant.hpp"
#include "node/lanes.hpp"
#include "synthesis/lane_kernel.hpp"
#include "synthesis/node/filter/resonant_coefficients.hpp"
#include "synthesis/sample_block.hpp"

namespace synthesis {

struct ResonantLanes {
    std::size_t count = 0;
    // Per lane: the coefficients, 2 gamma and 2 beta as step() forms them.
    alignas(32) float a0[kFilterBatch]{};
    alignas(32) float a1[kFilterBatch]{};
    alignas(32) float a2[kFilterBatch]{};
    alignas(32) float two_gamma[kFilterBatch]{};
    alignas(32) float two_beta[kFilterBatch]{};
    // Per lane: the history, before the block and after it.
    alignas(32) float x1[kFilterBatch]{};
    alignas(32) float x2[kFilterBatch]{};
    alignas(32) float y1[kFilterBatch]{};
    alignas(32) float y2[kFilterBatch]{};
    const float* in[kFilterBatch]{};
    float* out[kFilterBatch]{};

    // Takes the next lane: a section at `k` from `history`, filtering `in`
    // into `out`.
    void add(const ResonantCoefficients& k, const ResonantHistory& history, const SampleBlock& in,
             SampleBlock& out);

    // Filters one block of every lane with the loop of `target`; each lane's
    // history is then the history after its block.
    void run(LaneTarget target);

    ResonantHistory history(std::size_t lane) const {
        return ResonantHistory{x1[lane], x2[lane], y1[lane], y2[lane]};
    }
};

// The kernel of a resonant kind (rlpf, rhpf), offered for the input counts it
// filters.
template <class Node>
const LaneKernel* resonant_lane_kernel(NodeShape shape) {
    static constexpr LaneKernel kernel{&run_filter_lanes<Node, ResonantLanes>,
                                       kFewestFiltersInLanes, false, false, nullptr,
                                       kFilterBatch};
    const bool filters = shape.input_count == 1 || shape.input_count == 2;
    return filters && shape.channels >= 1 ? &kernel : nullptr;
}

}  // namespace synthesis
