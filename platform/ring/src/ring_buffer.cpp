#include "ring/ring_buffer.hpp"

namespace ring {

std::optional<RingBuffer> RingBuffer::create(std::size_t length) {
    if (length == 0) return std::nullopt;
    // calloc checks length * sizeof(float) for overflow and, for large blocks,
    // hands out fresh zero pages without writing them.
    auto* samples = static_cast<float*>(std::calloc(length, sizeof(float)));
    if (samples == nullptr) return std::nullopt;
    return RingBuffer(samples, length);
}

}  // namespace ring
