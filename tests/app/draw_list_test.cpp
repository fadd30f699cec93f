// The drawing as data: what each builder adds, in what order, where.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/draw.hpp"

namespace {

glm::vec2 min_corner(const app::DrawList& list) {
    glm::vec2 m(std::numeric_limits<float>::max());
    for (const auto& v : list.vertices) m = glm::min(m, glm::vec2(v.position));
    return m;
}

glm::vec2 max_corner(const app::DrawList& list) {
    glm::vec2 m(std::numeric_limits<float>::lowest());
    for (const auto& v : list.vertices) m = glm::max(m, glm::vec2(v.position));
    return m;
}

TEST(DrawList, ShapesArePaintedInTheOrderTheyWereBegun) {
    app::Draw draw;
    {
        // Held builders: beginning the line finishes the rectangle first.
        auto rect = draw.rect();
        rect.wh(2.0f, 2.0f).color(app::srgb8(255, 0, 0));
        auto text = draw.text("x");
        text.font_size(10);
        auto line = draw.line();
        line.end(1.0f, 0.0f).color(app::srgb8(0, 0, 255));
        rect.color(app::srgb8(0, 255, 0));  // too late: the rectangle is complete
    }
    const app::DrawList& list = draw.list();
    ASSERT_EQ(list.commands.size(), 3u);
    EXPECT_EQ(list.commands[0].kind, app::DrawCommand::Kind::Triangles);
    EXPECT_EQ(list.commands[1].kind, app::DrawCommand::Kind::Text);
    EXPECT_EQ(list.commands[2].kind, app::DrawCommand::Kind::Triangles);
    EXPECT_EQ(list.vertices.front().color, app::srgb8(255, 0, 0));
    EXPECT_EQ(list.vertices.back().color, app::srgb8(0, 0, 255));
}

TEST(DrawList, ConsecutiveSolidShapesShareOneRunAndResetEmptiesEveryHandle) {
    app::Draw draw;
    const app::Draw moved = draw.translate(5.0f, 0.0f);
    draw.rect().wh(1.0f, 1.0f);
    moved.line().end(1.0f, 0.0f);
    ASSERT_EQ(draw.list().commands.size(), 1u);
    EXPECT_EQ(draw.list().commands[0].count, 12u);
    moved.reset();
    EXPECT_TRUE(draw.list().commands.empty());
    EXPECT_TRUE(draw.list().vertices.empty());
}

TEST(DrawList, StrokedRectangleIsARingAroundItsEdges) {
    app::Draw draw;
    draw.rect().wh(10.0f, 4.0f).no_fill().stroke(app::srgb8(255, 255, 255)).stroke_weight(1.0f);
    const app::DrawList& list = draw.list();
    EXPECT_EQ(list.vertices.size(), 24u);  // four quads, no fill
    EXPECT_EQ(min_corner(list), glm::vec2(-5.5f, -2.5f));
    EXPECT_EQ(max_corner(list), glm::vec2(5.5f, 2.5f));
    // No triangle reaches the centre: every vertex lies on the ring.
    for (const auto& v : list.vertices) {
        EXPECT_TRUE(std::fabs(v.position.x) >= 4.5f || std::fabs(v.position.y) >= 1.5f)
            << v.position.x << "," << v.position.y;
    }
}

TEST(DrawList, TransformsComposeInsideOut) {
    // Move, then turn a quarter, then offset: the offset is turned with the frame.
    app::Draw draw;
    draw.translate(10.0f, 0.0f)
        .rotate(static_cast<float>(M_PI / 2))
        .translate(1.0f, 0.0f)
        .rect()
        .wh(0.0f, 0.0f);
    const glm::vec3 p = draw.list().vertices[0].position;
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);

    // A shape's own rotation turns it about its centre before it is placed.
    app::Draw d2;
    d2.scale(2.0f)
        .rect()
        .rotate(static_cast<float>(M_PI / 2))
        .xy(3.0f, 0.0f)
        .wh(2.0f, 0.0f)
        .z(1.0f);
    EXPECT_NEAR(min_corner(d2.list()).x, 6.0f, 1e-5f);
    EXPECT_NEAR(max_corner(d2.list()).x, 6.0f, 1e-5f);
    EXPECT_NEAR(min_corner(d2.list()).y, -2.0f, 1e-5f);
    EXPECT_NEAR(max_corner(d2.list()).y, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(d2.list().vertices[0].position.z, 2.0f);
}

TEST(DrawList, DegenerateAndNonFiniteShapesAddNothing) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    app::Draw draw;
    draw.line().start(1.0f, 1.0f).end(1.0f, 1.0f).weight(3.0f);  // no length
    draw.line().start(-inf, 0.0f).end(inf, 0.0f);  // ends projected from the camera plane
    draw.line().start(0.0f, 0.0f).end(nan, 1.0f);
    draw.line().end(1.0f, 0.0f).weight(0.0f);
    draw.text("").font_size(20);
    draw.text("x").font_size(0);
    draw.mesh().tris({{{0, 0, 0}, {}},
                      {{1, 0, 0}, {}},
                      {{0, nan, 0}, {}},  // dropped
                      {{0, 0, 0}, {}},
                      {{1, 0, 0}, {}},
                      {{0, 1, 0}, {}},    // kept
                      {{5, 5, 5}, {}}});  // incomplete
    EXPECT_EQ(draw.list().vertices.size(), 3u);
    EXPECT_EQ(draw.list().commands.size(), 1u);
}

}  // namespace
