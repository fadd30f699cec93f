// Placeholder scenes: black frames until the real drawing lands. They follow
// the 2D scene protocol so the timeline runs end to end.
#include "fatal.hpp"
#include "model.hpp"
#include "scene_frame.hpp"
#include "scenes.hpp"

namespace demo {

void draw_scroll_scene(const app::App& app, Model& model, app::Frame frame, float) {
    frame.clear(app::srgb8(0, 0, 0));
    const SceneFrame scene = scene_frame(app, model.window);
    if (!scene.draw.to_frame(frame)) stop_program("draw fail");
}

void draw_cube_scene(const app::App& app, Model& model, app::Frame frame, float) {
    frame.clear(app::srgb8(0, 0, 0));
    const SceneFrame scene = scene_frame(app, model.window);
    if (!scene.draw.to_frame(frame)) stop_program("draw fail");
}

}  // namespace demo
