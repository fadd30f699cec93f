// Memory for long rings that is resident and zeroed before a ring needs it.
//
// A ring built on the audio thread inside a score update must neither clear
// megabytes nor fault its pages in there (a fault costs microseconds, more in
// a virtual machine, and a fresh mapping's first one much more), and one that
// is dropped there must not unmap its pages. The pool reserves one range of
// address space and hands out only the part that is ready: faulted in and
// zero. Its helper thread makes more of it ready, a margin past the highest
// storage handed out, clears the storage dropped rings give back before it is
// handed out again, and unmaps the storage of rings that had to map their own
// (when the ready part had no room for them). The thread that builds rings
// takes storage with no system call and no clearing.
//
// Threads: take() on the owner thread (the one with the pool installed as its
// StorageSource; one at a time), give_back() and unmap_later() on any thread,
// tend() on the helper thread. None of them locks or waits for another, and
// the helper never touches memory the owner may use.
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
        std::size_t prepared;  // made ready when the pool is made
        std::size_t ahead;     // kept ready past the highest storage handed out
    };

    // Null when the address space cannot be had. Making the prepared part
    // ready happens here, on the calling thread.
    static std::unique_ptr<RingPool> create(Sizes sizes);
    // Unmaps the pool and every ring storage still waiting to be unmapped.
    ~RingPool();
    RingPool(const RingPool&) = delete;
    RingPool& operator=(const RingPool&) = delete;

    // The first free ready storage of `bytes` (whole pages) by address,
    // zeroed; null when no free ready range is that long.
    float* take(std::size_t bytes) override;
    // Queues the storage for clearing; take() hands it out again after tend().
    void give_back(float* storage, std::size_t bytes) override;
    // Queues a ring's own mapping to be unmapped by tend().
    void unmap_later(float* storage, std::size_t bytes) override;

    // The helper thread's work: unmaps what waits to be unmapped, clears the
    // storage given back and returns it to take(), then makes the pool ready
    // up to `ahead` bytes past the highest storage handed out. Returns whether
    // there was anything to do.
    bool tend();

    // Bytes ready so far, from the start of the pool.
    std::size_t ready_bytes() const;
    // The end of the highest storage handed out, from the start of the pool.
    std::size_t high_water_bytes() const;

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
        std::size_t size;  // pages of pool storage; bytes of a ring's own mapping
    };

    RingPool(char* base, std::size_t page, std::size_t pages, std::size_t ahead_pages);
    static void push(std::atomic<Waiting*>& stack, Waiting* waiting);
    bool unmap_waiting();
    void take_cleared();
    void free_range(Range range);

    char* base_;
    std::size_t page_;
    std::size_t pages_;
    std::size_t ahead_pages_;
    std::vector<Range> free_;                   // owner thread; by address, never adjacent
    std::atomic<Waiting*> returned_{nullptr};   // given back, not yet cleared
    std::atomic<Waiting*> cleared_{nullptr};    // cleared, not yet back in free_
    std::atomic<Waiting*> unmapping_{nullptr};  // rings' own mappings to unmap
    std::atomic<std::size_t> high_water_{0};    // pages; written by the owner
    std::atomic<std::size_t> ready_{0};         // pages; written by the helper
};

}  // namespace ring
