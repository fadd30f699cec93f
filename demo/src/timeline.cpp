/*
 * Picks one of six scenes from the application time and draws it. choose_scene scans the slots in
 * order, and view_timeline clears the frame before handing it over with the scene's progress.
 */
#include "timeline.hpp"

#include "model.hpp"

namespace demo {

const std::array<TimelineSlot, 6> kTimeline = {{
    {0.0f, 2.0f, draw_title_scene},
    {2.0f, 1.5f, draw_slide_scene},
    {3.5f, 2.5f, draw_swing_scene},
    {6.0f, 20.0f, draw_scroll_scene},
    {26.0f, 5.0f, draw_cube_scene},
    {31.0f, 42.0f, draw_tesseract_scene},
}};

std::optional<SceneChoice> choose_scene(float t) {
    for (std::size_t i = 0; i < kTimeline.size(); ++i) {
        const TimelineSlot& slot = kTimeline[i];
        // Slots are contiguous and ascending, so the first end after t wins. For example, t = 4.0
        // falls in slot 2 with progress (4.0 - 3.5) / 2.5 = 0.2, and t = -1 gives slot 0 with
        // progress -0.5.
        if (t < slot.start + slot.length) return SceneChoice{i, (t - slot.start) / slot.length};
    }
    return std::nullopt;  // also for NaN: every comparison is false
}

void view_timeline(const app::App& app, Model& model, app::Frame frame) {
    // Cleared before the choice, so a time past the last slot still shows a filled frame.
    frame.clear(app::srgb8(128, 0, 128));
    const std::optional<SceneChoice> choice = choose_scene(app.time());
    if (!choice) return;  // the purple frame is shown
    kTimeline[choice->slot].scene(app, model, std::move(frame), choice->progress);
}

}  // namespace demo
