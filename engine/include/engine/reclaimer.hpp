// The engine's helper off the audio thread. A score update runs inside one
// audio block, so whatever the update releases (removed nodes with their
// rings, old chain tables and maps) is handed here to be destroyed on the
// helper's own thread, and every ring the update builds of 16 KB or more
// takes zeroed memory set aside for rings (a ring::RingPool, mostly made
// resident ahead by the helper); a ring dropped anywhere gives that memory
// back to the helper to clear. The helper sees to the objects handed over
// before all else and tends the ring memory in small steps between. How the
// memory works as a whole: docs/audio-memory.md.
//
// The host makes one on its own thread, once per engine, with the ring
// memory set_up_memory() got (audio_thread.hpp, step 4), and gives it to the
// engine (MusicEngine::reclaimer) before the engine's first block. It may
// replace or drop it at any time the engine is not rendering: rings keep the
// memory they took alive after the reclaimer is gone (the last one unmaps
// it), and an engine without one frees on the audio thread and maps its
// long rings lazily.
//
// Threads: the owner (the thread that renders the engine's blocks) is the
// only one that calls retire(), flush(), hand_over_overflow() and
// wait_until_idle(); none of them but the last locks, waits or makes a system
// call, but flush(), which wakes the helper when it sleeps (one futex wake).
// wait_until_idle() waits, so it is for tests, benchmarks and hosts between
// blocks, never inside one. The counters may be read anywhere. Destroying the
// reclaimer destroys everything still waiting, then stops the helper.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "ring/ring_pool.hpp"

namespace engine {

// An owned object of any type, with the function that destroys it.
struct Retired {
    void (*destroy)(void* object);
    void* object;

    // `value` moved into an object of its own on the heap.
    template <class T>
    static Retired of(T value) {
        return Retired{[](void* object) { delete static_cast<T*>(object); },
                       new T(std::move(value))};
    }
};

class RetiredQueue;

// The ring memory a plan wants by default (audio_thread.hpp): what the demo
// score's rings take is resident from the start, a margin is kept resident
// past what rings use, and ready memory beyond that margin goes back
// to the system after two seconds.
ring::RingPool::Sizes default_ring_pool_sizes();

class Reclaimer {
public:
    struct Sizes {
        std::size_t queue = 4096;      // objects on their way at once
        std::size_t overflow = 16384;  // kept for later blocks when the queue is full
        // The ring memory it makes when it is given none.
        ring::RingPool::Sizes rings = default_ring_pool_sizes();
    };

    // Makes ring memory of its own from `sizes.rings` (by default
    // default_ring_pool_sizes(): 512 MB reserved, settling for as little as
    // 64 MB, 72 MB of it made resident on the calling thread, which takes
    // tens of milliseconds), then starts the helper thread. It tells nobody
    // what it got (ring_pool() says) and sets no allocator up: a host that
    // wants to know, or to run on the program's allocator, calls
    // set_up_memory() and hands its pool to the constructor below.
    explicit Reclaimer(Sizes sizes);
    Reclaimer() : Reclaimer(Sizes{}) {}
    // With the ring memory the host set up. Null makes no ring memory at all:
    // every long ring an update builds then maps its own storage (one system
    // call in the update block; the helper unmaps it).
    // Each constructor throws std::system_error when the helper thread cannot
    // start (a limit on threads or on memory), and std::bad_alloc; the ring
    // memory it was given then goes. An engine without a reclaimer plays on.
    Reclaimer(Sizes sizes, ring::RingPool::Handle rings);
    explicit Reclaimer(ring::RingPool::Handle rings) : Reclaimer(Sizes{}, std::move(rings)) {}
    ~Reclaimer();
    Reclaimer(const Reclaimer&) = delete;
    Reclaimer& operator=(const Reclaimer&) = delete;

    // Hands `value` to the helper thread, which destroys it. When the queue is
    // full it waits in the overflow list for a later block; when that is full
    // too (an update that releases tens of thousands of objects), it is
    // destroyed here, as the last resort.
    template <class T>
    void retire(T value) {
        defer(Retired::of(std::move(value)));
    }
    void defer(Retired retired);

    // The end of an update: moves what waits in the overflow list into the
    // queue and wakes the helper to destroy it and to tend the ring memory.
    void flush();
    // The start of a block: the same, when objects wait in the overflow list,
    // and takes the ring storage the helper cleared back (a load or two when
    // there is nothing to do).
    void hand_over_overflow() {
        if (rings_) rings_->collect_cleared();
        if (!overflow_.empty()) flush();
    }

    // Where the rings that updates build take their storage; null when the
    // address space for it could not be had.
    ring::StorageSource* ring_storage() { return rings_.get(); }
    const ring::RingPool* ring_pool() const { return rings_.get(); }

    // Objects destroyed on the owner's thread because the overflow list was full.
    std::size_t destroyed_in_place() const {
        return destroyed_in_place_.load(std::memory_order_relaxed);
    }

    // Hands over what waits in the overflow list and waits until the helper
    // has destroyed everything handed over so far and done all the ring work
    // there is (the owner, between blocks: it waits).
    void wait_until_idle();

private:
    // The helper thread's whole life.
    void run();
    void destroy_waiting();
    void sleep_until_flush(std::uint32_t seen);
    void move_overflow();

    ring::RingPool::Handle rings_;
    std::unique_ptr<RetiredQueue> queue_;
    std::vector<Retired> overflow_;  // audio thread; in order, from overflow_next_
    std::size_t overflow_next_ = 0;
    std::atomic<std::size_t> destroyed_in_place_{0};
    // The count of flushes so far (the helper waits for it to change), and
    // the count the helper has finished.
    std::atomic<std::uint32_t> flushes_{0};
    std::atomic<std::uint32_t> handled_{0};
    std::atomic<bool> sleeping_{false};  // the helper is about to wait, or waits
    std::atomic<bool> stopping_{false};
    std::thread helper_;
};

}  // namespace engine
