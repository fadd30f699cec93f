// The vector types lane kernels compute with (see lane_kernel.hpp): eight
// floats, one node per lane. The compiler maps them onto whatever vector unit
// a loop is built for (two SSE or NEON registers, one AVX register), and every
// operation is element-wise IEEE arithmetic, so each lane computes exactly what
// the node alone computes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "synthesis/sample_block.hpp"

namespace synthesis {

inline constexpr std::size_t kLanes = 8;
using LaneFloats = float __attribute__((vector_size(4 * kLanes)));
using LaneBits = std::uint32_t __attribute__((vector_size(4 * kLanes)));

// A loop is written once as an always_inline function over these types and
// compiled once per target: plainly, and where ZEN_LANES_AVX2 is 1, inside a
// function marked ZEN_LANES_AVX2_TARGET.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZEN_LANES_AVX2 1
#define ZEN_LANES_AVX2_TARGET [[gnu::target("avx2")]]
#else
#define ZEN_LANES_AVX2 0
#define ZEN_LANES_AVX2_TARGET
#endif

[[gnu::always_inline]] inline LaneFloats load_lanes(const float* from) {
    LaneFloats v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store_lanes(float* to, const LaneFloats& v) {
    std::memcpy(to, &v, sizeof v);
}

// `frames[f]` holds frame f of every lane; afterwards `frames[l]` holds the
// eight frames of lane l, ready to be stored into that node's block.
[[gnu::always_inline]] inline void transpose_lanes(LaneFloats (&frames)[kLanes]) {
    LaneFloats t[kLanes];
    for (std::size_t r = 0; r < kLanes; r += 2) {
        t[r] = __builtin_shufflevector(frames[r], frames[r + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[r + 1] = __builtin_shufflevector(frames[r], frames[r + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    LaneFloats u[kLanes];
    for (std::size_t r = 0; r < kLanes; r += 4) {
        for (std::size_t h = 0; h < 2; ++h) {
            u[r + 2 * h] =
                __builtin_shufflevector(t[r + h], t[r + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[r + 2 * h + 1] =
                __builtin_shufflevector(t[r + h], t[r + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    }
    for (std::size_t c = 0; c < 4; ++c) {
        frames[c] = __builtin_shufflevector(u[c], u[c + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        frames[c + 4] = __builtin_shufflevector(u[c], u[c + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

}  // namespace synthesis
