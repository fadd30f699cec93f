#include "engine/reclaimer.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include "memory/helper_priority.hpp"
#include "memory/retired_queue.hpp"

namespace engine {
namespace {

// The helper sleeps on the flush count with the kernel's futex directly: it
// needs a timeout (to give ring memory back while no update comes), which
// std::atomic's wait lacks, and the wake must match the wait.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* futex_word(std::atomic<std::uint32_t>& word) {
    return reinterpret_cast<std::uint32_t*>(&word);
}

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen, const timespec* timeout) {
    syscall(SYS_futex, futex_word(word), FUTEX_WAIT_PRIVATE, seen, timeout, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, futex_word(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// While ready ring memory lingers past its margin, how often the idle helper
// looks again.
constexpr auto kLingerLook = std::chrono::milliseconds(250);

}  // namespace

ring::RingPool::Sizes default_ring_pool_sizes() {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    return ring::RingPool::Sizes{512 * kMiB, 72 * kMiB, 32 * kMiB, std::chrono::seconds(2),
                                 64 * kMiB};
}

Reclaimer::Reclaimer(Sizes sizes) : Reclaimer(sizes, ring::RingPool::create(sizes.rings)) {}

Reclaimer::Reclaimer(Sizes sizes, ring::RingPool::Handle rings)
    : rings_(std::move(rings)), queue_(std::make_unique<RetiredQueue>(sizes.queue)) {
    overflow_.reserve(sizes.overflow);
    helper_ = std::thread([this] { run(); });
}

Reclaimer::~Reclaimer() {
    while (!overflow_.empty()) wait_until_idle();
    stopping_.store(true, std::memory_order_release);
    flushes_.fetch_add(1, std::memory_order_seq_cst);
    futex_wake(flushes_);
    helper_.join();
}

void Reclaimer::defer(Retired retired) {
    if (overflow_.empty() && queue_->try_push(retired)) return;
    if (overflow_.size() < overflow_.capacity()) {
        overflow_.push_back(retired);
        return;
    }
    retired.destroy(retired.object);
    destroyed_in_place_.fetch_add(1, std::memory_order_relaxed);
}

void Reclaimer::move_overflow() {
    while (overflow_next_ < overflow_.size() && queue_->try_push(overflow_[overflow_next_])) {
        ++overflow_next_;
    }
    if (overflow_next_ == overflow_.size()) {
        overflow_.clear();
        overflow_next_ = 0;
    }
}

void Reclaimer::flush() {
    move_overflow();
    flushes_.fetch_add(1, std::memory_order_seq_cst);
    // The helper says it sleeps before it looks at the count a last time, so
    // either it sees this flush or this sees it sleeping.
    if (sleeping_.load(std::memory_order_seq_cst)) futex_wake(flushes_);
}

void Reclaimer::destroy_waiting() {
    Retired retired{};
    while (queue_->try_pop(retired)) retired.destroy(retired.object);
}

void Reclaimer::sleep_until_flush(std::uint32_t seen) {
    sleeping_.store(true, std::memory_order_seq_cst);
    if (flushes_.load(std::memory_order_seq_cst) == seen) {
        if (rings_ && rings_->lingering()) {
            const auto nanoseconds = std::chrono::nanoseconds(kLingerLook).count();
            const timespec timeout{nanoseconds / 1000000000, nanoseconds % 1000000000};
            futex_wait(flushes_, seen, &timeout);
        } else {
            futex_wait(flushes_, seen, nullptr);
        }
    }
    sleeping_.store(false, std::memory_order_relaxed);
}

void Reclaimer::run() {
    run_at_helper_priority();
    for (;;) {
        const std::uint32_t seen = flushes_.load(std::memory_order_acquire);
        // What was handed over first, whenever there is any: ring work comes
        // in steps short enough that the queue never waits long.
        do {
            destroy_waiting();
        } while (rings_ && rings_->tend());
        handled_.store(seen, std::memory_order_release);
        handled_.notify_all();
        if (stopping_.load(std::memory_order_acquire)) {
            // Whatever was handed over before the stop.
            destroy_waiting();
            return;
        }
        sleep_until_flush(seen);
    }
}

void Reclaimer::wait_until_idle() {
    do {
        flush();
        const std::uint32_t target = flushes_.load(std::memory_order_relaxed);
        for (std::uint32_t now = handled_.load(std::memory_order_acquire); now != target;
             now = handled_.load(std::memory_order_acquire)) {
            handled_.wait(now, std::memory_order_acquire);
        }
    } while (!overflow_.empty());
}

}  // namespace engine
