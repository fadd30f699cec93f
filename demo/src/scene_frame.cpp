/*
 * Looks the window up on every frame and derives the scene unit from its current size. It then
 * returns the plain drawing context together with one scaled by that unit.
 */
#include "scene_frame.hpp"

#include <cmath>

#include "fatal.hpp"

namespace demo {

namespace {
constexpr float kWide = 1.7777778f;  // 16/9 as the f32 nearest to it
}

float scene_unit(float width, float height) {
    // A window wider than 16:9 is limited by its height, otherwise by its width. 1920x1080 gives
    // 1080; 1000x1000 gives 562.5.
    return width / height > kWide ? height : width / kWide;
}

SceneFrame scene_frame(const app::App& app, app::WindowId window) {
    const std::optional<app::Window> found = app.window(window);
    if (!found) stop_program("where did our window go?");
    const app::Rect rect = found->rect();
    const float unit = scene_unit(std::fabs(rect.w), std::fabs(rect.h));
    const app::Draw draw = app.draw();
    return SceneFrame{draw, draw.scale(unit), glm::vec2(kWide, 0.0f), glm::vec2(0.0f, 1.0f), unit};
}

}  // namespace demo
