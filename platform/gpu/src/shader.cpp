/*
 * Compiles shader source into a GL vertex or fragment shader owned by a ShaderModuleState. When
 * compilation fails, the driver's info log goes to the device's error reporting. The handle is
 * still returned, with valid left false, so callers must check valid() before use. The destructor
 * deletes the shader only while the context is alive.
 */
#include "gpu/shader.hpp"

#include "gpu/device.hpp"
#include "state.hpp"

namespace gpu {

namespace detail {
ShaderModuleState::~ShaderModuleState() {
    if (device->context_alive && name != 0) glDeleteShader(name);
}
}  // namespace detail

ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& descriptor) const {
    auto state = std::make_shared<detail::ShaderModuleState>();
    state->device = state_;
    state->label = descriptor.label;
    state->kind = descriptor.kind;
    state->name =
        glCreateShader(descriptor.kind == ShaderKind::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const GLchar* text = descriptor.source.data();
    // Passing an explicit length means the source needs no terminating zero.
    const auto length = static_cast<GLint>(descriptor.source.size());
    glShaderSource(state->name, 1, &text, &length);
    glCompileShader(state->name);
    GLint compiled = GL_FALSE;
    glGetShaderiv(state->name, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        GLint log_length = 0;
        glGetShaderiv(state->name, GL_INFO_LOG_LENGTH, &log_length);
        // At least one byte is allocated, so log.data() stays writable when the driver reports a
        // length of zero.
        std::string log(static_cast<std::size_t>(std::max(log_length, 1)), '\0');
        glGetShaderInfoLog(state->name, log_length, nullptr, log.data());
        // The reported length counts the terminator, so the string is cut at the first zero; for
        // example, a length of 12 holding 11 characters yields 11.
        log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
        state_->report(descriptor.label, "shader does not compile: " + log);
        // A failed module gets no GL object label and keeps valid false.
        return ShaderModule(std::move(state));
    }
    detail::set_object_label(GL_SHADER, state->name, descriptor.label);
    state->valid = true;
    return ShaderModule(std::move(state));
}

const std::string& ShaderModule::label() const {
    static const std::string none;
    return state_ ? state_->label : none;
}
// An empty handle reports Vertex.
ShaderKind ShaderModule::kind() const { return state_ ? state_->kind : ShaderKind::Vertex; }
bool ShaderModule::valid() const { return state_ && state_->valid; }

}  // namespace gpu
