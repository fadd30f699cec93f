#include "ring/ring_pool.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "ring/resident_memory.hpp"

namespace ring {
namespace {

// Free ranges the owner keeps without growing its list: every long ring of a
// score splits at most one range in two.
constexpr std::size_t kFreeRanges = 4096;

}  // namespace

std::unique_ptr<RingPool> RingPool::create(Sizes sizes) {
    const std::size_t page = page_bytes();
    const std::size_t pages = sizes.reserve / page;
    if (pages == 0) return nullptr;
    void* base = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    std::unique_ptr<RingPool> pool(
        new RingPool(static_cast<char*>(base), page, pages, sizes.ahead / page));
    const std::size_t prepared = std::min(sizes.prepared / page, pages);
    make_resident(base, prepared * page);
    pool->ready_.store(prepared, std::memory_order_release);
    return pool;
}

RingPool::RingPool(char* base, std::size_t page, std::size_t pages, std::size_t ahead_pages)
    : base_(base), page_(page), pages_(pages), ahead_pages_(ahead_pages) {
    free_.reserve(kFreeRanges);
    free_.push_back(Range{0, pages});
}

RingPool::~RingPool() {
    unmap_waiting();
    munmap(base_, pages_ * page_);
}

void RingPool::push(std::atomic<Waiting*>& stack, Waiting* waiting) {
    Waiting* head = stack.load(std::memory_order_relaxed);
    do {
        waiting->next = head;
    } while (!stack.compare_exchange_weak(head, waiting, std::memory_order_release,
                                          std::memory_order_relaxed));
}

float* RingPool::take(std::size_t bytes) {
    const std::size_t pages = (bytes + page_ - 1) / page_;
    if (pages == 0) return nullptr;
    take_cleared();
    const std::size_t ready = ready_.load(std::memory_order_acquire);
    for (auto range = free_.begin(); range != free_.end() && range->first < ready; ++range) {
        if (std::min(range->first + range->pages, ready) - range->first < pages) continue;
        const std::size_t first = range->first;
        range->first += pages;
        range->pages -= pages;
        if (range->pages == 0) free_.erase(range);
        if (first + pages > high_water_.load(std::memory_order_relaxed)) {
            high_water_.store(first + pages, std::memory_order_relaxed);
        }
        return reinterpret_cast<float*>(base_ + first * page_);
    }
    return nullptr;
}

void RingPool::give_back(float* storage, std::size_t bytes) {
    push(returned_, new (storage) Waiting{nullptr, (bytes + page_ - 1) / page_});
}

void RingPool::unmap_later(float* storage, std::size_t bytes) {
    push(unmapping_, new (storage) Waiting{nullptr, bytes});
}

bool RingPool::unmap_waiting() {
    Waiting* mapping = unmapping_.exchange(nullptr, std::memory_order_acquire);
    const bool any = mapping != nullptr;
    while (mapping != nullptr) {
        Waiting* const next = mapping->next;
        munmap(mapping, mapping->size);
        mapping = next;
    }
    return any;
}

void RingPool::take_cleared() {
    Waiting* range = cleared_.exchange(nullptr, std::memory_order_acquire);
    while (range != nullptr) {
        Waiting* const next = range->next;
        const std::size_t pages = range->size;
        const auto first = static_cast<std::size_t>(reinterpret_cast<char*>(range) - base_) / page_;
        // The header was the last part of the range that was not zero.
        std::memset(static_cast<void*>(range), 0, sizeof(Waiting));
        free_range(Range{first, pages});
        range = next;
    }
}

void RingPool::free_range(Range range) {
    auto after =
        std::lower_bound(free_.begin(), free_.end(), range.first,
                         [](const Range& r, std::size_t first) { return r.first < first; });
    if (after != free_.begin()) {
        auto before = after - 1;
        if (before->first + before->pages == range.first) {
            before->pages += range.pages;
            if (after != free_.end() && before->first + before->pages == after->first) {
                before->pages += after->pages;
                free_.erase(after);
            }
            return;
        }
    }
    if (after != free_.end() && range.first + range.pages == after->first) {
        after->first = range.first;
        after->pages += range.pages;
        return;
    }
    free_.insert(after, range);
}

bool RingPool::tend() {
    bool worked = unmap_waiting();
    Waiting* range = returned_.exchange(nullptr, std::memory_order_acquire);
    while (range != nullptr) {
        Waiting* const next = range->next;
        const std::size_t pages = range->size;
        std::memset(static_cast<void*>(range), 0, pages * page_);
        push(cleared_, new (range) Waiting{nullptr, pages});
        range = next;
        worked = true;
    }
    // Past the ready part lies memory the owner has not been handed, so it
    // can be faulted in here while the owner works.
    const std::size_t target =
        std::min(pages_, high_water_.load(std::memory_order_relaxed) + ahead_pages_);
    const std::size_t ready = ready_.load(std::memory_order_relaxed);
    if (ready < target) {
        make_resident(base_ + ready * page_, (target - ready) * page_);
        ready_.store(target, std::memory_order_release);
        worked = true;
    }
    return worked;
}

std::size_t RingPool::ready_bytes() const { return ready_.load(std::memory_order_relaxed) * page_; }

std::size_t RingPool::high_water_bytes() const {
    return high_water_.load(std::memory_order_relaxed) * page_;
}

}  // namespace ring
