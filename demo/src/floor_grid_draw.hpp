#pragma once

#include <span>

#include "app/draw.hpp"
#include "floor_grid.hpp"

namespace demo {

// Adds the floor (cross lines, long lines, then the six skyline meshes) to
// `draw`, whose units receive the projected coordinates directly.
void draw_grid(const app::Draw& draw, float a, float b);

// One skyline row as one mesh of triangles.
void draw_decoration_row(const app::Draw& draw, std::span<const SkylineVertex> vertices);

}  // namespace demo
