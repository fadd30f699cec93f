#include "gl_objects.hpp"

namespace app::detail {

bool FrameTarget::ensure(glm::uvec2 pixels) {
    pixels = glm::max(pixels, glm::uvec2(1, 1));
    if (pixels == size && msaa_framebuffer != 0) return true;
    release();
    size = pixels;
    const auto w = static_cast<GLsizei>(size.x), h = static_cast<GLsizei>(size.y);

    glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &msaa_texture);
    glTextureStorage2DMultisample(msaa_texture, kSamples, GL_RGBA16F, w, h, GL_TRUE);
    glCreateFramebuffers(1, &msaa_framebuffer);
    glNamedFramebufferTexture(msaa_framebuffer, GL_COLOR_ATTACHMENT0, msaa_texture, 0);

    glCreateTextures(GL_TEXTURE_2D, 1, &resolved_texture);
    glTextureStorage2D(resolved_texture, 1, GL_RGBA16F, w, h);
    glTextureParameteri(resolved_texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(resolved_texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCreateFramebuffers(1, &resolved_framebuffer);
    glNamedFramebufferTexture(resolved_framebuffer, GL_COLOR_ATTACHMENT0, resolved_texture, 0);

    return glCheckNamedFramebufferStatus(msaa_framebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
           glCheckNamedFramebufferStatus(resolved_framebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void FrameTarget::resolve() {
    const auto w = static_cast<GLint>(size.x), h = static_cast<GLint>(size.y);
    glBlitNamedFramebuffer(msaa_framebuffer, resolved_framebuffer, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
}

void FrameTarget::release() {
    if (msaa_framebuffer != 0) glDeleteFramebuffers(1, &msaa_framebuffer);
    if (resolved_framebuffer != 0) glDeleteFramebuffers(1, &resolved_framebuffer);
    if (msaa_texture != 0) glDeleteTextures(1, &msaa_texture);
    if (resolved_texture != 0) glDeleteTextures(1, &resolved_texture);
    msaa_framebuffer = resolved_framebuffer = msaa_texture = resolved_texture = 0;
    size = {0, 0};
}

namespace {

// One triangle covering the viewport; the fragment shader encodes each linear
// texel with the sRGB curve, so the 8-bit result is what an sRGB display expects.
constexpr const char* kPresentVertex = R"(#version 450 core
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char* kPresentFragment = R"(#version 450 core
layout(binding = 0) uniform sampler2D linear_frame;
layout(location = 0) out vec4 encoded;
vec3 srgb_encode(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
    vec4 c = texelFetch(linear_frame, ivec2(gl_FragCoord.xy), 0);
    encoded = vec4(srgb_encode(c.rgb), 1.0);
}
)";

}  // namespace

Presenter::Presenter(std::string& error) {
    program_ = link_program(kPresentVertex, kPresentFragment, error);
    glCreateVertexArrays(1, &vertex_array_);
}

Presenter::~Presenter() {
    if (program_ != 0) glDeleteProgram(program_);
    glDeleteVertexArrays(1, &vertex_array_);
    if (readback_framebuffer_ != 0) glDeleteFramebuffers(1, &readback_framebuffer_);
    if (readback_texture_ != 0) glDeleteTextures(1, &readback_texture_);
}

void Presenter::encode(const FrameTarget& target, GLuint framebuffer, glm::uvec2 viewport) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(viewport.x), static_cast<GLsizei>(viewport.y));
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glUseProgram(program_);
    glBindTextureUnit(0, target.resolved_texture);
    glBindVertexArray(vertex_array_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

Image Presenter::read(const FrameTarget& target) {
    if (readback_size_ != target.size) {
        if (readback_framebuffer_ != 0) glDeleteFramebuffers(1, &readback_framebuffer_);
        if (readback_texture_ != 0) glDeleteTextures(1, &readback_texture_);
        glCreateTextures(GL_TEXTURE_2D, 1, &readback_texture_);
        glTextureStorage2D(readback_texture_, 1, GL_RGBA8, static_cast<GLsizei>(target.size.x),
                           static_cast<GLsizei>(target.size.y));
        glCreateFramebuffers(1, &readback_framebuffer_);
        glNamedFramebufferTexture(readback_framebuffer_, GL_COLOR_ATTACHMENT0, readback_texture_, 0);
        readback_size_ = target.size;
    }
    encode(target, readback_framebuffer_, target.size);
    Image image;
    image.width = target.size.x;
    image.height = target.size.y;
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    std::vector<std::uint8_t> bottom_up(row * image.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readback_framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), GL_RGBA,
                 GL_UNSIGNED_BYTE, bottom_up.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    image.rgba.resize(bottom_up.size());
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::copy_n(bottom_up.begin() + static_cast<std::ptrdiff_t>((image.height - 1 - y) * row), row,
                    image.rgba.begin() + static_cast<std::ptrdiff_t>(y * row));
    }
    return image;
}

}  // namespace app::detail
