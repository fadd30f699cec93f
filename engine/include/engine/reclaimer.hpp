// The engine's helper off the audio thread. A score update runs inside one
// audio block, so whatever the update releases (removed nodes with their
// rings, old chain tables and maps) is handed here to be destroyed on the
// helper's own thread, and the long rings the update builds take memory that
// the helper made resident and cleared ahead (a ring::RingPool).
//
// The host makes one and gives it to the engine (MusicEngine::reclaimer)
// before the engine's first block, and keeps it there: rings hold on to the
// memory it gave them. An engine without one frees on the audio thread and
// maps its rings lazily.
//
// Threads: the audio thread is the only one that calls retire(), flush() and
// hand_over_overflow(); none of them locks, waits or makes a system call, but
// flush(), which wakes the helper (one futex wake). Destroying the reclaimer
// destroys everything still waiting, then stops the helper.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/retired_queue.hpp"
#include "ring/ring_pool.hpp"

namespace engine {

class Reclaimer {
public:
    struct Sizes {
        std::size_t queue = 4096;      // objects on their way at once
        std::size_t overflow = 16384;  // kept for later blocks when the queue is full
        // Ring memory: the address space; resident from the start (the demo
        // score's rings take 65 MB, all built in its first block); kept
        // resident ahead of what rings use, for the rings of later updates.
        ring::RingPool::Sizes rings{std::size_t{1} << 30, std::size_t{72} << 20,
                                    std::size_t{32} << 20};
    };

    // Makes the ring memory resident on the calling thread, then starts the
    // helper thread.
    explicit Reclaimer(Sizes sizes);
    Reclaimer() : Reclaimer(Sizes{}) {}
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
    // The start of a block: the same, when objects wait in the overflow list
    // (nothing otherwise).
    void hand_over_overflow() {
        if (!overflow_.empty()) flush();
    }

    // Where the rings that updates build take their storage; null when the
    // address space for it could not be had.
    ring::StorageSource* ring_storage() { return rings_.get(); }
    const ring::RingPool* ring_pool() const { return rings_.get(); }

    // Objects destroyed on the audio thread because the overflow list was full.
    std::size_t destroyed_in_place() const { return destroyed_in_place_; }

    // Waits until the helper has destroyed everything handed over so far and
    // tended the ring memory (tests and benchmarks; never the audio thread).
    void wait_until_idle();

private:
    void run();
    void destroy_waiting();
    void move_overflow();

    std::unique_ptr<ring::RingPool> rings_;
    RetiredQueue queue_;
    std::vector<Retired> overflow_;  // audio thread; in order, from overflow_next_
    std::size_t overflow_next_ = 0;
    std::size_t destroyed_in_place_ = 0;
    // The count of flushes so far (the helper waits for it to change), and
    // the count the helper has finished.
    std::atomic<std::uint32_t> flushes_{0};
    std::atomic<std::uint32_t> handled_{0};
    std::atomic<bool> stopping_{false};
    std::thread helper_;
};

}  // namespace engine
