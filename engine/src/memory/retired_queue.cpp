/*
 * Implements the queue as a ring: head and tail count up without wrapping to the slot count, and a
 * count masked by the power-of-two size minus one picks its slot.
 */
#include "memory/retired_queue.hpp"

#include <bit>

namespace engine {

RetiredQueue::RetiredQueue(std::size_t capacity)
    : slots_(new Retired[std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity)]()),
      mask_(std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity) - 1) {}

bool RetiredQueue::try_push(Retired retired) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    // Unsigned subtraction stays right even when the counters wrap; a gap above mask_ means every
    // slot is taken, e.g. tail 9, head 1, mask 7.
    if (tail - head_.load(std::memory_order_acquire) > mask_) return false;
    slots_[tail & mask_] = retired;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

bool RetiredQueue::try_pop(Retired& retired) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    retired = slots_[head & mask_];
    head_.store(head + 1, std::memory_order_release);
    return true;
}

}  // namespace engine
