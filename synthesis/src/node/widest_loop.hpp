// A node's block loops built once per vector target, for the node alone: a
// loop over a block with nothing carried from frame to frame (a gain, a sum, a
// sampler voice's passes) does twice the work per instruction in AVX2 that it
// does in SSE2. The body is written once, as a lambda marked ZEN_INLINE_LOOP;
// run_widest compiles it for every target (see lanes.hpp) and runs the one
// block_loop_target() gives. Element-wise IEEE arithmetic without fused
// multiply-add rounds alike in every width, so every target gives the same bits.
#pragma once

#include "node/lanes.hpp"
#include "synthesis/block_loop_target.hpp"

// Makes a lambda inline into each target's copy, so that its loops (and the
// inline functions it calls) are compiled for that target.
#define ZEN_INLINE_LOOP __attribute__((always_inline))

namespace synthesis {
namespace widest_loop_detail {

template <class Body>
void run_portable(Body& body) {
    body();
}
#if ZEN_LANES_AVX2
template <class Body>
ZEN_LANES_AVX2_TARGET void run_avx2(Body& body) {
    body();
}
#endif

}  // namespace widest_loop_detail

// Runs `body` (a lambda marked ZEN_INLINE_LOOP) built for block_loop_target().
template <class Body>
void run_widest(Body&& body) {
#if ZEN_LANES_AVX2
    if (avx2_loops(block_loop_target())) {
        widest_loop_detail::run_avx2(body);
        return;
    }
#endif
    widest_loop_detail::run_portable(body);
}

}  // namespace synthesis
