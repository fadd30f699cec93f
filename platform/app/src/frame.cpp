/*
 * Frame wraps a per-frame context that holds the render target, command encoder, device and draw
 * renderer. clear records a render pass that only clears the multisampled target, and render hands
 * a DrawList to the renderer together with the target and size in points. clear, render,
 * texture_size and size_points check for a missing context and return nothing, false or zero. The
 * reference-returning accessors dereference the context and need a live frame.
 */
#include "app/frame.hpp"

#include "gl_objects.hpp"

namespace app {

// The moved-from frame keeps a null context, so its checked methods do nothing.
Frame::Frame(Frame&& other) noexcept : context_(other.context_) { other.context_ = nullptr; }

Frame::~Frame() = default;

void Frame::clear(LinearRgba color) {
    if (context_ == nullptr) return;
    gpu::RenderPassDescriptor pass;
    pass.label = "frame clear";
    // The attachment is the multisampled view with the second field left empty, cleared to the
    // given linear colour and stored.
    pass.color_attachments.push_back({context_->target->msaa_view,
                                      std::nullopt,
                                      gpu::LoadOp::Clear,
                                      {color.r, color.g, color.b, color.a},
                                      gpu::StoreOp::Store});
    // The pass is begun and ended at once, so its load op is all it does.
    context_->encoder.begin_render_pass(pass).end();
}

gpu::CommandEncoder& Frame::command_encoder() { return context_->encoder; }

const gpu::Device& Frame::device() const { return *context_->device; }

const gpu::Texture& Frame::texture() const { return context_->target->msaa; }

const gpu::TextureView& Frame::texture_view() const { return context_->target->msaa_view; }

glm::uvec2 Frame::texture_size() const {
    return context_ ? context_->target->size : glm::uvec2(0, 0);
}

// A constant from FrameTarget, so it is available without a context.
std::uint32_t Frame::texture_msaa_samples() const { return detail::FrameTarget::kSamples; }

glm::vec2 Frame::size_points() const { return context_ ? context_->size_points : glm::vec2(0.0f); }

bool Frame::render(const DrawList& list) {
    if (context_ == nullptr) return false;
    return context_->renderer->render(list, *context_->target, context_->size_points);
}

}  // namespace app
