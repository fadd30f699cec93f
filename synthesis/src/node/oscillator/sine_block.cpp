// The sine of a block of phases, in plain f32 arithmetic that the compiler
// turns into vector code. The library's sinf is a scalar call per sample, and
// it was most of the cost of a patch of sine voices.
//
// This file is compiled with -ffp-contract=off: a fused multiply-add (which
// the AVX-512 target and ARM64 have) rounds differently from the separate
// multiply and add, so each kernel would give other bits, and the exact
// reduction below depends on every operation rounding on its own.
#include "synthesis/node/oscillator/sine_block.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "node/oscillator/phase.hpp"
#include "node/oscillator/sine_of_phase.hpp"

namespace synthesis {
namespace {

template <std::size_t Count>
[[gnu::always_inline]] inline void sines_in_place(float* values) {
    for (std::size_t i = 0; i < Count; ++i)
        values[i] = sine_of_phase<float, std::uint32_t>(values[i]);
}

// Frames per stretch of the pipelined block: one AVX-512 vector, four SSE2 ones.
constexpr std::size_t kStretch = 16;
static_assert(kBlockFrames % kStretch == 0);

template <std::size_t Count>
[[gnu::always_inline]] inline float phases_in_range(float* out, float phase, float increment) {
    for (std::size_t i = 0; i < Count; ++i) {
        out[i] = phase;
        phase = advance_in_range(phase, increment);
    }
    return phase;
}

[[gnu::always_inline]] inline void sine_of_phases_loop(SampleBlock& block) {
    sines_in_place<kBlockFrames>(block.data());
}

// The phases of each stretch are written, then the sines of the stretch before
// it are computed: the two have no data in common, so the processor overlaps
// the vector work with the latency of the phase additions.
[[gnu::always_inline]] inline float sine_block_loop(SampleBlock& out, float phase,
                                                    float increment) {
    float* frames = out.data();
    if (!phase_stays_in_range(phase, increment)) {
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            frames[i] = phase;
            phase = advance_phase(phase, increment);
        }
        sines_in_place<kBlockFrames>(frames);
        return phase;
    }
    phase = phases_in_range<kStretch>(frames, phase, increment);
    for (std::size_t start = kStretch; start < kBlockFrames; start += kStretch) {
        phase = phases_in_range<kStretch>(frames + start, phase, increment);
        sines_in_place<kStretch>(frames + start - kStretch);
    }
    sines_in_place<kStretch>(frames + kBlockFrames - kStretch);
    return phase;
}

void sine_of_phases_portable(SampleBlock& block) { sine_of_phases_loop(block); }
float sine_block_portable(SampleBlock& out, float phase, float increment) {
    return sine_block_loop(out, phase, increment);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZEN_SINE_WIDE_KERNELS 1
[[gnu::target("avx2")]] void sine_of_phases_avx2(SampleBlock& block) { sine_of_phases_loop(block); }
[[gnu::target("avx2")]] float sine_block_avx2(SampleBlock& out, float phase, float increment) {
    return sine_block_loop(out, phase, increment);
}
[[gnu::target("avx512f")]] void sine_of_phases_avx512(SampleBlock& block) {
    sine_of_phases_loop(block);
}
[[gnu::target("avx512f")]] float sine_block_avx512(SampleBlock& out, float phase, float increment) {
    return sine_block_loop(out, phase, increment);
}
#else
#define ZEN_SINE_WIDE_KERNELS 0
#endif

struct Kernel {
    void (*of_phases)(SampleBlock&);
    float (*block)(SampleBlock&, float, float);
};

Kernel kernel_of(LaneTarget target) {
#if ZEN_SINE_WIDE_KERNELS
    if (target == LaneTarget::avx512) return {sine_of_phases_avx512, sine_block_avx512};
    if (target == LaneTarget::avx2) return {sine_of_phases_avx2, sine_block_avx2};
#endif
    static_cast<void>(target);
    return {sine_of_phases_portable, sine_block_portable};
}

// Chosen while the program starts, so the audio thread only reads them.
const Kernel kChosen = kernel_of(chosen_lane_target());

}  // namespace

void sine_of_phases(SampleBlock& block) { kChosen.of_phases(block); }

float sine_block(SampleBlock& out, float phase, float increment) {
    return kChosen.block(out, phase, increment);
}

void sine_of_phases(SampleBlock& block, LaneTarget target) { kernel_of(target).of_phases(block); }

float sine_block(SampleBlock& out, float phase, float increment, LaneTarget target) {
    return kernel_of(target).block(out, phase, increment);
}

}  // namespace synthesis
