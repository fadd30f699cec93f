// The square rolls along the sliding floor under the two invitation lines;
// then the floor drops away, the lines leave and the square becomes a
// tumbling wire cube in the middle of the screen.
#include "fatal.hpp"
#include "floor_grid_draw.hpp"
#include "loading_layout.hpp"
#include "model.hpp"
#include "scene_frame.hpp"
#include "scenes.hpp"
#include "scroller_layout.hpp"

namespace demo {

namespace {

// White for the square and the cube's lines, black for the cleared frame.
const app::LinearRgba white = app::srgb8(255, 255, 255);
const app::LinearRgba black = app::srgb8(0, 0, 0);

// Each glyph is written twice, the English byte and the Finnish character, each at its own point,
// in one colour taken from the glyph's hue, at depth 1.
void draw_invitation(const app::Draw& plain, float v, float x, float unit) {
    const InvitationLayout layout = invitation_layout(v, x, unit);
    for (const InvitationGlyph& glyph : layout.glyphs) {
        const app::LinearRgba colour = app::hsv(glyph.hue_degrees, 0.8f, 0.9f);
        plain.text(glyph.english)
            .xyz(glyph.english_at.x, glyph.english_at.y, 1.0f)
            .font_size(layout.font_size)
            .color(colour);
        plain.text(glyph.finnish)
            .xyz(glyph.finnish_at.x, glyph.finnish_at.y, 1.0f)
            .font_size(layout.font_size)
            .color(colour);
    }
}

void draw_scroller_scene(const app::App& app, Model& model, app::Frame frame, float v, float x) {
    frame.clear(black);
    const SceneFrame scene = scene_frame(app, model.window);

    // The floor is drawn before the shape and the lines. It is shifted along y by a drop that
    // depends on the exit progress alone, and its camera follows the scroll progress.
    draw_grid(scene.scaled.translate(0.0f, floor_drop(x)), 1.0f, floor_camera_x(v));

    if (!draws_wire_cube(x)) {
        scene.scaled.transformed(rolling_square_frame(v))
            .rect()
            .wh(rolling_square_edge, rolling_square_edge)
            .no_fill()
            .stroke(white)
            .stroke_weight(outline_weight);
    } else {
        // The cube's lines come already turned and scaled for x, so this frame only places them.
        const app::Draw cube = scene.scaled.transformed(wire_cube_frame(v, x));
        for (const LineSegment& line : wire_cube_lines(x)) {
            cube.line().start(line.start).end(line.end).weight(outline_weight).color(white);
        }
    }

    // The lines go to the unscaled draw because their positions are already in points from the
    // window centre.
    draw_invitation(scene.draw, v, x, scene.unit);

    // Everything queued on the draw is rendered into the frame here, and a failure ends the
    // program.
    if (!scene.draw.to_frame(frame)) stop_program("draw fail");
}

}  // namespace

// In the scroll scene the progress p drives the scroll, and the exit stays at 0.
void draw_scroll_scene(const app::App& app, Model& model, app::Frame frame, float p) {
    draw_scroller_scene(app, model, std::move(frame), p, 0.0f);
}

// In the cube scene the scroll is held at 1, where the scroll scene ends, and p drives the exit.
void draw_cube_scene(const app::App& app, Model& model, app::Frame frame, float p) {
    frame.clear(black);
    draw_scroller_scene(app, model, std::move(frame), 1.0f, p);
}

}  // namespace demo
