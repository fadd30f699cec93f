// rlpf side by side (see lane_kernel.hpp and resonant_lanes.hpp). A block at
// one set of coefficients (the cutoff parameter's without cutoff events, or
// the sidechain's first sample) runs in lanes; a block whose events may move
// the cutoff on any frame runs alone, as does one whose input has no channel.
#include "node/filter/resonant_lanes.hpp"
#include "synthesis/node/filter/rlpf.hpp"

namespace synthesis {

bool rlpf::add_lane(const NodeInputs& inputs, ResonantLanes& lanes, SampleBlock& out) {
    if (inputs.size() == 1 && !events.empty()) return false;
    float block_cutoff = cutoff;
    const SampleBlock* signal = resonant_block_input(inputs, input_list, block_cutoff);
    if (signal == nullptr) return false;
    lanes.add(coefficients.get(block_cutoff, q, sample_rate), ResonantHistory{x1, x2, y1, y2},
              *signal, out);
    return true;
}

void rlpf::end_lane_block(const ResonantHistory& history) {
    history.store(x1, x2, y1, y2);
    clock += kBlockFrames;
}

const LaneKernel* rlpf::lane_kernel(NodeShape shape) const {
    return resonant_lane_kernel<rlpf>(shape);
}

}  // namespace synthesis
