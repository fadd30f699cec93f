#pragma once
// The OpenGL objects behind frames and drawings. All of them belong to the
// application's one context and are used on the main thread only.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/draw.hpp"
#include "app/image.hpp"
#include "gpu/command.hpp"
#include "gpu/device.hpp"
#include "gpu/texture.hpp"

namespace app::detail {

// Puts the fixed-function state the GPU layer's passes may leave behind back
// to what plain 2D drawing expects (no scissor, depth, stencil or masks).
void reset_raster_state();

// Links a program from two shader sources; 0 and a message on failure.
GLuint link_program(const char* vertex_source, const char* fragment_source, std::string& error);

// The frame's colour target: RGBA16F with `kSamples` samples. It is resolved
// when it is shown or read (Presenter).
struct FrameTarget {
    static constexpr std::uint32_t kSamples = 4;

    gpu::Texture msaa;
    gpu::TextureView msaa_view;
    GLuint msaa_framebuffer = 0;  // for the draw renderer's own GL drawing
    glm::uvec2 size{0, 0};

    FrameTarget() = default;
    FrameTarget(const FrameTarget&) = delete;
    FrameTarget& operator=(const FrameTarget&) = delete;
    ~FrameTarget() { release(); }

    // (Re)creates the textures when the size changes; false if OpenGL refuses.
    bool ensure(const gpu::Device& device, glm::uvec2 pixels);
    void release();
    bool ready() const { return msaa_framebuffer != 0; }
};

class DrawRenderer;

// What a Frame refers to during one view call.
struct FrameContext {
    FrameTarget* target = nullptr;
    DrawRenderer* renderer = nullptr;
    const gpu::Device* device = nullptr;
    gpu::CommandEncoder encoder;
    glm::vec2 size_points{0.0f};
};

// Turns the linear multisampled target into what the screen shows: sRGB encoded
// 8-bit values, either into a window's default framebuffer or into an image.
class Presenter {
public:
    explicit Presenter(std::string& error);
    ~Presenter();
    bool ok() const { return program_ != 0; }

    void encode(const FrameTarget& target, GLuint framebuffer, glm::uvec2 viewport);
    Image read(const FrameTarget& target);

private:
    GLuint program_ = 0;
    GLint samples_location_ = -1;
    GLuint vertex_array_ = 0;
    GLuint readback_texture_ = 0;
    GLuint readback_framebuffer_ = 0;
    glm::uvec2 readback_size_{0, 0};
};

// A shelf-packed single-channel texture of rasterised glyphs.
class GlyphAtlas {
public:
    static constexpr int kSize = 2048;

    struct Entry {
        bool drawable = false;  // false: nothing to draw (blank or unrenderable)
        int left = 0, top = 0;  // bitmap offset from the pen, pixels
        int width = 0, rows = 0;
        glm::vec2 uv0{0.0f}, uv1{0.0f};
    };

    GlyphAtlas();
    ~GlyphAtlas();
    GLuint texture() const { return texture_; }

    // The glyph at that pixel size, rasterised on first use. Empty when the
    // atlas is full: the caller draws what it has, clears it and asks again.
    std::optional<Entry> find(std::uint32_t glyph, std::uint32_t pixel_size);
    void clear();

private:
    GLuint texture_ = 0;
    std::map<std::pair<std::uint32_t, std::uint32_t>, Entry> entries_;
    int shelf_x_ = 0, shelf_y_ = 0, shelf_height_ = 0;
};

// Renders a DrawList into a frame target: every shape in painting order, one
// batch per run of shapes, blended over the target in linear space.
class DrawRenderer {
public:
    explicit DrawRenderer(std::string& error);
    ~DrawRenderer();
    bool ok() const { return program_ != 0; }

    bool render(const DrawList& list, FrameTarget& target, glm::vec2 size_points);

private:
    struct Vertex {
        float x, y;  // window points
        float u, v;  // atlas coordinates
        float r, g, b, a;
        float textured;  // 1: alpha is multiplied by the atlas coverage
    };
    void flush(std::vector<Vertex>& batch);
    void add_text(const TextItem& text, std::vector<Vertex>& batch, float pixels_per_point);

    GLuint program_ = 0;
    GLuint vertex_array_ = 0;
    GLuint vertex_buffer_ = 0;
    std::size_t buffer_capacity_ = 0;
    GLint half_extent_location_ = -1;
    GlyphAtlas atlas_;
};

}  // namespace app::detail
