#pragma once
// The programme: six scenes picked from the application time alone.
#include <array>
#include <optional>

#include "app/app.hpp"
#include "scenes.hpp"

namespace demo {

struct TimelineSlot {
    float start;   // seconds of application time
    float length;  // seconds; the slot holds while t < start + length
    SceneFn scene;
};

extern const std::array<TimelineSlot, 6> kTimeline;

struct SceneChoice {
    std::size_t slot;  // index into kTimeline
    float progress;    // (t - start) / length
};

// The first slot whose end lies after t; none for t >= 73 or t not a number.
std::optional<SceneChoice> choose_scene(float t);

// The window's view: clears to purple, then hands the frame to the scene of the moment.
void view_timeline(const app::App& app, Model& model, app::Frame frame);

}  // namespace demo
