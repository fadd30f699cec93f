/*
 * Draws a DrawList into a frame target's multisampled framebuffer using one shader program and one
 * streamed vertex buffer. Solid triangles and glyph quads are turned into a common Vertex and
 * batched in command order. The batch is uploaded and drawn in one call at the end, or earlier
 * when the glyph atlas fills and has to be cleared. Positions are in points with the origin at the
 * centre, and the vertex shader divides them by half the size in points to reach clip space.
 */
#include <cmath>
#include <cstddef>

#include "gl_objects.hpp"
#include "text_layout.hpp"

namespace app::detail {
namespace {

constexpr const char* kDrawVertex = R"(#version 450 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
layout(location = 3) in float textured;
uniform vec2 half_extent;
out vec2 v_uv;
out vec4 v_color;
out float v_textured;
void main() {
    v_uv = uv;
    v_color = color;
    v_textured = textured;
    gl_Position = vec4(position / half_extent, 0.0, 1.0);
}
)";

// Solid vertices carry textured 0, so their coverage is 1. Glyph vertices multiply alpha by the
// atlas's red channel.
constexpr const char* kDrawFragment = R"(#version 450 core
layout(binding = 0) uniform sampler2D glyphs;
in vec2 v_uv;
in vec4 v_color;
in float v_textured;
layout(location = 0) out vec4 out_color;
void main() {
    float coverage = v_textured > 0.5 ? texture(glyphs, v_uv).r : 1.0;
    out_color = vec4(v_color.rgb, v_color.a * coverage);
}
)";

// Pixel size at which a text is rasterised; 0 when it would be too small or
// too large to draw.
std::uint32_t raster_size(std::uint32_t font_size, float scale, float pixels_per_point) {
    // For example, font 12 at scale 2 and 1.5 pixels per point rounds to 36. Below 1 (or NaN) and
    // above half of GlyphAtlas::kSize both give 0.
    const double px = std::round(static_cast<double>(font_size) * scale * pixels_per_point);
    if (!(px >= 1.0) || px > static_cast<double>(GlyphAtlas::kSize) / 2) return 0;
    return static_cast<std::uint32_t>(px);
}

}  // namespace

DrawRenderer::DrawRenderer(std::string& error) {
    program_ = link_program(kDrawVertex, kDrawFragment, error);
    // The location is looked up only when linking succeeded; render returns false first when
    // program_ is 0.
    if (program_ != 0) half_extent_location_ = glGetUniformLocation(program_, "half_extent");
    glCreateVertexArrays(1, &vertex_array_);
    glCreateBuffers(1, &vertex_buffer_);
    // One binding with a stride of sizeof(Vertex). The attribute indexes 0..3 match the shader's
    // locations.
    glVertexArrayVertexBuffer(vertex_array_, 0, vertex_buffer_, 0, sizeof(Vertex));
    const auto attribute = [&](GLuint index, GLint count, std::size_t offset) {
        glEnableVertexArrayAttrib(vertex_array_, index);
        glVertexArrayAttribFormat(vertex_array_, index, count, GL_FLOAT, GL_FALSE,
                                  static_cast<GLuint>(offset));
        glVertexArrayAttribBinding(vertex_array_, index, 0);
    };
    attribute(0, 2, offsetof(Vertex, x));
    attribute(1, 2, offsetof(Vertex, u));
    attribute(2, 4, offsetof(Vertex, r));
    attribute(3, 1, offsetof(Vertex, textured));
}

DrawRenderer::~DrawRenderer() {
    if (program_ != 0) glDeleteProgram(program_);
    glDeleteBuffers(1, &vertex_buffer_);
    glDeleteVertexArrays(1, &vertex_array_);
}

void DrawRenderer::flush(std::vector<Vertex>& batch) {
    if (batch.empty()) return;
    const std::size_t bytes = batch.size() * sizeof(Vertex);
    if (bytes > buffer_capacity_) {
        // Capacity at least doubles, so growing batches reallocate only a few times. Old contents
        // are discarded because each flush rewrites the batch from offset 0.
        buffer_capacity_ = std::max(bytes, buffer_capacity_ * 2);
        glNamedBufferData(vertex_buffer_, static_cast<GLsizeiptr>(buffer_capacity_), nullptr,
                          GL_STREAM_DRAW);
    }
    glNamedBufferSubData(vertex_buffer_, 0, static_cast<GLsizeiptr>(bytes), batch.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(batch.size()));
    batch.clear();
}

void DrawRenderer::add_text(const TextItem& text, std::vector<Vertex>& batch,
                            float pixels_per_point) {
    // Text stays upright: the transform places it and scales it; glyphs are
    // rasterised at the size they are shown and snapped to whole pixels.
    const float scale = glm::length(glm::vec2(text.transform[0]));
    const std::uint32_t px = raster_size(text.font_size, scale, pixels_per_point);
    if (px == 0) return;
    const TextLayout layout = layout_text(text.text, text.font_size, text.box_width, text.align);
    const float points_per_pixel = 1.0f / pixels_per_point;
    const LinearRgba c = text.color;
    for (const GlyphPlacement& g : layout.glyphs) {
        // A full atlas returns nothing. The batch so far is drawn before clearing, because its
        // quads point at atlas contents that are about to be replaced. A glyph that still does not
        // fit is skipped.
        std::optional<GlyphAtlas::Entry> entry = atlas_.find(g.glyph, px);
        if (!entry) {
            flush(batch);
            atlas_.clear();
            entry = atlas_.find(g.glyph, px);
            if (!entry) continue;
        }
        if (!entry->drawable) continue;
        const glm::vec4 placed = text.transform * glm::vec4(g.origin, 0.0f, 1.0f);
        if (!std::isfinite(placed.x) || !std::isfinite(placed.y)) continue;
        // The pen snaps to whole device pixels. For example, x=10.3 at 2 pixels per point becomes
        // 20.6, rounds to 21, and gives 10.5 points.
        const glm::vec2 pen = glm::round(glm::vec2(placed) * pixels_per_point) * points_per_pixel;
        const float x0 = pen.x + static_cast<float>(entry->left) * points_per_pixel;
        const float y1 = pen.y + static_cast<float>(entry->top) * points_per_pixel;
        const float x1 = x0 + static_cast<float>(entry->width) * points_per_pixel;
        // y grows upward: top is measured up from the pen, and the bottom is rows below it. uv0.y
        // maps to the top edge.
        const float y0 = y1 - static_cast<float>(entry->rows) * points_per_pixel;
        const Vertex bl{x0, y0, entry->uv0.x, entry->uv1.y, c.r, c.g, c.b, c.a, 1.0f};
        const Vertex br{x1, y0, entry->uv1.x, entry->uv1.y, c.r, c.g, c.b, c.a, 1.0f};
        const Vertex tr{x1, y1, entry->uv1.x, entry->uv0.y, c.r, c.g, c.b, c.a, 1.0f};
        const Vertex tl{x0, y1, entry->uv0.x, entry->uv0.y, c.r, c.g, c.b, c.a, 1.0f};
        batch.insert(batch.end(), {bl, br, tr, bl, tr, tl});
    }
}

bool DrawRenderer::render(const DrawList& list, FrameTarget& target, glm::vec2 size_points) {
    // Drains errors left from earlier, so the final check reflects only this pass.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (program_ == 0 || !target.ready()) return false;
    // A zero height falls back to 1 pixel per point.
    const float pixels_per_point =
        size_points.y > 0.0f ? static_cast<float>(target.size.y) / size_points.y : 1.0f;

    glBindFramebuffer(GL_FRAMEBUFFER, target.msaa_framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(target.size.x), static_cast<GLsizei>(target.size.y));
    reset_raster_state();
    glEnable(GL_MULTISAMPLE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Colour blends as straight alpha, while destination alpha builds up as srcA + dstA(1-srcA).
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    glUniform2f(half_extent_location_, size_points.x * 0.5f, size_points.y * 0.5f);
    glBindTextureUnit(0, atlas_.texture());
    glBindVertexArray(vertex_array_);

    std::vector<Vertex> batch;
    for (const DrawCommand& command : list.commands) {
        if (command.kind == DrawCommand::Kind::Triangles) {
            // Copies the command's vertex range with z dropped, uv 0 and textured 0.
            for (std::size_t i = command.first; i < command.first + command.count; ++i) {
                const SolidVertex& v = list.vertices[i];
                batch.push_back({v.position.x, v.position.y, 0.0f, 0.0f, v.color.r, v.color.g,
                                 v.color.b, v.color.a, 0.0f});
            }
        } else {
            // For a text command, first indexes list.texts.
            add_text(list.texts[command.first], batch, pixels_per_point);
        }
    }
    flush(batch);

    glBindVertexArray(0);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Returns false if any GL call since the drain raised an error.
    return glGetError() == GL_NO_ERROR;
}

}  // namespace app::detail
