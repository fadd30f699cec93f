// rhpf side by side (see lane_kernel.hpp and resonant_lanes.hpp): every block
// it filters is at one set of coefficients (the cutoff parameter's, or the
// sidechain's first sample), so each runs in lanes; one whose input has no
// channel runs alone.
#include "node/filter/resonant_lanes.hpp"
#include "synthesis/node/filter/rhpf.hpp"

namespace synthesis {

bool rhpf::add_lane(const NodeInputs& inputs, ResonantLanes& lanes, SampleBlock& out) {
    float block_cutoff = cutoff;
    const SampleBlock* signal = resonant_block_input(inputs, input_list, block_cutoff);
    if (signal == nullptr) return false;
    lanes.add(coefficients.get(block_cutoff, q, sample_rate), ResonantHistory{x1, x2, y1, y2},
              *signal, out);
    return true;
}

void rhpf::end_lane_block(const ResonantHistory& history) { history.store(x1, x2, y1, y2); }

const LaneKernel* rhpf::lane_kernel(NodeShape shape) const {
    return resonant_lane_kernel<rhpf>(shape);
}

}  // namespace synthesis
