#include "node/lanes.hpp"
#include "synthesis/lane_kernel.hpp"

namespace synthesis {
namespace {

bool processor_has(LaneTarget target) {
#if ZEN_LANES_AVX2
    __builtin_cpu_init();  // this may run before the constructor that fills its data
    if (target == LaneTarget::avx2) return __builtin_cpu_supports("avx2");
#endif
    return target == LaneTarget::portable;
}

// Chosen while the program starts, so the audio thread only reads it.
const LaneTarget kChosen =
    processor_has(LaneTarget::avx2) ? LaneTarget::avx2 : LaneTarget::portable;

}  // namespace

bool lane_target_available(LaneTarget target) { return processor_has(target); }

LaneTarget chosen_lane_target() { return kChosen; }

}  // namespace synthesis
