/*
 * Builds a Device around the GL context current on the calling thread and holds the reporting
 * helpers the other files share. from_current_context refuses anything but desktop GL 4.5 or
 * later, pins the driver, reads limits into a shared DeviceState and drains leftover GL errors.
 * Error paths elsewhere end in DeviceState::report, which hands the error to the installed handler
 * or, with none, prints it to stderr. Encoders, the queue and every resource hold the same
 * DeviceState, so context_lost and the handler reach them all.
 */
#include "gpu/device.hpp"

#include <cstdio>

#include "driver_lifetime.hpp"
#include "gpu/queue.hpp"
#include "state.hpp"

namespace gpu {

namespace detail {

void DeviceState::report(std::string_view label, std::string message) const {
    Error error{std::string(label), std::move(message)};
    // A handler replaces the default print entirely; it is not called as well as it.
    if (handler) {
        handler(error);
        return;
    }
    std::fprintf(stderr, "gpu error in \"%s\": %s\n", error.label.c_str(), error.message.c_str());
}

void DeviceState::check_gl(std::string_view label, std::string_view doing) const {
    // GL keeps at most one flag per kind of error; a handful of reads drains them.
    for (int i = 0; i < 8; ++i) {
        GLenum code = glGetError();
        if (code == GL_NO_ERROR) return;
        char text[64];
        // Each pending code becomes its own report, naming the code in hex and the operation that
        // raised it.
        std::snprintf(text, sizeof text, "GL error 0x%04x", static_cast<unsigned>(code));
        report(label, std::string(text) + " while " + std::string(doing));
    }
}

void set_object_label(GLenum kind, GLuint name, const std::string& label) {
    // Empty labels and name 0 (a refused create) are skipped, so no GL call is made for them.
    if (!label.empty() && name != 0) {
        glObjectLabel(kind, name, static_cast<GLsizei>(label.size()), label.data());
    }
}

}  // namespace detail

std::optional<Device> Device::from_current_context(std::string* why_not) {
    auto refuse = [&](const char* reason) -> std::optional<Device> {
        if (why_not) *why_not = reason;
        return std::nullopt;
    };
    if (!epoxy_is_desktop_gl()) return refuse("the current context is not desktop OpenGL");
    if (epoxy_gl_version() < 45) return refuse("the current context is older than OpenGL 4.5");
    // Pinned only after both version checks pass, so a refused context leaves the loaded libraries
    // as they were.
    detail::keep_gl_driver_loaded();

    auto state = std::make_shared<detail::DeviceState>();
    GLint samples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    // A zero or negative GL_MAX_SAMPLES is treated as 1, so pipeline checks always allow one
    // sample.
    state->max_samples = samples > 0 ? static_cast<std::uint32_t>(samples) : 1;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &state->max_texture_size);
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &state->uniform_offset_alignment);
    glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &state->storage_offset_alignment);
    // Shaders write linear colours; an sRGB-capable target encodes them.
    glEnable(GL_FRAMEBUFFER_SRGB);
    // Errors raised by the queries or glEnable above are discarded, so the first check_gl of later
    // work reports only its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    return Device(std::move(state));
}

// After this, buffer and pipeline destructors skip their GL deletes.
void Device::context_lost() { state_->context_alive = false; }

void Device::set_error_handler(ErrorHandler handler) { state_->handler = std::move(handler); }

std::uint32_t Device::max_sample_count() const { return state_->max_samples; }

CommandEncoder Device::create_command_encoder(std::string label) const {
    auto state = std::make_shared<detail::EncoderState>();
    state->device = state_;
    state->label = std::move(label);
    return CommandEncoder(std::move(state));
}

Queue Device::queue() const { return Queue(state_); }

}  // namespace gpu
