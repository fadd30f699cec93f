// The loading bar fills under its title, fades and falls, then shrinks into
// the square that swings down onto the floor.
#include "fatal.hpp"
#include "floor_grid_draw.hpp"
#include "loading_layout.hpp"
#include "model.hpp"
#include "scene_frame.hpp"
#include "scenes.hpp"

namespace demo {

namespace {

const app::LinearRgba white = app::srgb8(255, 255, 255);
const app::LinearRgba black = app::srgb8(0, 0, 0);

void bar_outline(const app::Draw& scaled, glm::vec2 centre) {
    scaled.rect().xy(centre).wh(bar_size).no_fill().stroke(white).stroke_weight(outline_weight);
}

}  // namespace

void draw_title_scene(const app::App& app, Model& model, app::Frame frame, float p) {
    // Each scene clears the frame and rebuilds its whole drawing from the model and p; nothing
    // drawn in an earlier frame carries over.
    frame.clear(black);
    const SceneFrame scene = scene_frame(app, model.window);

    // The outline stays centred while only the fill grows. The fill is added before the text, so
    // the black letters are drawn over it.
    bar_outline(scene.scaled, {0.0f, 0.0f});
    const SceneRect fill = title_fill(p);
    scene.scaled.rect().xy(fill.centre).wh(fill.size).color(white);
    // Black letters on black: they show only where the fill has passed under them.
    scene.draw.text(title_text)
        .font_size(font_points(0.06f, scene.unit))
        .box_width(bar_size.x * scene.unit)
        .align(app::TextAlign::Right)
        .color(black);

    if (!scene.draw.to_frame(frame)) stop_program("draw fail");
}

void draw_slide_scene(const app::App& app, Model& model, app::Frame frame, float p) {
    frame.clear(black);
    const SceneFrame scene = scene_frame(app, model.window);

    const SceneRect bar = slide_bar(p);
    // Outline and fill use the same rectangle, so they fall together.
    bar_outline(scene.scaled, bar.centre);
    const float grey = slide_grey(p);
    // Added after the outline, so wherever they overlap, the fading grey lies over the white
    // stroke.
    scene.scaled.rect().xy(bar.centre).wh(bar.size).color(app::srgb(grey, grey, grey));

    if (!scene.draw.to_frame(frame)) stop_program("draw fail");
}

void draw_swing_scene(const app::App& app, Model& model, app::Frame frame, float p) {
    frame.clear(black);
    const SceneFrame scene = scene_frame(app, model.window);

    // The floor grows with the same p that drives the swing (a = p), and its camera stays at x =
    // 0. The grid goes to the scaled context, so the projected coordinates are read as scene
    // units.
    draw_grid(scene.scaled, p, 0.0f);
    const SceneRect square = swing_square(p);
    // The square is given depth z = 1, while the grid's lines were added without a depth.
    scene.scaled.rect()
        .rotate(square.rotation)
        .xy(square.centre)
        .z(1.0f)
        .wh(square.size)
        .no_fill()
        .stroke(white)
        .stroke_weight(outline_weight);

    if (!scene.draw.to_frame(frame)) stop_program("draw fail");
}

}  // namespace demo
