// saw_osc side by side (see lane_kernel.hpp and phase_lanes.hpp): the shape of
// each lane is saw_shape's 2 p - 1. Like the oscillator alone, only channel 0
// is written.
#include <span>

#include "node/lanes.hpp"
#include "node/oscillator/phase_lanes.hpp"
#include "synthesis/node/oscillator/saw_osc.hpp"

namespace synthesis {
namespace {

struct SawShape {
    [[gnu::always_inline]] static LaneFloats apply(LaneFloats p) { return p + p - 1.0f; }
    static constexpr OtherChannels others = OtherChannels::kept;
};

void run_saw_lanes(std::span<const LaneMember> members, NodeInputs& view, LaneTarget target) {
    run_phase_lanes<saw_osc, SawShape>(members, view, target);
}

// Not bounded: the channels after the first hold whatever they held.
const LaneKernel kSawLanes{run_saw_lanes, kFewestInLanes, true};

}  // namespace

const LaneKernel* saw_osc::lane_kernel(NodeShape shape) const {
    return shape.input_count == 0 && shape.channels >= 1 ? &kSawLanes : nullptr;
}

}  // namespace synthesis
