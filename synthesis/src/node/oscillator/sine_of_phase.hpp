// The sine oscillator's shape of one phase, shared by the block loops
// (sine_block.cpp) and the lanes (sin_osc_lanes.cpp), so that both compute
// every sample with the same operations. Compiled, as the whole library, with
// -ffp-contract=off: the exact reduction below depends on every operation
// rounding on its own.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

namespace synthesis {
namespace sine_detail {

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
constexpr float kTwoPi = 2.0f * 3.1415927f;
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

// `if_odd` where the quadrant is odd, else `if_even`. A vector picks with one
// blend per lane; a float's bits go through masks, which the compiler turns
// into vector code across the frames of a block (a select it would not).
template <class U>
[[gnu::always_inline]] inline U odd_picks(U quadrant, U if_odd, U if_even) {
    if constexpr (std::is_integral_v<U>) {
        const U odd = 0u - (quadrant & 1u);
        return (if_odd & odd) | (if_even & ~odd);
    } else {
        return (quadrant & 1u) == 1u ? if_odd : if_even;
    }
}

// One sample. Both polynomials are computed and one is picked lane by lane,
// so there is no branch and every lane of a vector does the same work. The
// rounding errors stay below one and a half ulps, so the result is the
// correctly rounded value or a neighbour (the exhaustive test over every phase
// checks this).
//
// F is float, or a vector of floats (one sample per lane) with U its vector
// of std::uint32_t: every lane computes what the float version does.
template <class F, class U>
[[gnu::always_inline]] inline F sine_of_phase(F p) {
    // (p + p) * pi in one step: doubling is exact, so p * (2 pi) is the same
    // product, rounded once.
    const F x = p * kTwoPi;
    const F shifted = x * kTwoOverPi + kRoundShift;
    const F k = shifted - kRoundShift;
    // k's lowest two bits, read from the shifted sum's mantissa (which holds
    // 2^22 + k), so no float-to-integer conversion is needed.
    const U quadrant = std::bit_cast<U>(shifted);

    const F r2 = (x - k * kHalfPiA) - k * kHalfPiB;
    const F c = k * kHalfPiC;
    const F hi = r2 - c;
    const F lo = ((r2 - hi) - c) - k * kHalfPiD;

    const F z = hi * hi;
    const F sin_tail = kSin3 + z * (kSin5 + z * (kSin7 + z * kSin9));
    const F sine = hi + (lo + hi * z * sin_tail);
    // cos(hi + lo) = cos(hi) - sin(hi) lo; z * 0.5 is exact.
    const F cos_tail = kCos4 + z * (kCos6 + z * (kCos8 + z * kCos10));
    const F cosine = 1.0f - (z * 0.5f - (z * z * cos_tail - hi * lo));

    const U picked = odd_picks(quadrant, std::bit_cast<U>(cosine), std::bit_cast<U>(sine));
    const U negate = (quadrant & 2u) << 30;
    return std::bit_cast<F>(picked ^ negate);
}
}  // namespace sine_detail

using sine_detail::sine_of_phase;

}  // namespace synthesis
