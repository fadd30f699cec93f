#pragma once

#include <cstddef>

#include "ring/ring_buffer.hpp"

namespace synthesis {

// A ring at least this long (4 KB) comes round to a stretch only every eight
// blocks or more, while every other node's blocks and rings pass through the
// caches (the demo's plates alone hold about a megabyte of rings): the
// stretch a block reads has usually left the nearer caches, and a block
// touches only 512 bytes of it, too little for the processor's own
// prefetching to pick up before the first read stalls.
inline constexpr std::size_t kPrefetchedRingLength = 1024;

// Asks the memory system for the stretch of `ring` that the next `count`
// steps read and write (from `offset` places past the position), so that it
// arrives while other nodes run instead of stalling a later block. A hint
// only: it changes no sample, and it does nothing for pages not yet mapped.
inline void prefetch_steps(const ring::RingBuffer& ring, std::size_t count,
                           std::size_t offset = 0) {
    const std::size_t length = ring.length();
    if (length < kPrefetchedRingLength) return;
    constexpr std::size_t kLineFloats = 64 / sizeof(float);
    const float* data = ring.data();
    std::size_t at = ring.position();
    if (offset != 0) at = (at + offset % length) % length;
    for (std::size_t k = 0; k < count; k += kLineFloats) {
        __builtin_prefetch(data + at, 1, 3);
        at += kLineFloats;
        if (at >= length) at -= length;
    }
}

}  // namespace synthesis
