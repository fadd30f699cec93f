#pragma once
// The retained drawing API. A Draw is a handle on a shared drawing plus a
// transform; shapes are added through builders, one at a time: a shape is
// complete when its builder goes away (normally at the end of the statement
// that made it) or when the next shape is begun, whichever comes first.
// Nothing touches the GPU until the drawing is rendered into a frame.
//
//     draw.rect().xy(0.0f, 0.0f).wh(1.4f, 0.1f).no_fill().stroke(white).stroke_weight(0.01f);
//     draw.text("hello").font_size(64).box_width(800.0f).align(app::TextAlign::Right);
//     if (!draw.to_frame(frame)) { /* "draw fail" */ }
//
// Coordinates are window points with the origin at the window centre and y up.
// z is carried along but does not clip and does not reorder: shapes are
// painted in the order they were added. Triangles with a corner that is not
// finite (for example a point projected from the camera plane) are dropped.
#include <cmath>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/color.hpp"

namespace app {

class Frame;

enum class TextAlign { Left, Center, Right };

// A corner of a mesh triangle in the draw's local coordinates.
struct MeshVertex {
    glm::vec3 position{0.0f};
    LinearRgba color;
};

// A triangle corner after the draw's transform: window points.
struct SolidVertex {
    glm::vec3 position{0.0f};
    LinearRgba color;
};

// A text, laid out and rasterised when the drawing is rendered.
struct TextItem {
    glm::mat4 transform{1.0f};       // the draw's transform times the text's placement
    std::string text;                // UTF-8; '\n' breaks lines
    std::uint32_t font_size = 12;    // points
    std::optional<float> box_width;  // points; none: each line centred on the position
    TextAlign align = TextAlign::Left;
    LinearRgba color{1.0f, 1.0f, 1.0f, 1.0f};
};

// One step of painting: vertices [first, first + count) of DrawList::vertices
// (three per triangle), or DrawList::texts[first].
struct DrawCommand {
    enum class Kind { Triangles, Text };
    Kind kind = Kind::Triangles;
    std::size_t first = 0;
    std::size_t count = 0;
};

class ShapeBuilder;

// The shared content of a drawing, in painting order.
struct DrawList {
    std::vector<SolidVertex> vertices;
    std::vector<TextItem> texts;
    std::vector<DrawCommand> commands;
    ShapeBuilder* open = nullptr;  // the shape being built, finished before the next begins

    void clear();
    // Appends whole triangles (three vertices each), merging with a preceding run.
    void add_triangles(std::span<const SolidVertex> triangles);
    void add_text(TextItem text);
};

// Base of the shape builders: registers itself as the drawing's open shape and
// adds its shape exactly once.
class ShapeBuilder {
public:
    ShapeBuilder(const ShapeBuilder&) = delete;
    ShapeBuilder& operator=(const ShapeBuilder&) = delete;

    // Adds the shape to the drawing now; settings made afterwards are ignored.
    void finish();

protected:
    ShapeBuilder(std::shared_ptr<DrawList> list, const glm::mat4& context);
    ~ShapeBuilder();
    virtual void emit(DrawList& list) = 0;

    std::shared_ptr<DrawList> list_;
    glm::mat4 context_;

private:
    bool done_ = false;
};

// Position (x, y, z) and rotation about z of one shape: the shape's own
// geometry is rotated about its centre, then moved to the position.
template <class Self>
class Placed {
public:
    Self& x(float v) {
        position_.x = v;
        return self();
    }
    Self& y(float v) {
        position_.y = v;
        return self();
    }
    Self& z(float v) {
        position_.z = v;
        return self();
    }
    Self& xy(float x, float y) {
        position_.x = x;
        position_.y = y;
        return self();
    }
    Self& xy(glm::vec2 p) { return xy(p.x, p.y); }
    Self& xyz(float x, float y, float z) {
        position_ = {x, y, z};
        return self();
    }
    Self& rotate(float radians) {
        rotation_ = radians;
        return self();
    }

protected:
    glm::mat4 placement() const;
    glm::vec3 position_{0.0f};
    float rotation_ = 0.0f;

private:
    Self& self() { return static_cast<Self&>(*this); }
};

// A rectangle of size w x h centred on its position: filled (white unless a
// colour is given), stroked along its outline, or both.
class RectBuilder : public ShapeBuilder, public Placed<RectBuilder> {
public:
    RectBuilder(std::shared_ptr<DrawList> list, const glm::mat4& context);
    ~RectBuilder() { finish(); }

    RectBuilder& wh(float w, float h) {
        size_ = {w, h};
        return *this;
    }
    RectBuilder& wh(glm::vec2 size) {
        size_ = size;
        return *this;
    }
    RectBuilder& color(LinearRgba c) {
        fill_ = c;
        return *this;
    }
    RectBuilder& no_fill() {
        fill_.reset();
        return *this;
    }
    // The outline is centred on the rectangle's edges, `weight` wide (default 1).
    RectBuilder& stroke(LinearRgba c) {
        stroke_ = c;
        return *this;
    }
    RectBuilder& stroke_weight(float weight) {
        stroke_weight_ = weight;
        return *this;
    }

protected:
    void emit(DrawList& list) override;

private:
    glm::vec2 size_{1.0f};
    std::optional<LinearRgba> fill_ = LinearRgba{1.0f, 1.0f, 1.0f, 1.0f};
    std::optional<LinearRgba> stroke_;
    float stroke_weight_ = 1.0f;
};

// A straight line with flat ends, `weight` wide (default 1).
class LineBuilder : public ShapeBuilder {
public:
    LineBuilder(std::shared_ptr<DrawList> list, const glm::mat4& context);
    ~LineBuilder() { finish(); }

    LineBuilder& start(glm::vec2 p) {
        start_ = p;
        return *this;
    }
    LineBuilder& start(float x, float y) {
        start_ = {x, y};
        return *this;
    }
    LineBuilder& end(glm::vec2 p) {
        end_ = p;
        return *this;
    }
    LineBuilder& end(float x, float y) {
        end_ = {x, y};
        return *this;
    }
    LineBuilder& weight(float w) {
        weight_ = w;
        return *this;
    }
    LineBuilder& color(LinearRgba c) {
        color_ = c;
        return *this;
    }

protected:
    void emit(DrawList& list) override;

private:
    glm::vec2 start_{0.0f};
    glm::vec2 end_{0.0f};
    float weight_ = 1.0f;
    LinearRgba color_{1.0f, 1.0f, 1.0f, 1.0f};
};

// Triangles given corner by corner (three per triangle, a colour per corner).
// An incomplete last triangle is ignored.
class MeshBuilder : public ShapeBuilder, public Placed<MeshBuilder> {
public:
    MeshBuilder(std::shared_ptr<DrawList> list, const glm::mat4& context);
    ~MeshBuilder() { finish(); }

    MeshBuilder& tris(std::vector<MeshVertex> corners) {
        corners_ = std::move(corners);
        return *this;
    }

protected:
    void emit(DrawList& list) override;

private:
    std::vector<MeshVertex> corners_;
};

// Text in Noto Sans Regular, white unless a colour is given. With a box width the lines are placed
// in a box of that width centred on the position (each line aligned as asked); without one each
// line is centred on the position. Either way the block of lines is centred vertically on the
// position. Text stays upright: rotations (its own or the draw's) move its position but do not turn
// the glyphs.
class TextBuilder : public ShapeBuilder, public Placed<TextBuilder> {
public:
    TextBuilder(std::shared_ptr<DrawList> list, const glm::mat4& context, std::string_view text);
    ~TextBuilder() { finish(); }

    TextBuilder& font_size(std::uint32_t points) {
        item_.font_size = points;
        return *this;
    }
    TextBuilder& box_width(float points) {
        item_.box_width = points;
        return *this;
    }
    TextBuilder& align(TextAlign a) {
        item_.align = a;
        return *this;
    }
    TextBuilder& color(LinearRgba c) {
        item_.color = c;
        return *this;
    }

protected:
    void emit(DrawList& list) override;

private:
    TextItem item_;
};

class Draw {
public:
    // A new, empty drawing with the identity transform.
    Draw();

    // Handles on the same drawing whose shapes are placed in a changed frame:
    // the change applies inside the current transform (the last one given acts first).
    Draw translate(float x, float y, float z = 0.0f) const;
    Draw translate(glm::vec3 offset) const { return translate(offset.x, offset.y, offset.z); }
    Draw scale(float factor) const;
    Draw rotate(float radians) const;  // about z, counter-clockwise
    Draw transformed(const glm::mat4& m) const;

    RectBuilder rect() const { return RectBuilder(list_, transform_); }
    LineBuilder line() const { return LineBuilder(list_, transform_); }
    MeshBuilder mesh() const { return MeshBuilder(list_, transform_); }
    TextBuilder text(std::string_view text) const { return TextBuilder(list_, transform_, text); }

    // Removes every shape (every handle on this drawing sees it).
    void reset() const;

    // Renders the drawing into the frame over what the frame holds, blending in
    // linear space. False when the GPU refused it (the caller reports "draw fail").
    [[nodiscard]] bool to_frame(Frame& frame) const;

    const glm::mat4& transform() const { return transform_; }
    // The shapes added so far (finishing the open one first).
    const DrawList& list() const;

private:
    Draw(std::shared_ptr<DrawList> list, const glm::mat4& transform);

    std::shared_ptr<DrawList> list_;
    glm::mat4 transform_;
};

template <class Self>
glm::mat4 Placed<Self>::placement() const {
    const float c = std::cos(rotation_);
    const float s = std::sin(rotation_);
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(c, s, 0.0f, 0.0f);
    m[1] = glm::vec4(-s, c, 0.0f, 0.0f);
    m[3] = glm::vec4(position_, 1.0f);
    return m;
}

}  // namespace app
