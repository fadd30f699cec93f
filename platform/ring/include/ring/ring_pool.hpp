// Memory for rings that is zeroed before a ring needs it, and mostly resident.
//
// A ring built on the audio thread inside a score update must neither clear
// its storage nor fault its pages in there (a fault costs microseconds, more
// in a virtual machine), nor map or unmap memory (a system call that takes
// the process's memory map lock, which another thread populating pages may
// hold). The pool reserves one range of address space; every free range in
// it is zero. The thread that builds rings takes storage with no system call
// and no clearing: first from the ready part, which the helper faulted in
// ahead (but for storage given back to the system, below), and when no ready
// range is long enough, from the address space past it, whose untouched
// pages are zero too and fault in one at a time as the ring first writes
// them (a block writes a page or two of each ring). It is refused only when
// no free range of the whole reservation is that long.
//
// The helper thread does the rest in small steps (tend()), so that whoever
// runs it can attend to other work in between: it clears the part of the
// storage dropped rings give back that they wrote (a megabyte or more of it
// it gives back to the system instead, which hands the pages out zeroed on
// their next touch), keeps a margin ready past the highest storage in use
// (faulting in the pages of rings taken past the ready end on the way), and
// when more than the margin has been ready past that for `linger`, gives the
// pages beyond the margin back to the system. Storage given back to the
// system and taken again is like address space past the ready end: the take
// counts as late, and the helper makes its pages resident behind the ring.
// So after any sequence of takes, once the helper has caught up, the rings'
// first writes fault in nothing.
//
// Where the system refuses to take memory back (a host that locked its
// memory with mlockall: MADV_DONTNEED fails on locked pages), nothing is
// counted as given back: storage a long ring wrote is cleared by hand, in
// steps, and the margin stays resident. Every free range stays zero either
// way. The reservation is kept out of transparent huge pages
// (address_space.hpp).
//
// Threads: take() and collect_cleared() on the owner thread (the one with the
// pool installed as its StorageSource; one at a time), give_back() and
// unmap_later() on any thread, tend() on the helper thread, the counters
// anywhere. None of them locks or waits for another; the helper writes no
// memory the owner may use (it faults pages in without changing them).
//
// Lifetime: the pool lives while its owner handle or any storage it handed
// out does. Dropping the handle (the engine's reclaimer going away) while
// rings still hold storage is safe: the last ring to give its storage back
// unmaps the pool, on whichever thread drops it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "ring/storage_source.hpp"

namespace ring {

class ChunkMap;

class RingPool final : public StorageSource {
    struct Drop {
        void operator()(RingPool* pool) const { pool->release_hold(); }
    };

public:
    using Clock = std::chrono::steady_clock;

    struct Sizes {
        std::size_t reserve;   // address space the pool hands out, at most
        std::size_t prepared;  // made ready when the pool is made
        std::size_t ahead;     // kept ready past the highest storage in use
        // How long more than `ahead` may stay ready past it unused before
        // the helper gives what lies beyond `ahead` back.
        Clock::duration linger = std::chrono::seconds(2);
        // Less address space to settle for when `reserve` cannot be had (an
        // address space limit, strict overcommit): the pool takes the most it
        // can, halving, down to this. 0: `reserve` or nothing.
        std::size_t reserve_at_least = 0;
    };

    // The owner's handle: the pool lives on after it while rings hold storage.
    using Handle = std::unique_ptr<RingPool, Drop>;

    // Null when not even `reserve_at_least` of address space can be had.
    // Making the prepared part ready happens here, on the calling thread.
    static Handle create(Sizes sizes);
    RingPool(const RingPool&) = delete;
    RingPool& operator=(const RingPool&) = delete;

    // The first free storage of `bytes` (whole pages) by address, zeroed:
    // ready storage when a ready range is that long (else counted in late());
    // null (counted in refused()) when no free range at all is.
    float* take(std::size_t bytes) override;
    // Queues the storage for clearing (its written part); take() hands it
    // out again once the helper cleared it.
    void give_back(float* storage, std::size_t bytes, std::size_t written) override;
    // Queues the mapping for tend() to unmap.
    void unmap_later(void* mapping, std::size_t bytes) override;
    // Takes the storage the helper cleared back into the free ranges, so that
    // the highest storage in use comes down when rings at the top are gone.
    // take() does this itself; the owner calls it between updates too (one
    // load when there is nothing to take back).
    void collect_cleared();

    // One step of the helper's work, at time `now`: unmapping what waits to
    // be unmapped, clearing part of the storage given back (up to a few
    // megabytes), making part of the margin ready, or giving the memory
    // beyond it back. False when there was nothing to do.
    bool tend(Clock::time_point now = Clock::now());
    // Whether memory past the margin waits for `linger` to pass (the helper
    // thread: it should call tend() again after a while, work or not).
    bool lingering() const { return excess_since_.has_value(); }

    // Bytes ready (resident and zeroed, in use or not), from the start of the pool.
    std::size_t ready_bytes() const;
    // The end of the highest storage in use or waiting to be cleared, from
    // the start of the pool; comes down when that storage is free again.
    std::size_t high_water_bytes() const;
    // The most ready_bytes() has ever been.
    std::size_t peak_ready_bytes() const;
    // The address space the pool got.
    std::size_t reserved_bytes() const;
    // Storage handed out that was not all ready: its pages fault in as the
    // ring first writes them.
    std::size_t late() const;
    // Rings refused because no free range of the reservation was long enough.
    std::size_t refused() const { return refused_.load(std::memory_order_relaxed); }
    // Bytes given back to the system beyond the margin, so far (only what
    // the system took back: a host whose memory is locked refuses).
    std::size_t released_bytes() const;
    // Bytes of storage given back by rings that had written a megabyte or
    // more, given back to the system rather than cleared, so far (where
    // the system refused, the storage was cleared and is not counted).
    std::size_t discarded_bytes() const;
    // Whether the reservation is out of transparent huge pages (see
    // address_space.hpp).
    bool huge_pages_off() const { return huge_pages_off_; }

private:
    // A free range, in pages from the start of the pool.
    struct Range {
        std::size_t first;
        std::size_t pages;
    };
    // The header storage carries in its own first bytes while it waits on one
    // of the stacks.
    struct Waiting {
        Waiting* next;
        std::size_t pages;          // bytes, for a mapping waiting to be unmapped
        std::size_t written_pages;  // from the start; the rest is zero
    };
    // Storage the helper is clearing, from the end towards its header.
    struct Clearing {
        Waiting* range;
        std::size_t pages;
        std::size_t left;  // bytes still to clear, from the start
    };

    RingPool(char* base, std::size_t page, std::size_t pages, Sizes sizes);
    ~RingPool();
    void release_hold();
    static void push(std::atomic<Waiting*>& stack, Waiting* waiting);
    void free_range(Range range);
    void publish_top();
    std::optional<Range> carve(std::size_t pages, std::size_t bound);
    bool unmap_own_mappings();
    bool clear_step();
    void discard_written(Clearing& clearing);
    bool request_resident(Range range);
    bool populate_step();
    bool grow_step(std::size_t target);
    bool give_back_step(std::size_t target, Clock::time_point now);

    char* base_;
    std::size_t page_;
    std::size_t pages_;
    std::size_t ahead_pages_;
    Clock::duration linger_;
    bool huge_pages_off_ = false;
    // Pages below the ready end that were given back to the system (storage
    // a long ring wrote), so not resident: marked by the helper, moved by the
    // owner when it hands them out again ...
    std::unique_ptr<ChunkMap> not_resident_;
    // ... into this, for the helper to make them resident behind the ring
    // that took them, as it does with address space past the ready end.
    std::unique_ptr<ChunkMap> to_populate_;
    std::atomic<bool> populate_pending_{false};
    std::atomic<std::size_t> holds_{1};  // the handle and every storage handed out
    // Owner thread.
    std::vector<Range> free_;     // by address, never adjacent
    std::size_t handed_out_ = 0;  // storage taken, not yet back in free_
    // Helper thread.
    Waiting* to_clear_ = nullptr;  // taken from returned_, not yet begun
    std::optional<Clearing> clearing_;
    std::optional<Clock::time_point> excess_since_;
    bool populating_ = false;
    std::size_t populate_word_ = 0;
    // The ready end at which the system last refused to take memory back (0:
    // none since the ready end last grew).
    std::size_t release_refused_at_ = 0;
    // Shared.
    std::atomic<Waiting*> returned_{nullptr};      // given back, not yet cleared
    std::atomic<Waiting*> cleared_{nullptr};       // cleared, not yet back in free_
    std::atomic<Waiting*> own_mappings_{nullptr};  // rings' own mappings, to be unmapped
    std::atomic<std::size_t> top_{0};              // pages; written by the owner
    std::atomic<std::size_t> ready_{0};            // pages; written by the helper
    // Pages past which the owner takes nothing: all of them but while the
    // helper gives memory back. Written by the helper.
    std::atomic<std::size_t> limit_;
    std::atomic<std::size_t> peak_ready_{0};  // pages; written by the helper
    std::atomic<std::size_t> refused_{0};
    std::atomic<std::size_t> released_{0};  // pages
    std::atomic<std::size_t> late_{0};
    std::atomic<std::size_t> discarded_{0};  // pages
};

}  // namespace ring
