/*
 * Records 2D drawing into a shared DrawList. A Draw holds the list and a transform, and each
 * transform call returns a new Draw that shares the same list. Shape builders are made against the
 * list and add their triangles or text only when finish runs. One builder at a time is open per
 * list: making another one finishes it first, and so do list(), reset() and to_frame. The list
 * keeps vertices and texts in separate arrays, with an ordered command sequence that indexes into
 * them, so solid shapes and text keep the order they were drawn in.
 */
#include "app/draw.hpp"

#include <array>
#include <cmath>

#include "app/frame.hpp"

namespace app {
namespace {

// A triangle with any non-finite corner is dropped whole.
bool finite(const glm::vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Transforms a point with w=1 and ignores the resulting w.
glm::vec3 apply(const glm::mat4& m, glm::vec3 p) {
    const glm::vec4 r = m * glm::vec4(p, 1.0f);
    return {r.x, r.y, r.z};
}

// Adds the quad a-b-c-d (in order around its outline) as two triangles.
void add_quad(std::vector<SolidVertex>& out, const glm::mat4& m, glm::vec3 a, glm::vec3 b,
              glm::vec3 c, glm::vec3 d, LinearRgba color) {
    // The vertices go in as a-b-c and a-c-d: two triangles that share the diagonal a-c, both wound
    // the same way as the outline.
    const glm::vec3 pa = apply(m, a), pb = apply(m, b), pc = apply(m, c), pd = apply(m, d);
    out.push_back({pa, color});
    out.push_back({pb, color});
    out.push_back({pc, color});
    out.push_back({pa, color});
    out.push_back({pc, color});
    out.push_back({pd, color});
}

}  // namespace

void DrawList::clear() {
    vertices.clear();
    texts.clear();
    commands.clear();
}

void DrawList::add_triangles(std::span<const SolidVertex> triangles) {
    const std::size_t before = vertices.size();
    // Reads complete triangles only, so a trailing one or two vertices are ignored.
    for (std::size_t i = 0; i + 3 <= triangles.size(); i += 3) {
        if (!finite(triangles[i].position) || !finite(triangles[i + 1].position) ||
            !finite(triangles[i + 2].position)) {
            continue;
        }
        vertices.insert(vertices.end(), triangles.begin() + i, triangles.begin() + i + 3);
    }
    const std::size_t added = vertices.size() - before;
    if (added == 0) return;
    if (!commands.empty()) {
        DrawCommand& last = commands.back();
        // Extends the previous command when it is also a triangle run ending exactly where these
        // begin. For example, {first 0, count 6} plus 12 added at 6 becomes count 18. A text
        // command in between breaks the run, so order is kept.
        if (last.kind == DrawCommand::Kind::Triangles && last.first + last.count == before) {
            last.count += added;
            return;
        }
    }
    commands.push_back({DrawCommand::Kind::Triangles, before, added});
}

void DrawList::add_text(TextItem text) {
    // Records the index the text is about to take, so the push must come after it.
    commands.push_back({DrawCommand::Kind::Text, texts.size(), 1});
    texts.push_back(std::move(text));
}

ShapeBuilder::ShapeBuilder(std::shared_ptr<DrawList> list, const glm::mat4& context)
    : list_(std::move(list)), context_(context) {
    // Finishing the builder already open first makes the output follow the order in which builders
    // were created.
    if (list_->open != nullptr) list_->open->finish();
    list_->open = this;
}

ShapeBuilder::~ShapeBuilder() {
    // This only unregisters the builder; it does not call finish here.
    if (list_->open == this) list_->open = nullptr;
}

void ShapeBuilder::finish() {
    // done_ stops a builder that was already finished, by a later builder or by Draw::list, from
    // being emitted twice.
    if (done_) return;
    done_ = true;
    if (list_->open == this) list_->open = nullptr;
    emit(*list_);
}

RectBuilder::RectBuilder(std::shared_ptr<DrawList> list, const glm::mat4& context)
    : ShapeBuilder(std::move(list), context) {}

void RectBuilder::emit(DrawList& list) {
    // The rectangle is centred on the origin of the context combined with its own placement.
    const glm::mat4 m = context_ * placement();
    const float hw = size_.x * 0.5f;
    const float hh = size_.y * 0.5f;
    std::vector<SolidVertex> tris;
    if (fill_) {
        add_quad(tris, m, {-hw, -hh, 0}, {hw, -hh, 0}, {hw, hh, 0}, {-hw, hh, 0}, *fill_);
    }
    // For example, a 10x4 rectangle with weight 2 has half sizes of 6x3 outside and 4x1 inside.
    // With weight 6 the inner half height becomes max(2-3, 0)=0. fabs covers negative sizes.
    if (stroke_ && stroke_weight_ > 0.0f) {
        // The outline is the ring between the rectangle grown and shrunk by half
        // the weight; the inner rectangle never turns inside out.
        const float half = stroke_weight_ * 0.5f;
        const float ow = std::fabs(hw) + half, oh = std::fabs(hh) + half;
        const float iw = std::max(std::fabs(hw) - half, 0.0f),
                    ih = std::max(std::fabs(hh) - half, 0.0f);
        const LinearRgba c = *stroke_;
        // Each side is a trapezoid from the outer corners to the inner ones, and the four sides
        // together cover the ring without overlap.
        add_quad(tris, m, {-ow, -oh, 0}, {ow, -oh, 0}, {iw, -ih, 0}, {-iw, -ih, 0}, c);  // bottom
        add_quad(tris, m, {ow, -oh, 0}, {ow, oh, 0}, {iw, ih, 0}, {iw, -ih, 0}, c);      // right
        add_quad(tris, m, {ow, oh, 0}, {-ow, oh, 0}, {-iw, ih, 0}, {iw, ih, 0}, c);      // top
        add_quad(tris, m, {-ow, oh, 0}, {-ow, -oh, 0}, {-iw, -ih, 0}, {-iw, ih, 0}, c);  // left
    }
    list.add_triangles(tris);
}

LineBuilder::LineBuilder(std::shared_ptr<DrawList> list, const glm::mat4& context)
    : ShapeBuilder(std::move(list), context) {}

void LineBuilder::emit(DrawList& list) {
    const glm::vec2 d = end_ - start_;
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // Written as !(x > 0) so that NaN also fails. Zero length, a non-finite length or a
    // non-positive weight emits nothing.
    if (!(len > 0.0f) || !std::isfinite(len) || !(weight_ > 0.0f)) return;
    // n is perpendicular to the segment and half the weight long. For example, (0,0)-(4,0) with
    // weight 2 gives n=(0,1), so the quad spans y from -1 to 1.
    const glm::vec2 n = glm::vec2(-d.y, d.x) * (weight_ * 0.5f / len);
    std::vector<SolidVertex> tris;
    // Only context_ is applied here; there is no placement.
    add_quad(tris, context_, {start_ - n, 0}, {end_ - n, 0}, {end_ + n, 0}, {start_ + n, 0},
             color_);
    list.add_triangles(tris);
}

MeshBuilder::MeshBuilder(std::shared_ptr<DrawList> list, const glm::mat4& context)
    : ShapeBuilder(std::move(list), context) {}

void MeshBuilder::emit(DrawList& list) {
    const glm::mat4 m = context_ * placement();
    std::vector<SolidVertex> tris;
    tris.reserve(corners_.size());
    // The corners are read as a flat triangle list; add_triangles drops any leftover that is not a
    // multiple of three.
    for (const MeshVertex& v : corners_) tris.push_back({apply(m, v.position), v.color});
    list.add_triangles(tris);
}

TextBuilder::TextBuilder(std::shared_ptr<DrawList> list, const glm::mat4& context,
                         std::string_view text)
    : ShapeBuilder(std::move(list), context) {
    item_.text = std::string(text);
}

void TextBuilder::emit(DrawList& list) {
    // The transform is taken at emit time, so placement set at any point before finish applies.
    if (item_.text.empty() || item_.font_size == 0) return;
    item_.transform = context_ * placement();
    list.add_text(std::move(item_));
}

Draw::Draw() : Draw(std::make_shared<DrawList>(), glm::mat4(1.0f)) {}

Draw::Draw(std::shared_ptr<DrawList> list, const glm::mat4& transform)
    : list_(std::move(list)), transform_(transform) {}

Draw Draw::translate(float x, float y, float z) const {
    glm::mat4 t(1.0f);
    // Column 3 of glm's column-major matrix holds the translation.
    t[3] = glm::vec4(x, y, z, 1.0f);
    return transformed(t);
}

Draw Draw::scale(float factor) const {
    glm::mat4 s(1.0f);
    s[0][0] = s[1][1] = s[2][2] = factor;
    return transformed(s);
}

// Rotates about z, counter-clockwise when y points up.
Draw Draw::rotate(float radians) const {
    const float c = std::cos(radians), s = std::sin(radians);
    glm::mat4 r(1.0f);
    r[0] = glm::vec4(c, s, 0.0f, 0.0f);
    r[1] = glm::vec4(-s, c, 0.0f, 0.0f);
    return transformed(r);
}

// Multiplying on the right makes m act first, in the local space. So translate(...).rotate(a)
// rotates about the translated origin.
Draw Draw::transformed(const glm::mat4& m) const { return Draw(list_, transform_ * m); }

// The open builder is emitted before clearing, so its shape cannot land in the list after the
// clear.
void Draw::reset() const {
    if (list_->open != nullptr) list_->open->finish();
    list_->clear();
}

const DrawList& Draw::list() const {
    if (list_->open != nullptr) list_->open->finish();
    return *list_;
}

// list() finishes any open builder, so its content is rendered too.
bool Draw::to_frame(Frame& frame) const { return frame.render(list()); }

}  // namespace app
