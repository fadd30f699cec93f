#pragma once
// Rendering without a display, for tests and benchmarks: an application with
// one window of a chosen size on SDL's offscreen video driver (a real OpenGL
// context, nothing shown). Set the clock, render a frame, read its pixels.
//
//     app::testing::Headless h(640, 360);
//     h.set_time(1.0f);
//     app::Image img = h.capture([&](app::Frame f) { draw_title_scene(h.app(), model, std::move(f),
//     0.5f); });
#include <cstdint>
#include <functional>

#include "app/app.hpp"

namespace app::testing {

class Headless {
public:
    // Throws std::runtime_error when no OpenGL 4.5 context can be had.
    Headless(std::uint32_t width_points, std::uint32_t height_points);

    App& app() { return app_; }
    WindowId window() const { return window_; }
    void set_time(float seconds) { app_.set_time(seconds); }
    // Changes the window's size; the next frame has the new size.
    void resize(std::uint32_t width_points, std::uint32_t height_points);

    // Renders one frame with `view` (which owns the frame) and reads it back
    // as shown on screen.
    Image capture(const std::function<void(Frame)>& view);
    // The same through the window's registered view function, if any.
    Image capture_view(void* model);

private:
    App app_;
    WindowId window_;
};

// The mean of the pixels in [x0, x1) x [y0, y1), per channel.
struct MeanColor {
    double r = 0, g = 0, b = 0;
};
MeanColor mean_color(const Image& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                     std::uint32_t y1);

}  // namespace app::testing
