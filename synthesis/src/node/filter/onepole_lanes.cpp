// onepole side by side (see lane_kernel.hpp and filter_lanes.hpp): with one
// input, y = y * b + x * a for each frame, the node's operations in its
// order in every lane. A rate read per frame from a sidechain needs expf per
// frame, which has no vector form giving the library's bits: such nodes run
// alone.
#include <cstddef>

#include "node/filter/filter_lanes.hpp"
#include "synthesis/node/filter/onepole.hpp"

namespace synthesis {

struct OnePoleLanes {
    std::size_t count = 0;
    alignas(32) float a[kFilterBatch]{};
    alignas(32) float b[kFilterBatch]{};
    alignas(32) float y[kFilterBatch]{};  // the previous output, before the block and after it
    const float* in[kFilterBatch]{};
    float* out[kFilterBatch]{};

    void run(LaneTarget target);
    float history(std::size_t lane) const { return y[lane]; }
};

namespace {

struct OnePoleSection {
    LaneFloats a, b, y;

    [[gnu::always_inline]] LaneFloats step(LaneFloats x) {
        y = y * b + x * a;
        return y;
    }
};

[[gnu::always_inline]] inline OnePoleSection section_of(const OnePoleLanes& lanes, std::size_t v) {
    const std::size_t l = v * kLanes;
    return {load_lanes(lanes.a + l), load_lanes(lanes.b + l), load_lanes(lanes.y + l)};
}

[[gnu::always_inline]] inline void onepole_lanes_loop(OnePoleLanes& lanes) {
    const PaddedLanes padded(lanes.count, lanes.in, lanes.out);
    OnePoleSection sections[2] = {section_of(lanes, 0), section_of(lanes, padded.vectors - 1)};
    filter_lanes_block(sections, padded.vectors, padded.in, padded.out);
    for (std::size_t v = 0; v < padded.vectors; ++v) {
        store_lanes(lanes.y + v * kLanes, sections[v].y);
    }
}

void onepole_lanes_portable(OnePoleLanes& lanes) { onepole_lanes_loop(lanes); }
#if ZEN_LANES_AVX2
ZEN_LANES_AVX2_TARGET void onepole_lanes_avx2(OnePoleLanes& lanes) { onepole_lanes_loop(lanes); }
#endif

constexpr LaneKernel kOnePoleLanes{&run_filter_lanes<onepole, OnePoleLanes>, kFewestFiltersInLanes,
                                   false, false, nullptr, kFilterBatch};

}  // namespace

void OnePoleLanes::run(LaneTarget target) {
#if ZEN_LANES_AVX2
    if (avx2_loops(target)) {
        onepole_lanes_avx2(*this);
        return;
    }
#endif
    static_cast<void>(target);
    onepole_lanes_portable(*this);
}

bool onepole::add_lane(const NodeInputs& inputs, OnePoleLanes& lanes, SampleBlock& out) {
    if (inputs.size() != 1 || inputs.first().blocks.empty()) return false;
    const std::size_t lane = lanes.count++;
    lanes.a[lane] = a;
    lanes.b[lane] = b;
    lanes.y[lane] = y;
    lanes.in[lane] = inputs.first().blocks[0].data();
    lanes.out[lane] = out.data();
    return true;
}

void onepole::end_lane_block(float last) { y = last; }

const LaneKernel* onepole::lane_kernel(NodeShape shape) const {
    return shape.input_count == 1 && shape.channels >= 1 ? &kOnePoleLanes : nullptr;
}

}  // namespace synthesis
