/*
 * Builds one frame of floor geometry by projecting world points through a fixed perspective camera
 * moved sideways by b. a sets how many cross lines show, how far the long lines reach towards the
 * viewer and how tall the skyline triangles stand. Two generators are reseeded from one seed on
 * every call, so equal a and b give equal output. `keep` decides which decorations survive and
 * `jitter` shifts the survivors, both advancing across the rows in order.
 */
#include "floor_grid.hpp"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>

namespace demo {

glm::mat4 floor_camera(float b) {
    const glm::mat4 perspective{
        glm::vec4{0.5625f, 0.0f, 0.0f, 0.0f},
        glm::vec4{0.0f, 1.0f, 0.0f, 0.0f},
        glm::vec4{0.0f, 0.0f, -1.000002f, -1.0f},
        glm::vec4{0.0f, 0.0f, -0.02000002f, 0.0f},
    };
    // Translating the world by -b in x puts the camera at x = b.
    const glm::mat4 view = glm::translate(glm::mat4{1.0f}, glm::vec3{-b, 0.0f, 0.0f});
    return perspective * view;
}

glm::vec2 project_line_end(const glm::mat4& camera, glm::vec3 point) {
    const glm::vec4 c = camera * glm::vec4{point, 1.0f};
    // The matrix's z column ends in -1, so w equals -z, and points farther along negative z draw
    // closer to the centre.
    return {c.x / c.w, c.y / c.w};
}

glm::vec3 project_vertex(const glm::mat4& camera, glm::vec3 point) {
    const glm::vec4 c = camera * glm::vec4{point, 1.0f};
    return {c.x / c.w, c.y / c.w, c.z / c.w};
}

int first_cross_line(float a) {
    // a = 0 gives k = 20, one cross line; a = 1 gives 0, all 21; a = 0.5 gives 10, eleven lines.
    // The clamps keep the float-to-int conversion in range, and NaN starts at 0.
    const float k = (1.0f - a) * 20.0f;
    if (std::isnan(k)) return 0;
    if (k >= static_cast<float>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (k <= static_cast<float>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(k);
}

// The cursor moves by `step` before the test, so a rejected index still uses up one `keep` draw;
// once the cursor reaches 100, nothing more is returned.
std::optional<int> next_kept_decoration(int& cursor, int step, Xoshiro256pp& keep) {
    while (cursor < 100) {
        const int index = cursor;
        cursor += step;
        if (keep.next_float() < 0.6f) return index;
    }
    return std::nullopt;
}

std::vector<SkylineVertex> decoration_row_vertices(const glm::mat4& camera, SkylineRow row, float a,
                                                   Xoshiro256pp& keep, Xoshiro256pp& jitter) {
    std::vector<SkylineVertex> vertices;
    // At a = 0 the apex sits on floor_y, so every triangle is flat.
    const float apex_y = 0.9f * static_cast<float>(row.width) * a + floor_y;
    int cursor = -100;
    // Starts at -100, and each kept decoration draws once from `jitter`, giving a base two widths
    // wide with its apex above the midpoint.
    while (const auto index = next_kept_decoration(cursor, row.step, keep)) {
        const float r = jitter.next_float();
        const float x0 = r + static_cast<float>((*index + 1) * row.width);
        const float x1 = r + static_cast<float>((*index + 3) * row.width);
        vertices.push_back({project_vertex(camera, {x0, floor_y, far_edge_z}), skyline_colour});
        vertices.push_back(
            {project_vertex(camera, {(x0 + x1) / 2.0f, apex_y, far_edge_z}), skyline_colour});
        vertices.push_back({project_vertex(camera, {x1, floor_y, far_edge_z}), skyline_colour});
    }
    return vertices;
}

FloorGrid build_floor_grid(float a, float b) {
    const glm::mat4 camera = floor_camera(b);
    FloorGrid grid;

    for (int k = first_cross_line(a); k <= 20; ++k) {
        const float z = -grid_spacing * static_cast<float>(k);
        grid.cross_lines.push_back({project_line_end(camera, {-50.0f, floor_y, z}),
                                    project_line_end(camera, {50.0f, floor_y, z})});
    }

    // At a = 0, near_z equals far_edge_z, so the long lines have zero length.
    const float near_z = 35.0f * a + far_edge_z;
    // One hundred long lines, i = -50 to 49, spaced grid_spacing apart.
    for (int i = -50; i <= 49; ++i) {
        const float x = grid_spacing * static_cast<float>(i);
        grid.long_lines.push_back({project_line_end(camera, {x, floor_y, near_z}),
                                   project_line_end(camera, {x, floor_y, far_edge_z})});
    }

    Xoshiro256pp keep{skyline_seed};
    Xoshiro256pp jitter{skyline_seed};
    for (std::size_t row = 0; row < skyline_rows.size(); ++row) {
        grid.skyline[row] = decoration_row_vertices(camera, skyline_rows[row], a, keep, jitter);
    }
    return grid;
}

}  // namespace demo
