#pragma once
// One window frame: the colour target the view draws into during one turn of
// the event loop. The target is RGBA16F with 4 samples and holds linear
// colour; after the view returns the framework resolves it and shows it with
// sRGB encoding. A Frame is handed to the view by value and is done with when
// dropped.
#include <cstdint>

#include <glm/glm.hpp>

#include "app/color.hpp"

namespace app {

struct DrawList;

namespace detail {
struct FrameTarget;
class DrawRenderer;
}  // namespace detail

class Frame {
public:
    Frame(Frame&& other) noexcept;
    Frame& operator=(Frame&&) = delete;
    Frame(const Frame&) = delete;
    ~Frame();

    // A render pass whose colour load operation is a clear to this linear colour.
    void clear(LinearRgba color);

    // Size of the colour target in pixels, and its sample count (4).
    glm::uvec2 texture_size() const;
    std::uint32_t texture_msaa_samples() const;
    // Size of the window in points (the draw's coordinate space spans this).
    glm::vec2 size_points() const;

    // The OpenGL framebuffer whose colour attachment is the frame's
    // multisampled target, for passes recorded outside the draw API.
    std::uint32_t framebuffer() const;
    // The multisampled RGBA16F texture itself.
    std::uint32_t texture() const;

    // Renders a drawing into the target; false when OpenGL reports an error.
    bool render(const DrawList& list);

    // Made by the framework only.
    Frame(detail::FrameTarget* target, detail::DrawRenderer* renderer, glm::vec2 size_points);

private:
    detail::FrameTarget* target_;
    detail::DrawRenderer* renderer_;
    glm::vec2 size_points_;
};

}  // namespace app
