/*
 * Rebuilds the floor from build_floor_grid on every draw_grid call, so a and b take effect in the
 * same frame. Both line sets become thin magenta lines, and each of the six skyline rows becomes
 * one triangle mesh. The sRGB colour constants are converted to linear colour on the way into the
 * drawing.
 */
#include "floor_grid_draw.hpp"

#include <vector>

namespace demo {

namespace {

app::LinearRgba linear(glm::vec4 srgb) { return app::srgb(srgb.r, srgb.g, srgb.b, srgb.a); }

void draw_lines(const app::Draw& draw, const std::vector<LineSegment>& lines) {
    const app::LinearRgba colour = linear(floor_line_colour);
    for (const LineSegment& line : lines) {
        draw.line().start(line.start).end(line.end).weight(floor_line_weight).color(colour);
    }
}

}  // namespace

void draw_decoration_row(const app::Draw& draw, std::span<const SkylineVertex> vertices) {
    std::vector<app::MeshVertex> corners;
    corners.reserve(vertices.size());
    for (const SkylineVertex& vertex : vertices) {
        // The projected depth goes straight into the mesh position, and the colour is converted
        // per vertex, so each triangle keeps the row's alpha.
        corners.push_back({vertex.position, linear(vertex.colour)});
    }
    draw.mesh().tris(std::move(corners));
}

void draw_grid(const app::Draw& draw, float a, float b) {
    const FloorGrid grid = build_floor_grid(a, b);
    draw_lines(draw, grid.cross_lines);
    draw_lines(draw, grid.long_lines);
    for (const auto& row : grid.skyline) draw_decoration_row(draw, row);
}

}  // namespace demo
