#pragma once

#include <array>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <optional>
#include <vector>

#include "seeded_random.hpp"

namespace demo {

// The magenta floor: a square grid on the plane y = -4 seen from a fixed
// camera, plus a jagged skyline of translucent triangles on its far edge.
// Everything is projected on the CPU; the projected x and y are scene units.
//
// a grows the floor out of the horizon (0: only the far line, 1: all of it),
// b slides the camera along x.

inline constexpr float grid_spacing = 1.8f;
inline constexpr float floor_y = -4.0f;
inline constexpr float far_edge_z = -36.0f;
inline constexpr glm::vec4 floor_line_colour{1.0f, 0.0f, 1.0f, 1.0f};  // sRGB magenta
inline constexpr float floor_line_weight = 0.001f;
inline constexpr glm::vec4 skyline_colour{1.0f, 0.0f, 1.0f, 0.2f};

struct LineSegment {
    glm::vec2 start;
    glm::vec2 end;
};

struct SkylineVertex {
    glm::vec3 position;  // projected x, y and depth
    glm::vec4 colour;
};

// One row of skyline triangles: width of each triangle's half-base and the
// walk over the indices [-100, 100) with the given step.
struct SkylineRow {
    int width;
    int step;
};

inline constexpr std::array<SkylineRow, 6> skyline_rows{{
    {1, 1},
    {3, 1},
    {5, 1},
    {11, 2},
    {17, 2},
    {23, 3},
}};

struct FloorGrid {
    std::vector<LineSegment> cross_lines;               // along x, z = -1.8 k for k = k0 .. 20
    std::vector<LineSegment> long_lines;                // along z, i = -50 .. 49
    std::array<std::vector<SkylineVertex>, 6> skyline;  // one triangle list per row
};

// P x V: perspective (focal 1, aspect 16/9, near 0.01, far 10000, clip depth
// -1..1) after moving the camera to (b, 0, 0).
glm::mat4 floor_camera(float b);

glm::vec2 project_line_end(const glm::mat4& camera, glm::vec3 point);
glm::vec3 project_vertex(const glm::mat4& camera, glm::vec3 point);

// The first cross line drawn: (1 - a) * 20 truncated toward zero, saturating,
// with NaN giving 0.
int first_cross_line(float a);

// Walks one skyline row, drawing a float from `keep` per index and returning
// the next index whose float is below 0.6; nullopt once the row is done.
// `cursor` starts at -100 and is advanced past the returned index.
std::optional<int> next_kept_decoration(int& cursor, int step, Xoshiro256pp& keep);

// The triangles of one row: for each kept index one jitter draw from `jitter`
// and three vertices (left foot, apex, right foot).
std::vector<SkylineVertex> decoration_row_vertices(const glm::mat4& camera, SkylineRow row, float a,
                                                   Xoshiro256pp& keep, Xoshiro256pp& jitter);

FloorGrid build_floor_grid(float a, float b);

}  // namespace demo
