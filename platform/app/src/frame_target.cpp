/*
 * Manages the multisampled linear colour target that a frame renders into, and turns it into
 * sRGB-encoded 8-bit pixels on screen or in memory. FrameTarget::ensure builds a 4-sample RGBA16F
 * texture through the GPU layer and a GL framebuffer over it, and rebuilds them only when the size
 * changes. ready() depends only on that framebuffer, so every failed build must release. Presenter
 * links one full-screen-triangle program when it is constructed. encode draws that program into
 * any framebuffer, averaging each pixel's samples, and read draws it into a private RGBA8 texture
 * the size of the target, then returns the rows top first.
 */
#include "gl_objects.hpp"

namespace app::detail {

// Depth writes are masked as well as the depth test disabled, and all four colour channels are
// reopened, so a mask left by an earlier pass cannot hide the 2D output.
void reset_raster_state() {
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_SAMPLE_MASK);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

bool FrameTarget::ensure(const gpu::Device& device, glm::uvec2 pixels) {
    // A zero extent is raised to 1, so a request for 0×300 builds a 1×300 target.
    pixels = glm::max(pixels, glm::uvec2(1, 1));
    // After a failed ensure, release has left size at 0×0, which never equals a clamped request,
    // so the next call always retries.
    if (pixels == size && ready()) return true;
    // The old framebuffer and texture go before the new ones are made, so a resize never holds two
    // targets at once.
    release();
    size = pixels;
    gpu::TextureDescriptor colour;
    colour.label = "frame colour";
    colour.size = {size.x, size.y, 1};
    colour.sample_count = kSamples;
    colour.format = gpu::TextureFormat::Rgba16Float;
    colour.usage = gpu::TextureUsage::RenderAttachment;
    msaa = device.create_texture(colour);
    if (!msaa.valid()) {
        release();
        return false;
    }
    msaa_view = msaa.create_view();
    // ready() turns true as soon as this name exists, which is why the incomplete case below must
    // release again.
    glCreateFramebuffers(1, &msaa_framebuffer);
    glNamedFramebufferTexture(msaa_framebuffer, GL_COLOR_ATTACHMENT0, msaa.gl_name(), 0);
    if (glCheckNamedFramebufferStatus(msaa_framebuffer, GL_FRAMEBUFFER) !=
        GL_FRAMEBUFFER_COMPLETE) {
        release();
        return false;
    }
    return true;
}

void FrameTarget::release() {
    // Safe to call repeatedly: a zero name is skipped and every field returns to its empty state;
    // the destructor relies on this.
    if (msaa_framebuffer != 0) glDeleteFramebuffers(1, &msaa_framebuffer);
    msaa_framebuffer = 0;
    msaa_view = {};
    msaa = {};
    size = {0, 0};
}

namespace {

// One triangle covering the viewport. The fragment shader resolves the
// multisampled target (the mean of a pixel's samples, in linear space) and
// encodes it with the sRGB curve, so the 8-bit result is what an sRGB display
// expects. Resolving here spares a full-size intermediate texture.
constexpr const char* kPresentVertex = R"(#version 450 core
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// texelFetch reads unfiltered samples at the fragment's own integer pixel, so output pixel (x, y)
// averages target pixel (x, y), and the sum is divided by the sample count that encode uploads.
constexpr const char* kPresentFragment = R"(#version 450 core
layout(binding = 0) uniform sampler2DMS linear_frame;
uniform int samples;
layout(location = 0) out vec4 encoded;
vec3 srgb_encode(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < samples; ++i) sum += texelFetch(linear_frame, ivec2(gl_FragCoord.xy), i).rgb;
    encoded = vec4(srgb_encode(sum / float(samples)), 1.0);
}
)";

}  // namespace

Presenter::Presenter(std::string& error) {
    program_ = link_program(kPresentVertex, kPresentFragment, error);
    // If linking failed, samples_location_ stays -1 and ok() reports false.
    if (program_ != 0) samples_location_ = glGetUniformLocation(program_, "samples");
    // The vertex array holds no attributes; the vertex shader derives its corners from
    // gl_VertexID, but a core profile still needs a vertex array bound in order to draw.
    glCreateVertexArrays(1, &vertex_array_);
}

Presenter::~Presenter() {
    if (program_ != 0) glDeleteProgram(program_);
    glDeleteVertexArrays(1, &vertex_array_);
    if (readback_framebuffer_ != 0) glDeleteFramebuffers(1, &readback_framebuffer_);
    if (readback_texture_ != 0) glDeleteTextures(1, &readback_texture_);
}

// Leaves framebuffer 0 bound and GL_FRAMEBUFFER_SRGB enabled, whatever they were before the call.
void Presenter::encode(const FrameTarget& target, GLuint framebuffer, glm::uvec2 viewport) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(viewport.x), static_cast<GLsizei>(viewport.y));
    reset_raster_state();
    glDisable(GL_BLEND);
    // The shader encodes itself; an sRGB-capable window must not encode again.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glUseProgram(program_);
    glUniform1i(samples_location_, static_cast<GLint>(FrameTarget::kSamples));
    glBindTextureUnit(0, target.msaa.gl_name());
    glBindVertexArray(vertex_array_);
    // Vertex IDs 0, 1 and 2 give p = (0,0), (2,0) and (0,2), which are the clip corners (-1,-1),
    // (3,-1) and (-1,3): one triangle that covers the whole viewport.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_FRAMEBUFFER_SRGB);  // what the GPU layer's passes expect
}

Image Presenter::read(const FrameTarget& target) {
    // The readback texture and framebuffer are rebuilt only when the target size changes, and
    // reused for reads at the same size.
    if (readback_size_ != target.size) {
        if (readback_framebuffer_ != 0) glDeleteFramebuffers(1, &readback_framebuffer_);
        if (readback_texture_ != 0) glDeleteTextures(1, &readback_texture_);
        glCreateTextures(GL_TEXTURE_2D, 1, &readback_texture_);
        glTextureStorage2D(readback_texture_, 1, GL_RGBA8, static_cast<GLsizei>(target.size.x),
                           static_cast<GLsizei>(target.size.y));
        glCreateFramebuffers(1, &readback_framebuffer_);
        glNamedFramebufferTexture(readback_framebuffer_, GL_COLOR_ATTACHMENT0, readback_texture_,
                                  0);
        readback_size_ = target.size;
    }
    // The viewport equals the target size, so every target pixel is encoded exactly once.
    encode(target, readback_framebuffer_, target.size);
    Image image;
    image.width = target.size.x;
    image.height = target.size.y;
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    std::vector<std::uint8_t> bottom_up(row * image.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readback_framebuffer_);
    // An alignment of 1 packs the rows with no padding, so each row is exactly width × 4 bytes,
    // matching `row`.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
                 GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    image.rgba.resize(bottom_up.size());
    // GL returns the bottom row first, so image row y copies GL row height−1−y; for a height of 3,
    // image row 0 comes from GL row 2.
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::copy_n(bottom_up.begin() + static_cast<std::ptrdiff_t>((image.height - 1 - y) * row),
                    row, image.rgba.begin() + static_cast<std::ptrdiff_t>(y * row));
    }
    return image;
}

}  // namespace app::detail
