#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "gpu/buffer.hpp"
#include "gpu/command.hpp"
#include "gpu/texture.hpp"

namespace gpu {

namespace detail {
struct DeviceState;
}

class Queue {
public:
    explicit Queue(std::shared_ptr<detail::DeviceState> device) : device_(std::move(device)) {}

    // The buffer needs CopyDst usage; the range must lie inside it.
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data);
    // Replaces a rectangle of mip level 0 of a single-sampled colour texture
    // with tightly packed rows of its format, first row at y.
    void write_texture(const Texture& texture, std::uint32_t x, std::uint32_t y,
                       std::uint32_t width, std::uint32_t height, std::span<const std::byte> data);
    void submit(CommandBuffer commands);

private:
    std::shared_ptr<detail::DeviceState> device_;
};

}  // namespace gpu
