#pragma once
// The application shell: an application built from a model function and an
// update function, windows with a view function and a mouse-wheel handler,
// the application clock, quitting, and the event loop.
//
//     app::AppBuilder<Model>(build_model).update(update_app).run();
//
// Each turn of the loop: pending events (the mouse wheel goes to its window's
// handler), the clock, the update function, then each window's view with a
// fresh Frame, which is shown once the view returns. The loop ends after the
// turn in which quit() is called.
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/draw.hpp"
#include "app/frame.hpp"
#include "app/image.hpp"
#include "gpu/device.hpp"
#include "gpu/queue.hpp"

namespace app {

struct WindowId {
    std::uint32_t value = 0;
    friend bool operator==(WindowId, WindowId) = default;
};

struct LineDelta {  // wheel notches; positive y away from the user
    float x = 0.0f;
    float y = 0.0f;
};
struct PixelDelta {  // touchpad scrolling in pixels
    double x = 0.0;
    double y = 0.0;
};
using MouseScrollDelta = std::variant<LineDelta, PixelDelta>;
enum class TouchPhase { Started, Moved, Ended, Cancelled };

// Passed to the update function each turn.
struct Update {
    float since_last = 0.0f;   // seconds since the previous update
    float since_start = 0.0f;  // the application time
};

// A rectangle given by its centre and its size.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

class App;

namespace detail {
struct WindowState;
using ErasedView = std::function<void(const App&, void* model, Frame)>;
using ErasedWheel = std::function<void(App&, void* model, MouseScrollDelta, TouchPhase)>;
}  // namespace detail

class Window {
public:
    WindowId id() const;
    // The window's inner area in points, centred on the origin.
    Rect rect() const;
    glm::uvec2 inner_size_pixels() const;
    std::uint32_t msaa_samples() const;
    void set_cursor_visible(bool visible);
    // Asks for a new inner size in points (frames follow from the next one on).
    void set_inner_size_points(std::uint32_t w, std::uint32_t h);
    // The GPU device (the application's one OpenGL context) and its queue.
    const gpu::Device& device() const;
    gpu::Queue queue() const;

    explicit Window(detail::WindowState* state) : state_(state) {}

private:
    detail::WindowState* state_;
};

struct WindowResult {
    std::optional<WindowId> id;  // set on success
    std::string error;           // the reason otherwise
};

class WindowBuilder {
public:
    explicit WindowBuilder(App& app) : app_(app) {}

    // Requested inner size in points (a fullscreen window takes the monitor's).
    WindowBuilder& size(std::uint32_t w, std::uint32_t h);
    // Borderless fullscreen on the primary monitor, sized from its desktop mode.
    WindowBuilder& fullscreen();
    WindowBuilder& title(std::string title);

    template <class Model>
    WindowBuilder& view(void (*fn)(const App&, Model&, Frame)) {
        view_ = [fn](const App& a, void* m, Frame f) {
            fn(a, *static_cast<Model*>(m), std::move(f));
        };
        return *this;
    }
    template <class Model>
    WindowBuilder& mouse_wheel(void (*fn)(App&, Model&, MouseScrollDelta, TouchPhase)) {
        wheel_ = [fn](App& a, void* m, MouseScrollDelta d, TouchPhase p) {
            fn(a, *static_cast<Model*>(m), d, p);
        };
        return *this;
    }

    WindowResult build();

private:
    App& app_;
    std::uint32_t width_ = 1024;
    std::uint32_t height_ = 768;
    bool fullscreen_ = false;
    std::string title_;
    detail::ErasedView view_;
    detail::ErasedWheel wheel_;
};

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The application clock: seconds since the event loop started.
    float time() const { return time_; }
    void set_time(float seconds) { time_ = seconds; }

    // Ends the event loop after the current turn; run() returns `status`.
    // The window closing, SIGINT and SIGTERM quit with 0.
    void quit(int status = 0) {
        quit_ = true;
        exit_status_ = status;
    }
    bool quit_requested() const { return quit_; }

    WindowBuilder new_window() { return WindowBuilder(*this); }
    // The window with this id, if it is still open.
    std::optional<Window> window(WindowId id) const;

    // This frame's drawing: one drawing, emptied by the framework before each view.
    Draw draw() const { return draw_; }

    // One frame of a window: empties the drawing, hands a fresh frame to `view`,
    // then submits the frame's encoder. The event loop shows the frame
    // afterwards (resolved and sRGB encoded); tests read it.
    // False when the window does not exist.
    bool render_frame(WindowId id, const std::function<void(Frame)>& view);
    // Runs the window's own view function with the given model.
    bool render_view(WindowId id, void* model);
    // The last frame, resolved and sRGB encoded as it is shown, top row first.
    std::optional<Image> read_frame(WindowId id);
    // Shows the last frame in the window.
    void present(WindowId id);

    // The event loop with a model built by `build`: returns the process status.
    int run(const std::function<void*(App&)>& build,
            const std::function<void(App&, void*, Update)>& update,
            const std::function<void(void*)>& destroy);

    // Framework internals shared with WindowBuilder.
    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
    float time_ = 0.0f;
    bool quit_ = false;
    int exit_status_ = 0;
    Draw draw_;
};

// Builds an application around a model type. No event or exit functions: the
// model's windows carry their own handlers.
template <class Model>
class AppBuilder {
public:
    using ModelFn = Model (*)(App&);
    using UpdateFn = void (*)(App&, Model&, Update);

    explicit AppBuilder(ModelFn model) : model_(model) {}
    AppBuilder& update(UpdateFn fn) {
        update_ = fn;
        return *this;
    }

    // Runs until the application quits; returns the process status.
    int run() {
        App app;
        auto build = [this](App& a) -> void* { return new Model(model_(a)); };
        auto update = [this](App& a, void* m, Update u) {
            if (update_) update_(a, *static_cast<Model*>(m), u);
        };
        auto destroy = [](void* m) { delete static_cast<Model*>(m); };
        return app.run(build, update, destroy);
    }

private:
    ModelFn model_;
    UpdateFn update_ = nullptr;
};

}  // namespace app
