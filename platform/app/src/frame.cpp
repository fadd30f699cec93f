#include "app/frame.hpp"

#include "gl_objects.hpp"

namespace app {

Frame::Frame(detail::FrameTarget* target, detail::DrawRenderer* renderer, glm::vec2 size_points)
    : target_(target), renderer_(renderer), size_points_(size_points) {}

Frame::Frame(Frame&& other) noexcept
    : target_(other.target_), renderer_(other.renderer_), size_points_(other.size_points_) {
    other.target_ = nullptr;
    other.renderer_ = nullptr;
}

Frame::~Frame() = default;

void Frame::clear(LinearRgba color) {
    if (target_ == nullptr) return;
    const GLfloat value[4] = {color.r, color.g, color.b, color.a};
    glClearNamedFramebufferfv(target_->msaa_framebuffer, GL_COLOR, 0, value);
}

glm::uvec2 Frame::texture_size() const { return target_ ? target_->size : glm::uvec2(0, 0); }

std::uint32_t Frame::texture_msaa_samples() const { return detail::FrameTarget::kSamples; }

glm::vec2 Frame::size_points() const { return size_points_; }

std::uint32_t Frame::framebuffer() const { return target_ ? target_->msaa_framebuffer : 0; }

std::uint32_t Frame::texture() const { return target_ ? target_->msaa_texture : 0; }

bool Frame::render(const DrawList& list) {
    if (target_ == nullptr || renderer_ == nullptr) return false;
    return renderer_->render(list, *target_, size_points_);
}

}  // namespace app
