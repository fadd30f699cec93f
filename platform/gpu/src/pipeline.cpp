/*
 * Turns a RenderPipelineDescriptor into a linked GL program and a vertex array object.
 * create_render_pipeline first runs pipeline_fault, which returns the first reason the descriptor
 * is unusable, then links the given shader modules, then records each vertex attribute's format
 * and buffer binding in the vertex array. A copy of the descriptor is kept in the state, and
 * RenderPass::set_pipeline and the draw calls later read it for formats, topology, blending and
 * strides. Each refusal still returns a RenderPipeline, one whose valid() is false.
 */
#include "gpu/pipeline.hpp"

#include "gpu/device.hpp"
#include "state.hpp"

namespace gpu {

namespace {

// GL description of one VertexFormat: component count and type, whether integers are normalised,
// whether the attribute stays integer in the shader, and its size in bytes.
struct GlAttribute {
    GLint components;
    GLenum type;
    GLboolean normalized;
    bool integer;
    std::uint64_t bytes;
};

GlAttribute gl_attribute(VertexFormat format) {
    switch (format) {
        case VertexFormat::Float32: return {1, GL_FLOAT, GL_FALSE, false, 4};
        case VertexFormat::Float32x2: return {2, GL_FLOAT, GL_FALSE, false, 8};
        case VertexFormat::Float32x3: return {3, GL_FLOAT, GL_FALSE, false, 12};
        case VertexFormat::Float32x4: return {4, GL_FLOAT, GL_FALSE, false, 16};
        // Four bytes read as floats in [0, 1]; 255 becomes 1.0.
        case VertexFormat::Unorm8x4: return {4, GL_UNSIGNED_BYTE, GL_TRUE, false, 4};
        // Integer attributes go through glVertexArrayAttribIFormat below, or the shader would
        // receive floats.
        case VertexFormat::Uint32: return {1, GL_UNSIGNED_INT, GL_FALSE, true, 4};
    }
    return {4, GL_FLOAT, GL_FALSE, false, 16};
}

std::string program_log(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so data() is writable even when GL reports no log.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    // Cuts at the terminator GL wrote, so the returned log has no trailing NUL.
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    return log;
}

// Why the descriptor cannot become a pipeline, or empty when it can.
std::string pipeline_fault(const detail::DeviceState& device, const RenderPipelineDescriptor& d) {
    if (!d.layout) return "it has no pipeline layout";
    if (!d.vertex.module.valid()) return "its vertex shader module is not usable";
    if (d.vertex.module.kind() != ShaderKind::Vertex) {
        return "module \"" + d.vertex.module.label() + "\" is not a vertex shader";
    }
    // GLSL stages always start at main, so any other name is refused rather than ignored.
    if (d.vertex.entry_point != "main") return "a GLSL entry point is always main";
    if (d.fragment) {
        if (!d.fragment->module.valid()) return "its fragment shader module is not usable";
        if (d.fragment->module.kind() != ShaderKind::Fragment) {
            return "module \"" + d.fragment->module.label() + "\" is not a fragment shader";
        }
        if (d.fragment->entry_point != "main") return "a GLSL entry point is always main";
        for (const auto& target : d.fragment->targets) {
            if (is_depth_format(target.format)) {
                return std::string("colour target format ") + format_name(target.format) +
                       " is a depth format";
            }
            if (is_uint_format(target.format) && target.blend) {
                return std::string("colour target format ") + format_name(target.format) + " cannot blend";
            }
        }
    }
    if (d.depth_stencil && !is_depth_format(d.depth_stencil->format)) {
        return std::string("depth format ") + format_name(d.depth_stencil->format) +
               " is not a depth format";
    }
    const std::uint32_t count = d.multisample.count;
    // count & (count - 1) is zero only for powers of two: 4 gives 4 & 3 = 0 and passes, 6 gives 6
    // & 5 = 4 and is refused; counts above the device's max_samples are refused too.
    if (count == 0 || (count & (count - 1)) != 0 || count > device.max_samples) {
        return "sample count " + std::to_string(count) + " is not supported";
    }
    for (const auto& buffer : d.vertex.buffers) {
        for (const auto& attribute : buffer.attributes) {
            // A stride of 0 skips this check. Example: Float32x3 at offset 8 ends at byte 20, so a
            // stride of 16 is refused and 20 is accepted.
            if (buffer.array_stride != 0 &&
                attribute.offset + gl_attribute(attribute.format).bytes > buffer.array_stride) {
                return "attribute at location " + std::to_string(attribute.shader_location) +
                       " reaches past the buffer stride";
            }
        }
    }
    return {};
}

}  // namespace

namespace detail {
RenderPipelineState::~RenderPipelineState() {
    // Without a live context both names are left alone.
    if (!device->context_alive) return;
    if (vertex_array != 0) glDeleteVertexArrays(1, &vertex_array);
    if (program != 0) glDeleteProgram(program);
}
}  // namespace detail

// Colour is mixed by source alpha; alpha takes the source at full weight, giving out alpha = src +
// dst * (1 - src alpha).
BlendState BlendState::alpha_blending() {
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
}

BlendState BlendState::replace() {
    return {{BlendFactor::One, BlendFactor::Zero, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::Zero, BlendOperation::Add}};
}

RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& descriptor) const {
    auto state = std::make_shared<detail::RenderPipelineState>();
    state->device = state_;
    state->label = descriptor.label;
    // The descriptor is stored before validation, so even a refused pipeline keeps its label and
    // descriptor.
    state->descriptor = descriptor;
    if (std::string fault = pipeline_fault(*state_, descriptor); !fault.empty()) {
        state_->report(descriptor.label, "cannot create render pipeline: " + fault);
        return RenderPipeline(std::move(state));
    }

    state->program = glCreateProgram();
    glAttachShader(state->program, descriptor.vertex.module.state()->name);
    if (descriptor.fragment) glAttachShader(state->program, descriptor.fragment->module.state()->name);
    glLinkProgram(state->program);
    GLint linked = GL_FALSE;
    glGetProgramiv(state->program, GL_LINK_STATUS, &linked);
    // Shaders are detached once the link result is known, on success and failure alike; the linked
    // program does not need them attached.
    glDetachShader(state->program, descriptor.vertex.module.state()->name);
    if (descriptor.fragment) glDetachShader(state->program, descriptor.fragment->module.state()->name);
    if (linked != GL_TRUE) {
        // On failure the program object stays in the state for the destructor to delete, while
        // valid stays false.
        state_->report(descriptor.label, "shaders do not link: " + program_log(state->program));
        return RenderPipeline(std::move(state));
    }
    detail::set_object_label(GL_PROGRAM, state->program, descriptor.label);

    glCreateVertexArrays(1, &state->vertex_array);
    for (std::size_t slot = 0; slot < descriptor.vertex.buffers.size(); ++slot) {
        const auto& buffer = descriptor.vertex.buffers[slot];
        // Each entry of vertex.buffers becomes binding point slot, the same slot index
        // RenderPass::set_vertex_buffer takes.
        const auto binding = static_cast<GLuint>(slot);
        for (const auto& attribute : buffer.attributes) {
            const auto gl = gl_attribute(attribute.format);
            glEnableVertexArrayAttrib(state->vertex_array, attribute.shader_location);
            if (gl.integer) {
                glVertexArrayAttribIFormat(state->vertex_array, attribute.shader_location,
                                           gl.components, gl.type,
                                           static_cast<GLuint>(attribute.offset));
            } else {
                glVertexArrayAttribFormat(state->vertex_array, attribute.shader_location,
                                          gl.components, gl.type, gl.normalized,
                                          static_cast<GLuint>(attribute.offset));
            }
            glVertexArrayAttribBinding(state->vertex_array, attribute.shader_location, binding);
        }
        // Divisor 1 advances the buffer once per instance, 0 once per vertex.
        glVertexArrayBindingDivisor(state->vertex_array, binding,
                                    buffer.step_mode == VertexStepMode::Instance ? 1 : 0);
    }
    detail::set_object_label(GL_VERTEX_ARRAY, state->vertex_array, descriptor.label);
    state_->check_gl(descriptor.label, "creating a render pipeline");
    // valid is set even if check_gl reported errors above; only descriptor and link failures leave
    // it false.
    state->valid = true;
    return RenderPipeline(std::move(state));
}

const std::string& RenderPipeline::label() const {
    static const std::string none;
    return state_ ? state_->label : none;
}
bool RenderPipeline::valid() const { return state_ && state_->valid; }

}  // namespace gpu
