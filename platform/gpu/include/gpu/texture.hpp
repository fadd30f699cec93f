#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/types.hpp"

namespace gpu {

namespace detail {
struct TextureState;
struct TextureViewState;
}  // namespace detail

struct TextureDescriptor {
    std::string label;
    Extent3d size;
    std::uint32_t mip_level_count = 1;
    std::uint32_t sample_count = 1;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureUsageFlags usage = TextureUsage::RenderAttachment;
};

class TextureView;

// A 2D texture. Copies of the handle share one GL texture, released with the
// last handle. A texture whose creation failed is still a handle; every use
// of it is reported and skipped.
class Texture {
public:
    Texture() = default;
    explicit Texture(std::shared_ptr<detail::TextureState> state) : state_(std::move(state)) {}

    const TextureDescriptor& descriptor() const;
    Extent3d size() const { return descriptor().size; }
    std::uint32_t width() const { return descriptor().size.width; }
    std::uint32_t height() const { return descriptor().size.height; }
    std::uint32_t sample_count() const { return descriptor().sample_count; }
    TextureFormat format() const { return descriptor().format; }
    bool valid() const;
    unsigned gl_name() const;

    // The whole texture as an attachment or binding.
    TextureView create_view() const;

    // Reads a single-sampled colour texture back as RGBA 32-bit floats, rows
    // bottom first (GL's order). Waits for the GPU; meant for tests and tools.
    std::vector<float> read_rgba_f32() const;
    // The same for a single-sampled depth texture: one float per pixel.
    std::vector<float> read_depth_f32() const;

    const std::shared_ptr<detail::TextureState>& state() const { return state_; }
    friend bool operator==(const Texture& a, const Texture& b) { return a.state_ == b.state_; }

private:
    std::shared_ptr<detail::TextureState> state_;
};

class TextureView {
public:
    TextureView() = default;
    explicit TextureView(std::shared_ptr<detail::TextureViewState> state) : state_(std::move(state)) {}

    // The window's own framebuffer as an attachment: it has no texture, its
    // format is 8-bit sRGB and it is single-sampled. Colours written to it
    // are encoded from linear values when the framebuffer is sRGB-capable.
    static TextureView window_framebuffer(Extent3d size);

    bool is_window_framebuffer() const;
    Texture texture() const;
    Extent3d size() const;
    std::uint32_t sample_count() const;
    TextureFormat format() const;
    const std::string& label() const;
    explicit operator bool() const { return state_ != nullptr; }

    const std::shared_ptr<detail::TextureViewState>& state() const { return state_; }

private:
    std::shared_ptr<detail::TextureViewState> state_;
};

}  // namespace gpu
