// Memory for long rings that is resident and zeroed before a ring needs it.
//
// A ring built on the audio thread inside a score update must neither clear
// megabytes nor fault its pages in there (a fault costs microseconds, more in
// a virtual machine, and a fresh mapping's first one much more). The pool
// reserves one range of address space; its helper thread makes the part in
// use, plus a margin ahead of it, resident, and clears storage that dropped
// rings give back before handing it out again. The thread that builds rings
// takes storage with no system call and no clearing.
//
// Threads: take() on the owner thread (the one with the pool installed as its
// StorageSource; one at a time), give_back() on any thread, tend() on the
// helper thread. None of them locks or waits for another.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "ring/storage_source.hpp"

namespace ring {

class RingPool final : public StorageSource {
public:
    struct Sizes {
        std::size_t reserve;   // address space the pool hands out, at most
        std::size_t prepared;  // made resident when the pool is made
        std::size_t ahead;     // kept resident past the highest storage handed out
    };

    // Null when the address space cannot be had. Making the prepared part
    // resident happens here, on the calling thread.
    static std::unique_ptr<RingPool> create(Sizes sizes);
    ~RingPool();
    RingPool(const RingPool&) = delete;
    RingPool& operator=(const RingPool&) = delete;

    // The first free storage of `bytes` (whole pages) by address, zeroed; null
    // when no free range is that long.
    float* take(std::size_t bytes) override;
    // Queues the storage for clearing; take() hands it out again after tend().
    void give_back(float* storage, std::size_t bytes) override;

    // The helper thread's work: clears the storage given back and returns it
    // to take(), then makes the pool resident up to `ahead` bytes past the
    // highest storage handed out. Returns whether there was anything to do.
    bool tend();

    // Bytes made resident so far, from the start of the pool.
    std::size_t resident_bytes() const;
    // The end of the highest storage handed out, from the start of the pool.
    std::size_t high_water_bytes() const;

private:
    // A free range, in pages from the start of the pool.
    struct Range {
        std::size_t first;
        std::size_t pages;
    };
    // The header a returned range carries in its own first bytes while it
    // waits on one of the two stacks.
    struct Returned {
        Returned* next;
        std::size_t pages;
    };

    RingPool(char* base, std::size_t page, std::size_t pages, std::size_t ahead_pages);
    static void push(std::atomic<Returned*>& stack, Returned* range);
    void take_cleared();
    void free_range(Range range);

    char* base_;
    std::size_t page_;
    std::size_t pages_;
    std::size_t ahead_pages_;
    std::vector<Range> free_;                   // owner thread; by address, never adjacent
    std::atomic<Returned*> returned_{nullptr};  // given back, not yet cleared
    std::atomic<Returned*> cleared_{nullptr};   // cleared, not yet back in free_
    std::atomic<std::size_t> high_water_{0};    // pages
    std::atomic<std::size_t> resident_{0};      // pages
};

}  // namespace ring
