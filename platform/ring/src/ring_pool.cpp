#include "ring/ring_pool.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ring/resident_memory.hpp"

namespace ring {
namespace {

// Free ranges the owner keeps without growing its list: every ring of a
// score splits at most one range in two.
constexpr std::size_t kFreeRanges = 4096;

// The most one step of the helper clears or faults in, so that it can see to
// other work between steps (the storage given back first of all, which a
// storm of updates needs again soon): faulting in fresh pages costs several
// times what clearing resident ones does.
constexpr std::size_t kClearStepBytes = std::size_t{2} << 20;
constexpr std::size_t kGrowStepBytes = std::size_t{256} << 10;

// What take() clears of the storage given back, at most, when it finds no
// ready room: short-lived rings have written a page or two, which costs less
// than refusing a ring in a storm of updates that outpaces the helper.
constexpr std::size_t kOwnerClearBytes = std::size_t{256} << 10;

// Attempts at a range before take() gives up, when the helper keeps giving
// back the memory it picks (each attempt sees a lower ready end).
constexpr int kTakeAttempts = 3;

}  // namespace

RingPool::Handle RingPool::create(Sizes sizes) {
    const std::size_t page = page_bytes();
    const std::size_t pages = sizes.reserve / page;
    if (pages == 0) return nullptr;
    void* base = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    Handle pool(new RingPool(static_cast<char*>(base), page, pages, sizes));
    const std::size_t prepared = std::min(sizes.prepared / page, pages);
    make_resident(base, prepared * page);
    pool->ready_.store(prepared, std::memory_order_release);
    pool->peak_ready_.store(prepared, std::memory_order_relaxed);
    return pool;
}

RingPool::RingPool(char* base, std::size_t page, std::size_t pages, Sizes sizes)
    : base_(base),
      page_(page),
      pages_(pages),
      ahead_pages_(sizes.ahead / page),
      linger_(sizes.linger) {
    free_.reserve(kFreeRanges);
    free_.push_back(Range{0, pages});
}

RingPool::~RingPool() {
    free_heap_blocks();
    munmap(base_, pages_ * page_);
}

void RingPool::free_later(void* block) { push(heap_blocks_, new (block) Waiting{nullptr, 0, 0}); }

bool RingPool::free_heap_blocks() {
    Waiting* block = heap_blocks_.exchange(nullptr, std::memory_order_acquire);
    const bool any = block != nullptr;
    while (block != nullptr) {
        Waiting* const next = block->next;
        std::free(block);
        block = next;
    }
    return any;
}

void RingPool::release_hold() {
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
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
    if (pages == 0 || pages > pages_) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    collect_cleared();
    bool cleared_here = false;
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        const std::optional<Range> range = carve(pages, ready_.load(std::memory_order_seq_cst));
        if (!range) {
            if (cleared_here || !clear_here()) break;
            cleared_here = true;
            continue;
        }
        // The helper lowers the ready end before it looks at the top it may
        // give back from, and carve() raised the top before this look at the
        // ready end: one of the two sees the other.
        if (ready_.load(std::memory_order_seq_cst) >= range->first + range->pages) {
            holds_.fetch_add(1, std::memory_order_relaxed);
            return reinterpret_cast<float*>(base_ + range->first * page_);
        }
        free_range(*range);
        publish_top();
    }
    refused_.fetch_add(1, std::memory_order_relaxed);
    wanted_.fetch_add(pages, std::memory_order_relaxed);
    return nullptr;
}

std::optional<RingPool::Range> RingPool::carve(std::size_t pages, std::size_t ready) {
    for (auto range = free_.begin(); range != free_.end() && range->first < ready; ++range) {
        if (std::min(range->first + range->pages, ready) - range->first < pages) continue;
        const std::size_t first = range->first;
        range->first += pages;
        range->pages -= pages;
        if (range->pages == 0) free_.erase(range);
        publish_top();
        return Range{first, pages};
    }
    return std::nullopt;
}

void RingPool::give_back(float* storage, std::size_t bytes, std::size_t written) {
    const std::size_t pages = (bytes + page_ - 1) / page_;
    // The header goes into the first page, which is cleared in any case.
    const std::size_t written_pages =
        std::clamp<std::size_t>((written + page_ - 1) / page_, 1, pages);
    push(returned_, new (storage) Waiting{nullptr, pages, written_pages});
    release_hold();
}

void RingPool::collect_cleared() {
    if (cleared_.load(std::memory_order_relaxed) == nullptr) return;
    Waiting* range = cleared_.exchange(nullptr, std::memory_order_acquire);
    while (range != nullptr) {
        Waiting* const next = range->next;
        const std::size_t pages = range->pages;
        const auto first = static_cast<std::size_t>(reinterpret_cast<char*>(range) - base_) / page_;
        // The header was the last part of the range that was not zero.
        std::memset(static_cast<void*>(range), 0, sizeof(Waiting));
        free_range(Range{first, pages});
        range = next;
    }
    publish_top();
}

bool RingPool::clear_here() {
    Waiting* range = returned_.exchange(nullptr, std::memory_order_acquire);
    std::size_t budget = kOwnerClearBytes;
    bool any = false;
    while (range != nullptr) {
        Waiting* const next = range->next;
        const std::size_t bytes = range->written_pages * page_;
        if (bytes <= budget) {
            budget -= bytes;
            const std::size_t pages = range->pages;
            const auto first =
                static_cast<std::size_t>(reinterpret_cast<char*>(range) - base_) / page_;
            std::memset(static_cast<void*>(range), 0, bytes);
            free_range(Range{first, pages});
            cleared_here_.fetch_add(bytes, std::memory_order_relaxed);
            any = true;
        } else {
            push(returned_, range);  // the helper's
        }
        range = next;
    }
    if (any) publish_top();
    return any;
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

void RingPool::publish_top() {
    std::size_t top = pages_;
    if (!free_.empty() && free_.back().first + free_.back().pages == pages_) {
        top = free_.back().first;
    }
    top_.store(top, std::memory_order_seq_cst);
}

bool RingPool::clear_step() {
    if (!clearing_) {
        if (to_clear_ == nullptr)
            to_clear_ = returned_.exchange(nullptr, std::memory_order_acquire);
        if (to_clear_ == nullptr) return false;
        Waiting* const range = to_clear_;
        to_clear_ = range->next;
        clearing_ = Clearing{range, range->pages, range->written_pages * page_};
    }
    // From the end, so that the header goes last.
    const std::size_t bytes = std::min(clearing_->left, kClearStepBytes);
    clearing_->left -= bytes;
    std::memset(reinterpret_cast<char*>(clearing_->range) + clearing_->left, 0, bytes);
    if (clearing_->left == 0) {
        push(cleared_, new (clearing_->range) Waiting{nullptr, clearing_->pages, 1});
        clearing_.reset();
    }
    return true;
}

bool RingPool::grow_step(std::size_t target) {
    const std::size_t ready = ready_.load(std::memory_order_relaxed);
    if (ready >= target) return false;
    // Past the ready end lies memory the owner has not been handed, so it can
    // be faulted in here while the owner works.
    const std::size_t pages = std::min(target - ready, kGrowStepBytes / page_);
    make_resident(base_ + ready * page_, pages * page_);
    ready_.store(ready + pages, std::memory_order_seq_cst);
    if (ready + pages > peak_ready_.load(std::memory_order_relaxed)) {
        peak_ready_.store(ready + pages, std::memory_order_relaxed);
    }
    return true;
}

bool RingPool::give_back_step(std::size_t target, Clock::time_point now) {
    const std::size_t ready = ready_.load(std::memory_order_relaxed);
    if (ready <= std::min(pages_, target + ahead_pages_)) {
        excess_since_.reset();
        return false;
    }
    if (!excess_since_) excess_since_ = now;
    if (now - *excess_since_ < linger_) return false;
    // The owner hands out nothing past the lowered ready end from here on; if
    // it took storage past it meanwhile, the top says so and the end goes back.
    ready_.store(target, std::memory_order_seq_cst);
    if (top_.load(std::memory_order_seq_cst) + ahead_pages_ > target) {
        ready_.store(ready, std::memory_order_seq_cst);
        return false;
    }
    madvise(base_ + target * page_, (ready - target) * page_, MADV_DONTNEED);
    released_.fetch_add(ready - target, std::memory_order_relaxed);
    excess_since_.reset();
    return true;
}

bool RingPool::tend(Clock::time_point now) {
    if (free_heap_blocks()) return true;
    if (clear_step()) return true;
    const std::size_t top = top_.load(std::memory_order_seq_cst);
    extra_ += wanted_.exchange(0, std::memory_order_relaxed);
    if (grow_step(std::min(pages_, top + ahead_pages_ + extra_))) return true;
    extra_ = 0;
    return give_back_step(std::min(pages_, top + ahead_pages_), now);
}

std::size_t RingPool::ready_bytes() const { return ready_.load(std::memory_order_relaxed) * page_; }

std::size_t RingPool::high_water_bytes() const {
    return top_.load(std::memory_order_relaxed) * page_;
}

std::size_t RingPool::peak_ready_bytes() const {
    return peak_ready_.load(std::memory_order_relaxed) * page_;
}

std::size_t RingPool::cleared_here_bytes() const {
    return cleared_here_.load(std::memory_order_relaxed);
}

std::size_t RingPool::released_bytes() const {
    return released_.load(std::memory_order_relaxed) * page_;
}

}  // namespace ring
