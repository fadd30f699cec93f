// A fixed-size, lock-free queue of owned objects on their way to another
// thread to be destroyed there: one thread pushes, one thread pops, neither
// waits for the other.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

#include "engine/reclaimer.hpp"

namespace engine {

class RetiredQueue {
public:
    // Room for `capacity` objects, rounded up to a power of two.
    explicit RetiredQueue(std::size_t capacity);

    // The producer: false, leaving the queue unchanged, when it is full.
    bool try_push(Retired retired);
    // The consumer: false when it is empty.
    bool try_pop(Retired& retired);

    std::size_t capacity() const { return mask_ + 1; }

private:
    std::unique_ptr<Retired[]> slots_;
    std::size_t mask_;
    // Apart, so that the two threads do not share a cache line.
    alignas(64) std::atomic<std::size_t> head_{0};  // next slot to pop
    alignas(64) std::atomic<std::size_t> tail_{0};  // next slot to push
};

}  // namespace engine
