#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/types.hpp"

namespace gpu {

namespace detail {
struct BufferState;
}

struct BufferDescriptor {
    std::string label;
    std::uint64_t size = 0;
    BufferUsageFlags usage = 0;
};

// A buffer made with its initial bytes; its size is the size of `contents`.
struct BufferInitDescriptor {
    std::string label;
    std::span<const std::byte> contents;
    BufferUsageFlags usage = 0;
};

// Views any contiguous range of plain values as the bytes to upload.
template <typename T>
std::span<const std::byte> bytes_of(std::span<const T> values) {
    return std::as_bytes(values);
}
template <typename T>
std::span<const std::byte> bytes_of(const std::vector<T>& values) {
    return std::as_bytes(std::span<const T>(values));
}
template <typename T, std::size_t N>
std::span<const std::byte> bytes_of(const T (&values)[N]) {
    return std::as_bytes(std::span<const T>(values));
}

class Buffer {
public:
    Buffer() = default;
    explicit Buffer(std::shared_ptr<detail::BufferState> state) : state_(std::move(state)) {}

    std::uint64_t size() const;
    BufferUsageFlags usage() const;
    const std::string& label() const;
    bool valid() const;
    unsigned gl_name() const;
    explicit operator bool() const { return state_ != nullptr; }

    // Reads bytes back. Waits for the GPU; meant for tests and tools.
    std::vector<std::byte> read(std::uint64_t offset, std::uint64_t size) const;

    const std::shared_ptr<detail::BufferState>& state() const { return state_; }
    friend bool operator==(const Buffer& a, const Buffer& b) { return a.state_ == b.state_; }

private:
    std::shared_ptr<detail::BufferState> state_;
};

}  // namespace gpu
