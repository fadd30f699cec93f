// The shared body of the oscillators' lane kernels (see lane_kernel.hpp):
// oscillators without an input whose phase and increment keep the phase in
// [0, 1] for the block (phase_stays_in_range) advance one per lane. Per lane,
// every frame takes the phase step advance_in_range takes (add, and take 1
// where the sum passed 1) and the shape of the phase before the step: the
// operations the oscillator alone computes, so the same bits. Oscillators in
// any other case run alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "node/lanes.hpp"
#include "node/oscillator/phase.hpp"
#include "synthesis/lane_kernel.hpp"

namespace synthesis {

// Up to kLanes oscillators, padded with lanes at phase 0 whose samples go
// into `spare`: every frame then stores all its lanes, with no test of how
// many there are.
struct PhaseBatch {
    std::size_t count = 0;
    alignas(32) float phase[kLanes]{};
    alignas(32) float increment[kLanes]{};
    // Each oscillator's channel 0, or spare. Where the oscillator copies
    // channel 0, its channel 1 is the block after (a member's outputs are one
    // span of blocks).
    float* out[kLanes]{};
    alignas(32) SampleBlock spare[2];  // written, never read

    // Empties the batch for the next oscillators.
    void clear() {
        for (std::size_t l = 0; l < kLanes; ++l) {
            phase[l] = 0.0f;
            increment[l] = 0.0f;
            out[l] = spare[0].data();
        }
        count = 0;
    }
};

// What an oscillator writes besides its channel 0: nothing (its other
// channels stay as they were), or a copy of it on every channel.
enum class OtherChannels : std::uint8_t { kept, copied };

// Eight frames of every lane at a time: their phases (the serial chain, one
// vector step a frame for all lanes), their shapes, then turned into eight
// frames of each lane's own block. Shape is a type whose static apply maps a
// vector of phases to the vector of samples and whose static `others` says
// what the oscillator writes on its other channels.
template <class Shape>
[[gnu::always_inline]] inline void phase_batch_loop(PhaseBatch& batch) {
    LaneFloats p = load_lanes(batch.phase);
    const LaneFloats increment = load_lanes(batch.increment);
    for (std::size_t start = 0; start < kBlockFrames; start += kLanes) {
        LaneFloats frames[kLanes];
#pragma GCC unroll 8
        for (LaneFloats& frame : frames) {
            frame = Shape::apply(p);
            p += increment;
            p = p > 1.0f ? p - 1.0f : p;
        }
        transpose_lanes(frames);
#pragma GCC unroll 8
        for (std::size_t l = 0; l < kLanes; ++l) {
            // Read once: a store may write anything, the batch's pointers too.
            float* const to = batch.out[l] + start;
            store_lanes(to, frames[l]);
            if constexpr (Shape::others == OtherChannels::copied) {
                store_lanes(to + kBlockFrames, frames[l]);
            }
        }
    }
    store_lanes(batch.phase, p);
}

using PhaseBatchLoop = void (*)(PhaseBatch&);

template <class Shape>
void phase_batch_portable(PhaseBatch& batch) {
    phase_batch_loop<Shape>(batch);
}
#if ZEN_LANES_AVX2
template <class Shape>
ZEN_LANES_AVX2_TARGET void phase_batch_avx2(PhaseBatch& batch) {
    phase_batch_loop<Shape>(batch);
}
#endif

// The batch loop of Shape built for `target`.
template <class Shape>
PhaseBatchLoop phase_batch_for(LaneTarget target) {
#if ZEN_LANES_AVX2
    if (avx2_loops(target)) return phase_batch_avx2<Shape>;
#endif
    static_cast<void>(target);
    return phase_batch_portable<Shape>;
}

// Fewer oscillators than this in a batch run alone: the lanes would cost more.
inline constexpr std::size_t kFewestInLanes = kLanes / 2;

// Runs every member, of node class Node (with the fields frequency,
// sample_rate and phase) and shape Shape: the oscillators the lanes cover in
// batches through the loop built for `target`, the others alone.
template <class Node, class Shape>
void run_phase_lanes(std::span<const LaneMember> members, NodeInputs& view, LaneTarget target) {
    constexpr OtherChannels others = Shape::others;
    const PhaseBatchLoop loop = phase_batch_for<Shape>(target);
    PhaseBatch batch;
    batch.clear();
    const LaneMember* batched[kLanes]{};
    const auto flush = [&] {
        if (batch.count < kFewestInLanes) {
            for (std::size_t l = 0; l < batch.count; ++l) run_alone(*batched[l], view);
        } else {
            loop(batch);
            for (std::size_t l = 0; l < batch.count; ++l) {
                static_cast<Node&>(*batched[l]->node).phase = batch.phase[l];
                const std::span<SampleBlock> outputs = batched[l]->outputs;
                if constexpr (others == OtherChannels::kept) continue;
                for (std::size_t c = 2; c < outputs.size(); ++c) outputs[c] = outputs[0];
            }
        }
        batch.clear();
    };
    for (const LaneMember& member : members) {
        const Node& node = static_cast<const Node&>(*member.node);
        const float increment = node.frequency / static_cast<float>(node.sample_rate);
        // An oscillator that copies channel 0 is batched with its channel 1.
        const std::size_t fewest_channels = others == OtherChannels::copied ? 2 : 1;
        if (!member.inputs.empty() || member.outputs.size() < fewest_channels ||
            !phase_stays_in_range(node.phase, increment)) {
            run_alone(member, view);
            continue;
        }
        batched[batch.count] = &member;
        batch.phase[batch.count] = node.phase;
        batch.increment[batch.count] = increment;
        batch.out[batch.count] = member.outputs[0].data();
        if (++batch.count == kLanes) flush();
    }
    flush();
}

}  // namespace synthesis
