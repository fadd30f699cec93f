#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace demo {

// The samples of the last rendered block not yet written to the device: a
// first-in first-out queue of at most one block, in fixed storage so that
// the audio thread never allocates for it.
class BlockQueue {
public:
    static constexpr std::size_t capacity = 128;

    bool empty() const { return next_ == count_; }
    std::size_t size() const { return count_ - next_; }

    // Replaces the (empty) queue with the block's samples, at most 128 of them.
    void refill(std::span<const float> block) {
        count_ = std::min(block.size(), capacity);
        std::copy_n(block.begin(), count_, samples_.begin());
        next_ = 0;
    }

    // The oldest sample; the queue must not be empty.
    float pop() { return samples_[next_++]; }

private:
    std::array<float, capacity> samples_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

}  // namespace demo
