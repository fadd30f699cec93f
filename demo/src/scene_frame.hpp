#pragma once
// The resolution-independent 2D context every scene draws with: one scaled
// unit is H points, the height of the largest 16:9 box that fits the window.
#include <glm/glm.hpp>

#include "app/app.hpp"

namespace demo {

struct SceneFrame {
    app::Draw draw;    // window points, origin at the centre, y up
    app::Draw scaled;  // the same drawing scaled by `unit`
    glm::vec2 x_axis;  // (16/9, 0): the 16:9 box's width in scaled units
    glm::vec2 y_axis;  // (0, 1): its height
    float unit;        // H, points per scaled unit
};

// H for a window of w x h points.
float scene_unit(float width, float height);

// Stops the program with "where did our window go?" when the window is gone.
SceneFrame scene_frame(const app::App& app, app::WindowId window);

}  // namespace demo
