#include "ring/ring_pool.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "chunk_map.hpp"
#include "ring/address_space.hpp"
#include "ring/memory_advice.hpp"
#include "ring/resident_memory.hpp"

namespace ring {
namespace {

// Storage handed out at once, at most: free ranges are never adjacent, so
// there is at most one more of them than of storage handed out (and at most
// half as many as pages), and the owner's list of them, made with room for
// that many, never grows on the audio thread. Past this a take is refused:
// the ring maps its own.
constexpr std::size_t kMostHandedOut = 16383;

// The most one step of the helper clears or faults in, so that it can see to
// other work between steps (the storage given back first of all, which a
// storm of updates needs again soon): faulting in fresh pages costs several
// times what clearing resident ones does.
constexpr std::size_t kClearStepBytes = std::size_t{2} << 20;
constexpr std::size_t kGrowStepBytes = std::size_t{256} << 10;

// Storage given back with at least this much written is handed back to the
// system rather than cleared: a short-lived ring wrote a page or two, which
// the next ring finds resident; a long one that played for a while wrote
// megabytes, which would stay resident for nothing.
constexpr std::size_t kDiscardBytes = std::size_t{1} << 20;

// Attempts at a range before take() gives up, when the helper keeps giving
// back the memory it picks (each attempt sees a lower limit).
constexpr int kTakeAttempts = 3;

}  // namespace

RingPool::Handle RingPool::create(Sizes sizes) {
    const AddressSpace space = reserve_address_space(sizes.reserve, sizes.reserve_at_least);
    if (space.start == nullptr) return nullptr;
    const std::size_t page = page_bytes();
    const std::size_t pages = space.bytes / page;
    Handle pool(new RingPool(static_cast<char*>(space.start), page, pages, sizes));
    pool->huge_pages_off_ = space.huge_pages_off;
    const std::size_t prepared = std::min(sizes.prepared / page, pages);
    make_resident(space.start, prepared * page);
    pool->ready_.store(prepared, std::memory_order_release);
    pool->peak_ready_.store(prepared, std::memory_order_relaxed);
    return pool;
}

RingPool::RingPool(char* base, std::size_t page, std::size_t pages, Sizes sizes)
    : base_(base),
      page_(page),
      pages_(pages),
      ahead_pages_(sizes.ahead / page),
      linger_(sizes.linger),
      not_resident_(std::make_unique<ChunkMap>(pages)),
      to_populate_(std::make_unique<ChunkMap>(pages)),
      limit_(pages) {
    free_.reserve(std::min((pages + 1) / 2, kMostHandedOut + 1));
    free_.push_back(Range{0, pages});
}

RingPool::~RingPool() {
    unmap_own_mappings();
    munmap(base_, pages_ * page_);
}

void RingPool::unmap_later(void* mapping, std::size_t bytes) {
    push(own_mappings_, new (mapping) Waiting{nullptr, bytes, 0});
}

bool RingPool::unmap_own_mappings() {
    Waiting* mapping = own_mappings_.exchange(nullptr, std::memory_order_acquire);
    const bool any = mapping != nullptr;
    while (mapping != nullptr) {
        Waiting* const next = mapping->next;
        munmap(mapping, mapping->pages);
        mapping = next;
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
    collect_cleared();
    if (pages == 0 || pages > pages_ || handed_out_ == kMostHandedOut) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    // Ready storage first; else address space past the ready end, which is
    // zero too and only faults its pages in as the ring first writes them.
    std::optional<Range> range = carve(pages, ready_.load(std::memory_order_relaxed));
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        if (!range) range = carve(pages, limit_.load(std::memory_order_seq_cst));
        if (!range) break;
        // The helper lowers the limit before it looks at the top it may give
        // back from, and carve() raised the top before this look at the
        // limit: one of the two sees the other.
        if (limit_.load(std::memory_order_seq_cst) >= range->first + range->pages) {
            holds_.fetch_add(1, std::memory_order_relaxed);
            ++handed_out_;
            // Both kinds of pages that are not resident are zero and fault in
            // as the ring first writes them, until the helper has made them
            // resident: past the ready end, and given back to the system
            // below it.
            const bool past_ready =
                range->first + range->pages > ready_.load(std::memory_order_relaxed);
            if (request_resident(*range) || past_ready) {
                late_.fetch_add(1, std::memory_order_relaxed);
            }
            return reinterpret_cast<float*>(base_ + range->first * page_);
        }
        free_range(*range);
        publish_top();
        range.reset();
    }
    refused_.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

std::optional<RingPool::Range> RingPool::carve(std::size_t pages, std::size_t bound) {
    for (auto range = free_.begin(); range != free_.end() && range->first < bound; ++range) {
        if (std::min(range->first + range->pages, bound) - range->first < pages) continue;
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
        --handed_out_;
        range = next;
    }
    publish_top();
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
        if (clearing_->left >= kDiscardBytes) discard_written(*clearing_);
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

void RingPool::discard_written(Clearing& clearing) {
    // Given back to the system past the header's page, which reads as zero
    // again and is resident no more: a long ring's storage does not stay
    // resident for rings that may never come. Locked memory (a host that
    // called mlockall) refuses: then it is cleared by hand, in steps, like
    // storage that is kept.
    char* const from = reinterpret_cast<char*>(clearing.range) + page_;
    if (advise(from, clearing.left - page_, MADV_DONTNEED) != 0) return;
    const std::size_t written_pages = clearing.left / page_;
    discarded_.fetch_add(written_pages - 1, std::memory_order_relaxed);
    // The owner learns of it before it can take the storage again: it comes
    // back through the cleared stack.
    const std::size_t first = static_cast<std::size_t>(from - base_) / page_;
    const std::size_t ready = ready_.load(std::memory_order_relaxed);
    not_resident_->mark(first, std::min(first + written_pages - 1, ready));
    clearing.left = page_;
}

bool RingPool::request_resident(Range range) {
    if (!not_resident_->move_marked(range.first, range.first + range.pages, *to_populate_)) {
        return false;
    }
    populate_pending_.store(true, std::memory_order_release);
    return true;
}

bool RingPool::populate_step() {
    if (!populating_) {
        // One load while nothing is asked for.
        if (!populate_pending_.load(std::memory_order_relaxed)) return false;
        if (!populate_pending_.exchange(false, std::memory_order_acquire)) return false;
        populating_ = true;
        populate_word_ = 0;
    }
    // A word of the map a step: 256 KB with 4 KB pages, as growing does.
    // Only below the ready end: past it the grower makes every page
    // resident.
    const std::size_t ready = ready_.load(std::memory_order_relaxed);
    const bool any =
        to_populate_->take_next(populate_word_, [&](std::size_t first, std::size_t end) {
            if (first < ready)
                make_resident(base_ + first * page_, (std::min(end, ready) - first) * page_);
        });
    if (!any) populating_ = false;
    return true;
}

bool RingPool::grow_step(std::size_t target) {
    const std::size_t ready = ready_.load(std::memory_order_relaxed);
    if (ready >= target) return false;
    // Past the ready end the owner may have taken storage already (when it
    // found no ready room) and write it meanwhile: faulting pages in changes
    // none of their contents.
    const std::size_t pages = std::min(target - ready, kGrowStepBytes / page_);
    make_resident(base_ + ready * page_, pages * page_);
    ready_.store(ready + pages, std::memory_order_seq_cst);
    release_refused_at_ = 0;
    if (ready + pages > peak_ready_.load(std::memory_order_relaxed)) {
        peak_ready_.store(ready + pages, std::memory_order_relaxed);
    }
    return true;
}

bool RingPool::give_back_step(std::size_t target, Clock::time_point now) {
    const std::size_t ready = ready_.load(std::memory_order_relaxed);
    // Also when giving back was refused at this ready end (locked memory):
    // it is tried again once more is ready.
    if (ready <= target || ready == release_refused_at_) {
        excess_since_.reset();
        return false;
    }
    if (!excess_since_) excess_since_ = now;
    if (now - *excess_since_ < linger_) return false;
    // The owner hands out nothing past the lowered limit from here on; if it
    // took storage past it meanwhile, the top says so and the limit goes back.
    limit_.store(target, std::memory_order_seq_cst);
    if (top_.load(std::memory_order_seq_cst) + ahead_pages_ > target) {
        limit_.store(pages_, std::memory_order_seq_cst);
        return false;
    }
    // Given back, the pages read as zero again: the free range past the
    // target stays free storage. Refused (locked memory), they stay resident
    // and zero, and ready as they were.
    const bool given_back =
        advise(base_ + target * page_, (ready - target) * page_, MADV_DONTNEED) == 0;
    if (given_back) {
        ready_.store(target, std::memory_order_seq_cst);
        // Past the ready end every page is the grower's to make resident.
        not_resident_->unmark_within(target, pages_);
        released_.fetch_add(ready - target, std::memory_order_relaxed);
    } else {
        release_refused_at_ = ready;
    }
    limit_.store(pages_, std::memory_order_seq_cst);
    excess_since_.reset();
    return given_back;
}

bool RingPool::tend(Clock::time_point now) {
    if (unmap_own_mappings()) return true;
    if (clear_step()) return true;
    if (populate_step()) return true;
    const std::size_t top = top_.load(std::memory_order_seq_cst);
    const std::size_t target = std::min(pages_, top + ahead_pages_);
    if (grow_step(target)) return true;
    return give_back_step(target, now);
}

std::size_t RingPool::ready_bytes() const { return ready_.load(std::memory_order_relaxed) * page_; }

std::size_t RingPool::high_water_bytes() const {
    return top_.load(std::memory_order_relaxed) * page_;
}

std::size_t RingPool::peak_ready_bytes() const {
    return peak_ready_.load(std::memory_order_relaxed) * page_;
}

std::size_t RingPool::discarded_bytes() const {
    return discarded_.load(std::memory_order_relaxed) * page_;
}

std::size_t RingPool::late() const { return late_.load(std::memory_order_relaxed); }

std::size_t RingPool::reserved_bytes() const { return pages_ * page_; }

std::size_t RingPool::released_bytes() const {
    return released_.load(std::memory_order_relaxed) * page_;
}

}  // namespace ring
