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

namespace synthesis {
namespace {

// Reduction: x = k * pi/2 + r with k = round(x * 2/pi) and |r| <= pi/4 (a
// little more where the rounding of x * 2/pi picks the other k), then
// sin(x) = sin(r), cos(r), -sin(r), -cos(r) for k mod 4 = 0, 1, 2, 3.
//
// r must be accurate relative to itself, also near the zeros of sin at pi
// and 2 pi, where it is as small as 8.7e-8 (the f32 nearest pi is that far from
// it). So pi/2 is split into four parts and r is kept as hi + lo:
//   - kHalfPiA has 21 significant bits and kHalfPiB lies on the 2^-24 grid,
//     so k * A and k * B are exact for k <= 4, and so is r2 = x - k A - k B:
//     x is on the 2^-24 grid wherever k > 0 (x >= 0.5) and |r2| < 1;
//   - kHalfPiC has 22 bits, so c = k * C is exact, and hi = r2 - c with
//     lo = (r2 - hi) - c is exact too (a fast two-sum): it needs r2's exponent
//     at least c's, and a non-zero r2 on the 2^-24 grid is >= 2^-24 while
//     c < 2^-23.9 (for k = 0, r2 = x and c = 0);
//   - kHalfPiD, the next 24 bits, goes into lo. What is left of pi/2 is below
//     1.1e-23, far below what the smallest r needs.
constexpr float kTwoOverPi = 0x1.45f306p-1f;
constexpr float kRoundShift = 0x1.8p23f;  // y + shift - shift rounds y to an integer
constexpr float kHalfPiA = 0x1.921fbp0f;
constexpr float kHalfPiB = 0x1.4p-22f;
constexpr float kHalfPiC = 0x1.110b48p-26f;
constexpr float kHalfPiD = -0x1.ee59dap-50f;

// Taylor terms of sin and cos, enough for |r| <= pi/4: the first term left out
// is below 3e-9 of the result (sin) and 2e-10 (cos), a few hundredths of an ulp.
constexpr float kSin3 = -0x1.555556p-3f;    // -1/3!
constexpr float kSin5 = 0x1.111112p-7f;     // 1/5!
constexpr float kSin7 = -0x1.a01a02p-13f;   // -1/7!
constexpr float kSin9 = 0x1.71de3ap-19f;    // 1/9!
constexpr float kCos4 = 0x1.555556p-5f;     // 1/4!
constexpr float kCos6 = -0x1.6c16c2p-10f;   // -1/6!
constexpr float kCos8 = 0x1.a01a02p-16f;    // 1/8!
constexpr float kCos10 = -0x1.27e4fcp-22f;  // -1/10!

// One sample. Both polynomials are computed and one is picked with bit masks,
// so there is no branch and every lane of a vector does the same work. The
// rounding errors stay below one and a half ulps, so the result is the
// correctly rounded value or a neighbour (the exhaustive test over every phase
// checks this).
[[gnu::always_inline]] inline float sine_of_phase(float p) {
    const float x = (p + p) * 3.1415927f;
    const float shifted = x * kTwoOverPi + kRoundShift;
    const float k = shifted - kRoundShift;
    // k's lowest two bits, read from the shifted sum's mantissa (which holds
    // 2^22 + k), so no float-to-integer conversion is needed.
    const std::uint32_t quadrant = std::bit_cast<std::uint32_t>(shifted);

    const float r2 = (x - k * kHalfPiA) - k * kHalfPiB;
    const float c = k * kHalfPiC;
    const float hi = r2 - c;
    const float lo = ((r2 - hi) - c) - k * kHalfPiD;

    const float z = hi * hi;
    const float sin_tail = kSin3 + z * (kSin5 + z * (kSin7 + z * kSin9));
    const float sine = hi + (lo + hi * z * sin_tail);
    // cos(hi + lo) = cos(hi) - sin(hi) lo; z * 0.5 is exact.
    const float cos_tail = kCos4 + z * (kCos6 + z * (kCos8 + z * kCos10));
    const float cosine = 1.0f - (z * 0.5f - (z * z * cos_tail - hi * lo));

    const std::uint32_t odd = 0u - (quadrant & 1u);
    const std::uint32_t picked =
        (std::bit_cast<std::uint32_t>(cosine) & odd) | (std::bit_cast<std::uint32_t>(sine) & ~odd);
    const std::uint32_t negate = (quadrant & 2u) << 30;
    return std::bit_cast<float>(picked ^ negate);
}

template <std::size_t Count>
[[gnu::always_inline]] inline void sines_in_place(float* values) {
    for (std::size_t i = 0; i < Count; ++i) values[i] = sine_of_phase(values[i]);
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

Kernel kernel_of(SineKernel kernel) {
#if ZEN_SINE_WIDE_KERNELS
    if (kernel == SineKernel::avx512) return {sine_of_phases_avx512, sine_block_avx512};
    if (kernel == SineKernel::avx2) return {sine_of_phases_avx2, sine_block_avx2};
#endif
    static_cast<void>(kernel);
    return {sine_of_phases_portable, sine_block_portable};
}

bool processor_has(SineKernel kernel) {
#if ZEN_SINE_WIDE_KERNELS
    __builtin_cpu_init();  // this may run before the constructor that fills its data
    switch (kernel) {
        case SineKernel::portable:
            return true;
        case SineKernel::avx2:
            return __builtin_cpu_supports("avx2");
        case SineKernel::avx512:
            return __builtin_cpu_supports("avx512f");
    }
    return false;
#else
    return kernel == SineKernel::portable;
#endif
}

SineKernel widest_kernel() {
    if (processor_has(SineKernel::avx512)) return SineKernel::avx512;
    if (processor_has(SineKernel::avx2)) return SineKernel::avx2;
    return SineKernel::portable;
}

// Chosen while the program starts, so the audio thread only reads them.
const SineKernel kChosenKernel = widest_kernel();
const Kernel kChosen = kernel_of(kChosenKernel);

}  // namespace

bool sine_kernel_available(SineKernel kernel) { return processor_has(kernel); }

SineKernel chosen_sine_kernel() { return kChosenKernel; }

void sine_of_phases(SampleBlock& block) { kChosen.of_phases(block); }

float sine_block(SampleBlock& out, float phase, float increment) {
    return kChosen.block(out, phase, increment);
}

void sine_of_phases(SampleBlock& block, SineKernel kernel) { kernel_of(kernel).of_phases(block); }

float sine_block(SampleBlock& out, float phase, float increment, SineKernel kernel) {
    return kernel_of(kernel).block(out, phase, increment);
}

}  // namespace synthesis
