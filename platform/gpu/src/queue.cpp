/*
 * Writes bytes into buffers and texture rectangles at once through GL, and flushes on submit. Each
 * write checks usability, the copy-destination usage and the target range in that order, reports
 * the first failure to the device and returns without writing. Buffer writes issue a memory
 * barrier through before_buffer_change when a draw since the last barrier used the buffer.
 */
#include "gpu/queue.hpp"

#include "state.hpp"

namespace gpu {

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset,
                         std::span<const std::byte> data) {
    if (!buffer.valid()) {
        device_->report(buffer.label(), "write refused: the buffer is not usable");
        return;
    }
    if ((buffer.usage() & BufferUsage::CopyDst) == 0) {
        device_->report(buffer.label(), "write refused: the buffer lacks the copy-destination usage");
        return;
    }
    // Example: a 16-byte buffer takes 4 bytes at offset 12 but refuses 8 there, since 8 > 16 - 12;
    // written this way the check cannot overflow.
    if (offset > buffer.size() || data.size() > buffer.size() - offset) {
        device_->report(buffer.label(), "write refused: " + std::to_string(data.size()) +
                                            " bytes at " + std::to_string(offset) +
                                            " lie outside the buffer of " +
                                            std::to_string(buffer.size()));
        return;
    }
    // An empty write inside the range succeeds without a barrier or GL call.
    if (data.empty()) return;
    detail::before_buffer_change(*device_, *buffer.state());
    glNamedBufferSubData(buffer.gl_name(), static_cast<GLintptr>(offset),
                         static_cast<GLsizeiptr>(data.size()), data.data());
}

void Queue::write_texture(const Texture& texture, std::uint32_t x, std::uint32_t y,
                          std::uint32_t width, std::uint32_t height,
                          std::span<const std::byte> data) {
    const auto& d = texture.descriptor();
    auto fail = [&](const std::string& why) {
        device_->report(d.label, "texture write refused: " + why);
    };
    if (!texture.valid()) return fail("the texture is not usable");
    if ((d.usage & TextureUsage::CopyDst) == 0) return fail("it lacks the copy-destination usage");
    // Multisampled and depth textures cannot be written this way.
    if (d.sample_count != 1 || is_depth_format(d.format)) {
        return fail("only single-sampled colour textures can be written");
    }
    if (x > d.size.width || width > d.size.width - x || y > d.size.height ||
        height > d.size.height - y) {
        return fail("the rectangle lies outside the texture");
    }
    const auto format = detail::gl_format(d.format);
    // Rows are tightly packed: a 3 x 2 rectangle of Rgba8Unorm needs exactly 3 * 2 * 4 = 24 bytes.
    if (data.size() != std::size_t{width} * height * format.bytes_per_pixel) {
        return fail("the data does not hold exactly the rectangle's pixels");
    }
    if (width == 0 || height == 0) return;
    // Alignment 1 and row length 0 make GL read the data tightly packed, matching the size check;
    // with the default alignment of 4 a 3-pixel R8Unorm row would be read as padded to 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTextureSubImage2D(texture.gl_name(), 0, static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                        format.pixel_format, format.pixel_type, data.data());
    device_->check_gl(d.label, "writing a texture");
}

// Commands already ran on GL when they were recorded, so submit only flushes them to the driver.
void Queue::submit(CommandBuffer commands) {
    (void)commands;
    glFlush();
}

}  // namespace gpu
