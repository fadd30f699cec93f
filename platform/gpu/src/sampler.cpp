/*
 * Builds GL sampler objects from sampler descriptors, mapping the layer's address and filter modes
 * onto GL parameter values. Each sampler's GL name lives in a SamplerState that points back at the
 * device state. Through that pointer the destructor can tell whether the GL context still exists
 * before deleting the name. The accessors return an empty label or name 0 when the handle holds no
 * state.
 */
#include "gpu/sampler.hpp"

#include "gpu/device.hpp"
#include "state.hpp"

namespace gpu {

namespace {
GLint gl_address(AddressMode mode) {
    switch (mode) {
        case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case AddressMode::Repeat: return GL_REPEAT;
        case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    }
    // Reached only when the mode holds a value outside the three enumerators, which then clamps to
    // the edge.
    return GL_CLAMP_TO_EDGE;
}
// Every mode other than Linear maps to nearest filtering.
GLint gl_filter(FilterMode mode) { return mode == FilterMode::Linear ? GL_LINEAR : GL_NEAREST; }
}  // namespace

namespace detail {
SamplerState::~SamplerState() {
    // Deletion is skipped once the context is gone, since GL calls would then be invalid, and also
    // when the name is still zero.
    if (device->context_alive && name != 0) glDeleteSamplers(1, &name);
}
}  // namespace detail

Sampler Device::create_sampler(const SamplerDescriptor& descriptor) const {
    auto state = std::make_shared<detail::SamplerState>();
    state->device = state_;
    state->label = descriptor.label;
    glCreateSamplers(1, &state->name);
    glSamplerParameteri(state->name, GL_TEXTURE_WRAP_S, gl_address(descriptor.address_mode_u));
    glSamplerParameteri(state->name, GL_TEXTURE_WRAP_T, gl_address(descriptor.address_mode_v));
    glSamplerParameteri(state->name, GL_TEXTURE_MAG_FILTER, gl_filter(descriptor.mag_filter));
    glSamplerParameteri(state->name, GL_TEXTURE_MIN_FILTER, gl_filter(descriptor.min_filter));
    detail::set_object_label(GL_SAMPLER, state->name, descriptor.label);
    // GL errors raised by the calls above are reported against the label, but the sampler is
    // returned either way.
    state_->check_gl(descriptor.label, "creating a sampler");
    return Sampler(std::move(state));
}

const std::string& Sampler::label() const {
    // A static empty string lets an empty handle still return a reference.
    static const std::string none;
    return state_ ? state_->label : none;
}
unsigned Sampler::gl_name() const { return state_ ? state_->name : 0; }

}  // namespace gpu
