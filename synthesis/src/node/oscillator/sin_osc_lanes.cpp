// sin_osc side by side (see lane_kernel.hpp and phase_lanes.hpp): the shape of
// each lane is sine_of_phase, the code sine_block runs on each frame.
#include <span>

#include "node/lanes.hpp"
#include "node/oscillator/phase_lanes.hpp"
#include "node/oscillator/sine_of_phase.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"

namespace synthesis {
namespace {

// The oscillator writes every channel: the others copy channel 0. A mono
// sine has none, and its own kernel stores channel 0 alone.
template <OtherChannels Others>
struct SineShape {
    [[gnu::always_inline]] static LaneFloats apply(LaneFloats p) {
        return sine_of_phase<LaneFloats, LaneBits>(p);
    }
    static constexpr OtherChannels others = Others;
};

template <OtherChannels Others>
void run_sine_lanes(std::span<const LaneMember> members, NodeInputs& view, LaneTarget target) {
    run_phase_lanes<sin_osc, SineShape<Others>>(members, view, target);
}

// A member alone (a phase the lanes leave to the node) copies channel 0 too.
MemberFacts sine_facts(const LaneMember&) { return MemberFacts{true, true}; }

const LaneKernel kMonoSineLanes{run_sine_lanes<OtherChannels::kept>, kFewestInLanes, true, true,
                                sine_facts};
const LaneKernel kSineLanes{run_sine_lanes<OtherChannels::copied>, kFewestInLanes, true, true,
                            sine_facts};

}  // namespace

const LaneKernel* sin_osc::lane_kernel(NodeShape shape) const {
    if (shape.input_count != 0 || shape.channels == 0) return nullptr;
    return shape.channels == 1 ? &kMonoSineLanes : &kSineLanes;
}

}  // namespace synthesis
