#pragma once
// The six scenes of the timeline. Each is handed the application, the model,
// the frame (which it owns and drops when done) and its progress p in [0, 1).
//
// A 2D scene: clear the frame to opaque black, make the SceneFrame, add its
// shapes one at a time, render the drawing into the frame (stopping the
// program with "draw fail" when that fails) and drop the frame.
#include "app/app.hpp"

namespace demo {

struct Model;

using SceneFn = void (*)(const app::App& app, Model& model, app::Frame frame, float progress);

// Loading bar: fills while the title shows (0-2 s), fades and falls (2-3.5 s),
// turns into a square swinging onto the floor (3.5-6 s).
void draw_title_scene(const app::App& app, Model& model, app::Frame frame, float progress);
void draw_slide_scene(const app::App& app, Model& model, app::Frame frame, float progress);
void draw_swing_scene(const app::App& app, Model& model, app::Frame frame, float progress);
// The rolling square under the invitation scrollers (6-26 s), then the wire cube (26-31 s).
void draw_scroll_scene(const app::App& app, Model& model, app::Frame frame, float progress);
void draw_cube_scene(const app::App& app, Model& model, app::Frame frame, float progress);
// The ray-traced tesseract and the credits (from 31 s).
void draw_tesseract_scene(const app::App& app, Model& model, app::Frame frame, float progress);

}  // namespace demo
