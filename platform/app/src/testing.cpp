/*
 * Gives tests a hidden window to render into and helpers that read the result back. Headless
 * builds one window on SDL's offscreen driver. capture and capture_view render a frame and return
 * its pixels, throwing std::runtime_error when rendering fails, and mean_color averages a
 * rectangle of pixels.
 */
#include "app/testing.hpp"

#include <cstdlib>
#include <stdexcept>

namespace app::testing {

Headless::Headless(std::uint32_t width_points, std::uint32_t height_points) {
    // Without a display the offscreen driver still gives a real GL context.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const WindowResult built = app_.new_window().size(width_points, height_points).build();
    if (!built.id) throw std::runtime_error("no offscreen window: " + built.error);
    window_ = *built.id;
}

void Headless::resize(std::uint32_t width_points, std::uint32_t height_points) {
    app_.window(window_)->set_inner_size_points(width_points, height_points);
}

Image Headless::capture(const std::function<void(Frame)>& view) {
    if (!app_.render_frame(window_, view))
        throw std::runtime_error("the frame could not be rendered");
    return *app_.read_frame(window_);
}

Image Headless::capture_view(void* model) {
    if (!app_.render_view(window_, model)) throw std::runtime_error("the window has no view");
    return *app_.read_frame(window_);
}

MeanColor mean_color(const Image& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                     std::uint32_t y1) {
    MeanColor m;
    double n = 0;
    // The rectangle is half-open, [x0,x1)×[y0,y1), and clipped to the image; for example, x0=0 and
    // x1=10 on a width of 4 covers columns 0–3. An empty region returns zeros.
    for (std::uint32_t y = y0; y < y1 && y < image.height; ++y) {
        for (std::uint32_t x = x0; x < x1 && x < image.width; ++x) {
            const Pixel p = image.at(x, y);
            m.r += p.r;
            m.g += p.g;
            m.b += p.b;
            n += 1;
        }
    }
    if (n > 0) {
        m.r /= n;
        m.g /= n;
        m.b /= n;
    }
    return m;
}

}  // namespace app::testing
