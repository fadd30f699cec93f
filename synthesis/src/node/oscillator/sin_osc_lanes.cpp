// sin_osc side by side (see lane_kernel.hpp and phase_lanes.hpp): the shape of
// each lane is sine_of_phase, the code sine_block runs on each frame.
#include <span>

#include "node/lanes.hpp"
#include "node/oscillator/phase_lanes.hpp"
#include "node/oscillator/sine_of_phase.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"

namespace synthesis {
namespace {

struct SineShape {
    [[gnu::always_inline]] static LaneFloats apply(LaneFloats p) {
        return sine_of_phase<LaneFloats, LaneBits>(p);
    }
    // The oscillator writes every channel: the others copy channel 0.
    static constexpr OtherChannels others = OtherChannels::copied;
};

void run_sine_lanes(std::span<const LaneMember> members, NodeInputs& view, LaneTarget target) {
    run_phase_lanes<sin_osc, SineShape>(members, view, target);
}

// A member alone (a phase the lanes leave to the node) copies channel 0 too.
MemberFacts sine_facts(const LaneMember&) { return MemberFacts{true, true}; }

const LaneKernel kSineLanes{run_sine_lanes, kFewestInLanes, true, true, sine_facts};

}  // namespace

const LaneKernel* sin_osc::lane_kernel(NodeShape shape) const {
    return shape.input_count == 0 && shape.channels >= 1 ? &kSineLanes : nullptr;
}

}  // namespace synthesis
