#include "floor_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using demo::build_floor_grid;
using demo::FloorGrid;

constexpr float far_w = 36.0f;                // clip w of every point on the far edge
constexpr float far_floor_y = -4.0f / far_w;  // projected y of the floor at the far edge

TEST(FloorGrid, CameraIsTheFixedPerspectiveAfterTheSideStep) {
    const glm::mat4 m = demo::floor_camera(2.0f);
    // A point straight ahead of the moved camera stays on the axis; depth maps
    // near to -1 and far to +1.
    EXPECT_FLOAT_EQ(demo::project_line_end(m, {2.0f, 0.0f, -5.0f}).x, 0.0f);
    EXPECT_NEAR(demo::project_vertex(m, {2.0f, 0.0f, -0.01f}).z, -1.0f, 1e-5f);
    EXPECT_NEAR(demo::project_vertex(m, {2.0f, 0.0f, -10000.0f}).z, 1.0f, 1e-5f);
    // Focal 1 vertically, 16:9 horizontally.
    const glm::vec2 corner = demo::project_line_end(m, {2.0f + 16.0f, 9.0f, -9.0f});
    EXPECT_FLOAT_EQ(corner.x, 1.0f);
    EXPECT_FLOAT_EQ(corner.y, 1.0f);
}

TEST(FloorGrid, AtZeroOnlyTheFarLineAndAFlatSkyline) {
    const FloorGrid grid = build_floor_grid(0.0f, 0.0f);

    ASSERT_EQ(grid.cross_lines.size(), 1u);
    EXPECT_FLOAT_EQ(grid.cross_lines[0].start.x, -50.0f * 0.5625f / far_w);
    EXPECT_FLOAT_EQ(grid.cross_lines[0].end.x, 50.0f * 0.5625f / far_w);
    EXPECT_FLOAT_EQ(grid.cross_lines[0].start.y, far_floor_y);

    ASSERT_EQ(grid.long_lines.size(), 100u);
    for (const auto& line : grid.long_lines) {
        EXPECT_EQ(line.start, line.end);
        EXPECT_FLOAT_EQ(line.end.y, far_floor_y);
    }
    EXPECT_FLOAT_EQ(grid.long_lines.front().end.x, -50.0f * 1.8f * 0.5625f / far_w);
    EXPECT_FLOAT_EQ(grid.long_lines.back().end.x, 49.0f * 1.8f * 0.5625f / far_w);

    for (const auto& row : grid.skyline) {
        ASSERT_FALSE(row.empty());
        for (const auto& vertex : row) EXPECT_FLOAT_EQ(vertex.position.y, far_floor_y);
    }
}

TEST(FloorGrid, AtOneTheWholeFloor) {
    const FloorGrid grid = build_floor_grid(1.0f, 0.0f);

    ASSERT_EQ(grid.cross_lines.size(), 21u);
    // k = 0 .. 20, near to far: the first line lies at z = 0 in the camera's
    // plane and cannot be projected to finite ends.
    EXPECT_FALSE(std::isfinite(grid.cross_lines.front().start.y));
    EXPECT_FLOAT_EQ(grid.cross_lines[1].start.y, -4.0f / 1.8f);
    EXPECT_FLOAT_EQ(grid.cross_lines.back().start.y, far_floor_y);

    ASSERT_EQ(grid.long_lines.size(), 100u);
    for (const auto& line : grid.long_lines) {
        EXPECT_FLOAT_EQ(line.start.y, -4.0f);  // z = -1
        EXPECT_FLOAT_EQ(line.end.y, far_floor_y);
    }

    // Row widths 1, 3, 5, 11, 17, 23: each apex rises 0.9 w above the floor.
    constexpr int widths[] = {1, 3, 5, 11, 17, 23};
    for (std::size_t row = 0; row < grid.skyline.size(); ++row) {
        const auto& vertices = grid.skyline[row];
        ASSERT_EQ(vertices.size() % 3, 0u);
        for (std::size_t v = 0; v < vertices.size(); v += 3) {
            EXPECT_FLOAT_EQ(vertices[v].position.y, far_floor_y);
            EXPECT_NEAR(vertices[v + 1].position.y, (0.9f * widths[row] - 4.0f) / far_w, 1e-6f);
            EXPECT_FLOAT_EQ(vertices[v + 2].position.y, far_floor_y);
            // Base from (i + 1) w to (i + 3) w, apex above its middle.
            const float base = vertices[v + 2].position.x - vertices[v].position.x;
            EXPECT_NEAR(base, 2.0f * widths[row] * 0.5625f / far_w, 1e-4f);
            EXPECT_NEAR(vertices[v + 1].position.x,
                        (vertices[v].position.x + vertices[v + 2].position.x) / 2.0f, 1e-5f);
            EXPECT_EQ(vertices[v].colour, demo::skyline_colour);
        }
    }
}

// The skyline, rebuilt here from the generators directly: one keep draw per
// index of each row, one jitter draw per kept index, generators running on
// from row to row.
TEST(FloorGrid, SkylineKeepsAndJittersFromTwoFreshGenerators) {
    struct Row {
        int width, step;
    };
    constexpr Row rows[] = {{1, 1}, {3, 1}, {5, 1}, {11, 2}, {17, 2}, {23, 3}};
    demo::Xoshiro256pp keep{31337};
    demo::Xoshiro256pp jitter{31337};

    const FloorGrid grid = build_floor_grid(0.5f, 0.0f);
    std::size_t total_kept = 0;
    std::size_t total_walked = 0;
    for (std::size_t row = 0; row < 6; ++row) {
        std::size_t kept = 0;
        for (int i = -100; i < 100; i += rows[row].step) {
            ++total_walked;
            if (!(keep.next_float() < 0.6f)) continue;
            const float r = jitter.next_float();
            const std::size_t v = 3 * kept++;
            ASSERT_LT(v + 2, grid.skyline[row].size()) << "row " << row;
            const float x0 = r + static_cast<float>((i + 1) * rows[row].width);
            EXPECT_FLOAT_EQ(grid.skyline[row][v].position.x, 0.5625f * x0 / far_w)
                << "row " << row << " index " << i;
        }
        EXPECT_EQ(grid.skyline[row].size(), 3 * kept) << "row " << row;
        total_kept += kept;
    }
    EXPECT_EQ(total_walked, 200u * 3 + 100u * 2 + 67u);
    // About 60 % of the indices stay.
    EXPECT_NEAR(static_cast<double>(total_kept) / static_cast<double>(total_walked), 0.6, 0.05);
}

TEST(FloorGrid, SameArgumentsSamePicture) {
    for (const auto& [a, b] : {std::pair{0.0f, 0.0f}, {0.37f, 1.25f}, {1.0f, 6.6f}}) {
        const FloorGrid first = build_floor_grid(a, b);
        const FloorGrid second = build_floor_grid(a, b);
        ASSERT_EQ(first.cross_lines.size(), second.cross_lines.size());
        for (std::size_t k = 0; k < first.cross_lines.size(); ++k) {
            // Bitwise, so the non-finite ends of the line at z = 0 compare too.
            EXPECT_EQ(std::memcmp(&first.cross_lines[k], &second.cross_lines[k],
                                  sizeof(demo::LineSegment)),
                      0);
        }
        for (std::size_t k = 0; k < first.long_lines.size(); ++k) {
            EXPECT_EQ(first.long_lines[k].start, second.long_lines[k].start);
            EXPECT_EQ(first.long_lines[k].end, second.long_lines[k].end);
        }
        for (std::size_t row = 0; row < 6; ++row) {
            ASSERT_EQ(first.skyline[row].size(), second.skyline[row].size());
            for (std::size_t v = 0; v < first.skyline[row].size(); ++v) {
                EXPECT_EQ(first.skyline[row][v].position, second.skyline[row][v].position);
            }
        }
    }
}

TEST(FloorGrid, CameraStepSlidesTheGridByOneSpacing) {
    const FloorGrid rest = build_floor_grid(1.0f, 0.0f);
    const FloorGrid moved = build_floor_grid(1.0f, 1.8f);
    // Moving the camera one spacing to the right shows line i + 1 where line i was.
    for (std::size_t i = 0; i + 1 < rest.long_lines.size(); ++i) {
        EXPECT_NEAR(moved.long_lines[i + 1].start.x, rest.long_lines[i].start.x, 1e-5f);
        EXPECT_NEAR(moved.long_lines[i + 1].end.x, rest.long_lines[i].end.x, 1e-5f);
    }
    // The far skyline moves only by 0.5625 * 1.8 / 36 and keeps its shape.
    for (std::size_t row = 0; row < 6; ++row) {
        ASSERT_EQ(rest.skyline[row].size(), moved.skyline[row].size());
        for (std::size_t v = 0; v < rest.skyline[row].size(); ++v) {
            EXPECT_NEAR(rest.skyline[row][v].position.x - moved.skyline[row][v].position.x,
                        0.5625f * 1.8f / far_w, 1e-5f);
            EXPECT_EQ(rest.skyline[row][v].position.y, moved.skyline[row][v].position.y);
        }
    }
}

TEST(FloorGrid, FirstCrossLineTruncatesAndSaturates) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        float a;
        int k0;
    } cases[] = {
        {0.0f, 20},
        {1.0f, 0},
        {0.5f, 10},
        {0.52f, 9},
        {0.96f, 0},
        {1.04f, 0},
        {1.1f, -2},
        {nan, 0},
        {-inf, std::numeric_limits<int>::max()},
        {inf, std::numeric_limits<int>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(demo::first_cross_line(c.a), c.k0) << "a = " << c.a;
}

}  // namespace
