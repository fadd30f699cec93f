#pragma once
// One window frame: the colour target the view draws into during one turn of
// the event loop. The target is RGBA16F with 4 samples and holds linear
// colour; after the view returns the framework submits the frame's encoder,
// then resolves the target and shows it with sRGB encoding. A Frame is handed
// to the view by value and is done with when dropped.
#include <cstdint>
#include <glm/glm.hpp>

#include "app/color.hpp"
#include "gpu/command.hpp"
#include "gpu/device.hpp"
#include "gpu/texture.hpp"

namespace app {

struct DrawList;

namespace detail {
struct FrameContext;
}  // namespace detail

class Frame {
public:
    Frame(Frame&& other) noexcept;
    Frame& operator=(Frame&&) = delete;
    Frame(const Frame&) = delete;
    ~Frame();

    // A render pass on the frame's encoder whose colour load operation is a
    // clear to this linear colour.
    void clear(LinearRgba color);

    // The frame's command encoder: passes recorded here run in order with the
    // frame's clears and drawings (the GPU layer runs commands as encoded).
    // It is submitted once the view returns.
    gpu::CommandEncoder& command_encoder();
    const gpu::Device& device() const;
    // The multisampled RGBA16F colour target and its view.
    const gpu::Texture& texture() const;
    const gpu::TextureView& texture_view() const;

    // Size of the colour target in pixels, and its sample count (4).
    glm::uvec2 texture_size() const;
    std::uint32_t texture_msaa_samples() const;
    // Size of the window in points (the draw's coordinate space spans this).
    glm::vec2 size_points() const;

    // Renders a drawing into the target; false when OpenGL reports an error.
    bool render(const DrawList& list);

    // Made by the framework only.
    explicit Frame(detail::FrameContext* context) : context_(context) {}

private:
    detail::FrameContext* context_;
};

}  // namespace app
