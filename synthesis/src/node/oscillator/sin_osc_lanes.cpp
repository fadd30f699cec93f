// sin_osc side by side (see lane_kernel.hpp): oscillators without an input,
// whose phase and increment keep the phase in [0, 1] for the block (the form
// sine_block runs), advance one per lane. Per lane, every frame is the phase
// step sine_block takes (add, and take 1 where it passed 1) and the sine of
// sine_of_phase: the same operations, so the same bits. Modulated oscillators
// and phases out of range run alone.
#include <cstddef>
#include <span>

#include "node/lanes.hpp"
#include "node/oscillator/phase.hpp"
#include "node/oscillator/sine_of_phase.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"

namespace synthesis {
namespace {

// Up to kLanes oscillators, padded with silent lanes.
struct SineBatch {
    std::size_t count = 0;
    alignas(32) float phase[kLanes]{};
    alignas(32) float increment[kLanes]{};
    float* out[kLanes]{};
};

// Eight frames of every lane at a time: their phases (the serial chain, one
// vector step a frame for all lanes), their sines, then turned into eight
// frames of each lane's own block.
[[gnu::always_inline]] inline void sine_batch_loop(SineBatch& batch) {
    LaneFloats p = load_lanes(batch.phase);
    const LaneFloats increment = load_lanes(batch.increment);
    for (std::size_t start = 0; start < kBlockFrames; start += kLanes) {
        LaneFloats frames[kLanes];
        for (LaneFloats& frame : frames) {
            frame = p;
            p += increment;
            p = p > 1.0f ? p - 1.0f : p;
        }
        for (LaneFloats& frame : frames) frame = sine_of_phase<LaneFloats, LaneBits>(frame);
        transpose_lanes(frames);
        for (std::size_t l = 0; l < batch.count && l < kLanes; ++l) {
            store_lanes(batch.out[l] + start, frames[l]);
        }
    }
    store_lanes(batch.phase, p);
}

void sine_batch_portable(SineBatch& batch) { sine_batch_loop(batch); }
#if ZEN_LANES_AVX2
ZEN_LANES_AVX2_TARGET void sine_batch_avx2(SineBatch& batch) { sine_batch_loop(batch); }
#endif

using BatchLoop = void (*)(SineBatch&);

BatchLoop batch_loop(LaneTarget target) {
#if ZEN_LANES_AVX2
    if (target == LaneTarget::avx2) return sine_batch_avx2;
#endif
    static_cast<void>(target);
    return sine_batch_portable;
}

// Fewer oscillators than this in a batch run alone: the lanes would cost more.
constexpr std::size_t kFewestInLanes = kLanes / 2;

void run_sine_lanes(std::span<const LaneMember> members, NodeInputs& view, LaneTarget target) {
    const BatchLoop loop = batch_loop(target);
    SineBatch batch;
    const LaneMember* batched[kLanes]{};
    const auto finish = [&] {
        if (batch.count < kFewestInLanes) {
            for (std::size_t l = 0; l < batch.count; ++l) run_alone(*batched[l], view);
        } else {
            loop(batch);
            for (std::size_t l = 0; l < batch.count; ++l) {
                const LaneMember& member = *batched[l];
                static_cast<sin_osc&>(*member.node).phase = batch.phase[l];
                for (std::size_t c = 1; c < member.outputs.size(); ++c) {
                    member.outputs[c] = member.outputs[0];
                }
            }
        }
        batch = SineBatch{};
    };
    for (const LaneMember& member : members) {
        const sin_osc& node = static_cast<const sin_osc&>(*member.node);
        const float increment = node.frequency / static_cast<float>(node.sample_rate);
        if (!member.inputs.empty() || member.outputs.empty() ||
            !phase_stays_in_range(node.phase, increment)) {
            run_alone(member, view);
            continue;
        }
        batched[batch.count] = &member;
        batch.phase[batch.count] = node.phase;
        batch.increment[batch.count] = increment;
        batch.out[batch.count] = member.outputs[0].data();
        if (++batch.count == kLanes) finish();
    }
    finish();
}

const LaneKernel kSineLanes{run_sine_lanes, kFewestInLanes};

}  // namespace

const LaneKernel* sin_osc::lane_kernel(NodeShape shape) const {
    return shape.input_count == 0 && shape.channels >= 1 ? &kSineLanes : nullptr;
}

}  // namespace synthesis
