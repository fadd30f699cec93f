#include "node/lanes.hpp"
#include "synthesis/lane_kernel.hpp"

namespace synthesis {
namespace {

bool processor_has(LaneTarget target) {
#if ZEN_LANES_AVX2
    __builtin_cpu_init();  // this may run before the constructor that fills its data
    switch (target) {
        case LaneTarget::portable:
            return true;
        case LaneTarget::avx2:
            return __builtin_cpu_supports("avx2");
        case LaneTarget::avx512:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
    }
    return false;
#else
    return target == LaneTarget::portable;
#endif
}

LaneTarget widest_target() {
    if (processor_has(LaneTarget::avx512)) return LaneTarget::avx512;
    if (processor_has(LaneTarget::avx2)) return LaneTarget::avx2;
    return LaneTarget::portable;
}

}  // namespace

bool lane_target_available(LaneTarget target) { return processor_has(target); }

LaneTarget chosen_lane_target() {
    // Chosen the first time it is asked for, while the program starts (the
    // sine's and the scan's loops are picked then), so the audio thread only
    // reads it.
    static const LaneTarget chosen = widest_target();
    return chosen;
}

}  // namespace synthesis
