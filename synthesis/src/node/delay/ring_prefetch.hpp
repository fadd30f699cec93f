#pragma once

#include <cstddef>

#include "ring/ring_buffer.hpp"

namespace synthesis {

// Rings at least this long (256 KB) are far too large to stay in the caches
// from one block to the next, and a block touches only 512 bytes of each,
// too little for the processor's own prefetching to pick up.
inline constexpr std::size_t kPrefetchedRingLength = 64 * 1024;

// Asks the memory system for the stretch of `ring` that the next `count`
// steps read and write, so that it arrives while other nodes run instead of
// stalling a later block. A hint only: it changes no sample, and it does
// nothing for pages not yet mapped.
inline void prefetch_steps(const ring::RingBuffer& ring, std::size_t count) {
    const std::size_t length = ring.length();
    if (length < kPrefetchedRingLength) return;
    constexpr std::size_t kLineFloats = 64 / sizeof(float);
    const float* data = ring.data();
    std::size_t at = ring.position();
    for (std::size_t k = 0; k < count; k += kLineFloats) {
        __builtin_prefetch(data + at, 1, 3);
        at += kLineFloats;
        if (at >= length) at -= length;
    }
}

}  // namespace synthesis
