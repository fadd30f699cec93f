/*
 * Creates, wraps and reads back GL textures, and gives out views of them. create_texture and
 * wrap_texture both check the descriptor with texture_fault first. On a fault they report it and
 * still return a Texture whose state keeps the descriptor but has GL name 0, so valid() is false.
 * TextureState's destructor deletes a name only when it is owned and the device's context is still
 * alive. A TextureView points at a texture's state or, with no texture, stands for the window
 * framebuffer, which has its own size, one sample and a fixed format.
 */
#include "gpu/texture.hpp"

#include <bit>
#include <string>

#include "gpu/device.hpp"
#include "state.hpp"

namespace gpu {

namespace {

// A function-local static lets descriptor() return a reference even for a Texture with no state.
const TextureDescriptor& empty_descriptor() {
    static const TextureDescriptor descriptor{};
    return descriptor;
}

// Why a descriptor cannot be made into a texture, or empty when it can.
std::string texture_fault(const detail::DeviceState& device, const TextureDescriptor& d) {
    const auto max_size = static_cast<std::uint32_t>(device.max_texture_size);
    if (d.size.width == 0 || d.size.height == 0) return "a texture needs a size of at least 1 x 1";
    if (d.size.width > max_size || d.size.height > max_size) {
        return "size " + std::to_string(d.size.width) + " x " + std::to_string(d.size.height) +
               " exceeds the largest texture, " + std::to_string(max_size);
    }
    // Only a depth or layer count of exactly 1 passes, so every texture here is a single 2D image.
    if (d.size.depth_or_array_layers != 1) return "only single-layer 2D textures are supported";
    if (d.usage == 0) return "a texture needs at least one usage";
    if (d.sample_count == 0 || !std::has_single_bit(d.sample_count) ||
        d.sample_count > device.max_samples) {
        return "sample count " + std::to_string(d.sample_count) +
               " is not a power of two up to " + std::to_string(device.max_samples);
    }
    // A full mip chain halves the larger side down to 1, so its length is the bit width: 256 x 100
    // gives bit_width(256) = 9 levels, 256 down to 1.
    const std::uint32_t max_levels = std::bit_width(std::max(d.size.width, d.size.height));
    if (d.mip_level_count == 0 || d.mip_level_count > max_levels) {
        return "mip level count " + std::to_string(d.mip_level_count) + " is outside 1 to " +
               std::to_string(max_levels);
    }
    if (d.sample_count > 1 && d.mip_level_count != 1) {
        return "a multisampled texture has exactly one mip level";
    }
    return {};
}

}  // namespace

namespace detail {
TextureState::~TextureState() {
    // Wrapped names are not owned and are left alone, and after the context is gone no GL call is
    // made at all.
    if (device->context_alive && name != 0 && owned) glDeleteTextures(1, &name);
}
}  // namespace detail

Texture Device::create_texture(const TextureDescriptor& descriptor) const {
    auto state = std::make_shared<detail::TextureState>();
    state->device = state_;
    state->descriptor = descriptor;
    if (std::string fault = texture_fault(*state_, descriptor); !fault.empty()) {
        state_->report(descriptor.label, "cannot create texture: " + fault);
        // The failed texture keeps its descriptor and label, so callers can still inspect it, but
        // valid() reports false.
        return Texture(std::move(state));
    }
    const auto format = detail::gl_format(descriptor.format);
    const auto width = static_cast<GLsizei>(descriptor.size.width);
    const auto height = static_cast<GLsizei>(descriptor.size.height);
    if (descriptor.sample_count > 1) {
        glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &state->name);
        // Storage uses fixed sample locations, and the mip count is not passed because validation
        // already forced it to 1.
        glTextureStorage2DMultisample(state->name, static_cast<GLsizei>(descriptor.sample_count),
                                      format.internal_format, width, height, GL_TRUE);
    } else {
        glCreateTextures(GL_TEXTURE_2D, 1, &state->name);
        glTextureStorage2D(state->name, static_cast<GLsizei>(descriptor.mip_level_count),
                           format.internal_format, width, height);
        if (is_uint_format(descriptor.format)) {
            // Integers cannot be filtered; with GL's default linear filters
            // the texture would read as incomplete (all zeros).
            glTextureParameteri(state->name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTextureParameteri(state->name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    }
    detail::set_object_label(GL_TEXTURE, state->name, descriptor.label);
    // A single GL error check after all creation calls reports any failure under the texture's
    // label.
    state_->check_gl(descriptor.label, "creating a texture");
    return Texture(std::move(state));
}

Texture Device::wrap_texture(unsigned gl_name, const TextureDescriptor& descriptor) const {
    auto state = std::make_shared<detail::TextureState>();
    state->device = state_;
    state->descriptor = descriptor;
    // A wrapped texture never deletes the caller's GL name when its state is destroyed.
    state->owned = false;
    if (gl_name == 0) {
        state_->report(descriptor.label, "cannot wrap texture: GL texture 0 is no texture");
    } else if (std::string fault = texture_fault(*state_, descriptor); !fault.empty()) {
        state_->report(descriptor.label, "cannot wrap texture: " + fault);
    } else {
        // The name is stored only when it is nonzero and the descriptor passes the same checks as
        // a created texture.
        state->name = gl_name;
    }
    return Texture(std::move(state));
}

const TextureDescriptor& Texture::descriptor() const {
    return state_ ? state_->descriptor : empty_descriptor();
}

bool Texture::valid() const { return state_ && state_->name != 0; }

unsigned Texture::gl_name() const { return state_ ? state_->name : 0; }

TextureView Texture::create_view() const {
    auto view = std::make_shared<detail::TextureViewState>();
    view->texture = state_;
    // The view copies the label once, so a later change to the texture's descriptor is not seen in
    // it.
    view->label = descriptor().label;
    return TextureView(std::move(view));
}

std::vector<float> Texture::read_rgba_f32() const {
    if (!valid()) return {};
    const auto& d = state_->descriptor;
    if (d.sample_count != 1 || is_depth_format(d.format)) {
        state_->device->report(d.label, "only single-sampled colour textures can be read as RGBA");
        return {};
    }
    // The count is computed in size_t, so width times height times 4 cannot wrap in 32 bits: a 4 x
    // 2 texture gives 32 floats.
    std::vector<float> pixels(std::size_t{d.size.width} * d.size.height * 4);
    // Float RGBA rows are always a multiple of 4 bytes, so this alignment adds no row padding to
    // the packed data.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Only mip level 0 is read, and the buffer size is passed in bytes, not in floats.
    glGetTextureImage(state_->name, 0, GL_RGBA, GL_FLOAT,
                      static_cast<GLsizei>(pixels.size() * sizeof(float)), pixels.data());
    state_->device->check_gl(d.label, "reading a texture back");
    return pixels;
}

std::vector<float> Texture::read_depth_f32() const {
    if (!valid()) return {};
    const auto& d = state_->descriptor;
    if (d.sample_count != 1 || !is_depth_format(d.format)) {
        state_->device->report(d.label, "only single-sampled depth textures can be read as depth");
        return {};
    }
    // Depth read-back holds one float per pixel, against four for colour.
    std::vector<float> depth(std::size_t{d.size.width} * d.size.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureImage(state_->name, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                      static_cast<GLsizei>(depth.size() * sizeof(float)), depth.data());
    state_->device->check_gl(d.label, "reading a depth texture back");
    return depth;
}

TextureView TextureView::window_framebuffer(Extent3d size) {
    auto view = std::make_shared<detail::TextureViewState>();
    view->window_size = size;
    view->label = "window framebuffer";
    return TextureView(std::move(view));
}

// A view that has state but no texture stands for the window framebuffer, and a view with no state
// is neither.
bool TextureView::is_window_framebuffer() const { return state_ && !state_->texture; }

Texture TextureView::texture() const { return state_ ? Texture(state_->texture) : Texture(); }

Extent3d TextureView::size() const {
    if (!state_) return {};
    return state_->texture ? state_->texture->descriptor.size : state_->window_size;
}

// The window framebuffer and a stateless view both count as one sample.
std::uint32_t TextureView::sample_count() const {
    return state_ && state_->texture ? state_->texture->descriptor.sample_count : 1;
}

TextureFormat TextureView::format() const {
    return state_ && state_->texture ? state_->texture->descriptor.format
                                     : TextureFormat::Rgba8UnormSrgb;
}

const std::string& TextureView::label() const {
    // A static empty string keeps the returned reference valid for a view that has no state.
    static const std::string none;
    return state_ ? state_->label : none;
}

}  // namespace gpu
