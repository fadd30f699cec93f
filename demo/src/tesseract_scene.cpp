// Scene 6: the ray-traced tesseract, one large copy through a dolly zoom,
// then five small ones orbiting it, all breaking apart face by face, with the
// credits rolling up from 25 seconds in.
#include "app/color.hpp"
#include "fatal.hpp"
#include "model.hpp"
#include "scene_frame.hpp"
#include "scenes.hpp"
#include "tesseract_renderer.hpp"
#include "tesseract_scene_values.hpp"

namespace demo {

void draw_tesseract_scene(const app::App& app, Model& model, app::Frame frame, float progress) {
    const float scene_seconds = 42.0f * progress;
    {
        RendererCell::Borrow renderer = model.renderer.borrow_mut();
        renderer->encode_copies(frame.command_encoder(), frame.texture_view(), app.time(), progress);
    }

    SceneFrame scene = scene_frame(app, model.window);
    const std::optional<CreditsPlacement> credits = credits_placement(scene_seconds, scene.unit);
    if (!credits) return;  // nothing drawn in 2D; the drawing is discarded
    scene.draw.text(kCreditsText)
        .xy(0.0f, credits->y)
        .font_size(credits->font_size)
        .box_width(credits->box_width)
        .align(app::TextAlign::Center)
        .color(app::srgb8(176, 224, 230));
    if (!scene.draw.to_frame(frame)) stop_program("draw fail");
}

}  // namespace demo
