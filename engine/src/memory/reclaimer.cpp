#include "engine/reclaimer.hpp"

#include "engine/helper_priority.hpp"

namespace engine {

Reclaimer::Reclaimer(Sizes sizes)
    : rings_(ring::RingPool::create(sizes.rings)), queue_(sizes.queue) {
    overflow_.reserve(sizes.overflow);
    helper_ = std::thread([this] { run(); });
}

Reclaimer::~Reclaimer() {
    while (!overflow_.empty()) wait_until_idle();
    stopping_.store(true, std::memory_order_release);
    flushes_.fetch_add(1, std::memory_order_release);
    flushes_.notify_one();
    helper_.join();
}

void Reclaimer::defer(Retired retired) {
    if (overflow_.empty() && queue_.try_push(retired)) return;
    if (overflow_.size() < overflow_.capacity()) {
        overflow_.push_back(retired);
        return;
    }
    retired.destroy(retired.object);
    ++destroyed_in_place_;
}

void Reclaimer::move_overflow() {
    while (overflow_next_ < overflow_.size() && queue_.try_push(overflow_[overflow_next_])) {
        ++overflow_next_;
    }
    if (overflow_next_ == overflow_.size()) {
        overflow_.clear();
        overflow_next_ = 0;
    }
}

void Reclaimer::flush() {
    move_overflow();
    flushes_.fetch_add(1, std::memory_order_release);
    flushes_.notify_one();
}

void Reclaimer::destroy_waiting() {
    Retired retired{};
    while (queue_.try_pop(retired)) retired.destroy(retired.object);
}

void Reclaimer::run() {
    run_at_helper_priority();
    for (;;) {
        const std::uint32_t seen = flushes_.load(std::memory_order_acquire);
        destroy_waiting();
        if (rings_) rings_->tend();
        handled_.store(seen, std::memory_order_release);
        handled_.notify_all();
        if (stopping_.load(std::memory_order_acquire)) {
            // Whatever was handed over before the stop.
            destroy_waiting();
            return;
        }
        flushes_.wait(seen, std::memory_order_acquire);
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
