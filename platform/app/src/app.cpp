/*
 * Implements the application shell over SDL2 and one OpenGL context shared by every window.
 * WindowBuilder::build starts SDL video and, on the first window, makes the context, GPU device,
 * draw renderer and presenter; App::Impl keeps each window's state keyed by its SDL window id.
 * render_frame makes the context current on a window, empties the shared drawing, sizes the
 * window's frame target and hands the view a Frame over a per-call FrameContext, then submits its
 * encoder; present hands the target to the presenter and swaps. run drives events, the clock,
 * update, then view and present for each window, and Impl's destructor tears all of this down in a
 * fixed order.
 */
#include "app/app.hpp"

#include <SDL2/SDL.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "gl_objects.hpp"
#include "gpu/queue.hpp"
#include "quit_signals.hpp"
#include "video_start.hpp"

namespace app {
namespace {
constexpr double kMinTurnSeconds = 1.0 / 60.0;
}  // namespace

namespace detail {

// Owned by App::Impl::windows; Window handles hold a raw pointer to it, and device points into
// Impl::device, which build sets before any WindowState exists.
struct WindowState {
    SDL_Window* sdl = nullptr;
    WindowId id;
    FrameTarget target;
    ErasedView view;
    ErasedWheel wheel;
    const gpu::Device* device = nullptr;
};

}  // namespace detail

// context, device, renderer and presenter are made once, with the first window, and serve every
// later window.
struct App::Impl {
    bool video_started = false;
    SDL_GLContext context = nullptr;
    std::map<std::uint32_t, std::unique_ptr<detail::WindowState>> windows;
    std::optional<gpu::Device> device;
    std::unique_ptr<detail::DrawRenderer> renderer;
    std::unique_ptr<detail::Presenter> presenter;

    detail::WindowState* find(WindowId id) const {
        const auto it = windows.find(id.value);
        return it == windows.end() ? nullptr : it->second.get();
    }

    // GL objects (frame targets, renderer, presenter, device) are released while the context is
    // current on a window and before the context is deleted; windows are destroyed after that, and
    // video is shut down last, only if build started it.
    ~Impl() {
        if (context != nullptr) {
            if (!windows.empty()) SDL_GL_MakeCurrent(windows.begin()->second->sdl, context);
            for (auto& [id, w] : windows) w->target.release();
            renderer.reset();
            presenter.reset();
            device.reset();
            SDL_GL_DeleteContext(context);
        }
        for (auto& [id, w] : windows) SDL_DestroyWindow(w->sdl);
        windows.clear();
        if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

WindowId Window::id() const { return state_->id; }

// The size comes from SDL in window points, and x and y stay 0 because the rect is centred on the
// origin.
Rect Window::rect() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(state_->sdl, &w, &h);
    return {0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
}

// The drawable size is in pixels and can exceed the point size on high-DPI displays; negative
// values from SDL become 0.
glm::uvec2 Window::inner_size_pixels() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(state_->sdl, &w, &h);
    return {static_cast<unsigned>(std::max(w, 0)), static_cast<unsigned>(std::max(h, 0))};
}

std::uint32_t Window::msaa_samples() const { return detail::FrameTarget::kSamples; }

const gpu::Device& Window::device() const { return *state_->device; }

gpu::Queue Window::queue() const { return state_->device->queue(); }

void Window::set_inner_size_points(std::uint32_t w, std::uint32_t h) {
    // A request of 0 in either dimension becomes 1.
    SDL_SetWindowSize(state_->sdl, static_cast<int>(std::max(w, 1u)),
                      static_cast<int>(std::max(h, 1u)));
}

void Window::set_cursor_visible(bool visible) {
    // SDL's cursor visibility is global, so this affects every window, not only this one.
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

WindowBuilder& WindowBuilder::size(std::uint32_t w, std::uint32_t h) {
    width_ = w;
    height_ = h;
    return *this;
}

WindowBuilder& WindowBuilder::fullscreen() {
    fullscreen_ = true;
    return *this;
}

WindowBuilder& WindowBuilder::title(std::string title) {
    title_ = std::move(title);
    return *this;
}

// The first call starts video and installs the lost X connection handling; each failure after
// SDL_CreateWindow destroys the new window before returning the error.
WindowResult WindowBuilder::build() {
    App::Impl& impl = app_.impl();
    if (!impl.video_started) {
        if (std::optional<std::string> why_not = detail::start_video()) {
            return {std::nullopt, std::move(*why_not)};
        }
        impl.video_started = true;
        detail::handle_lost_x_connection();
    }
    // These attributes are set before every SDL_CreateWindow because SDL reads them when the
    // window is created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);

    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    int w = static_cast<int>(width_), h = static_cast<int>(height_);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen_) {
        // Without a window manager (a bare X server) a fullscreen request is
        // not acted on, so the window is made the size of the desktop mode
        // and placed on the primary monitor itself.
        SDL_DisplayMode mode{};
        SDL_Rect bounds{};
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || SDL_GetDisplayBounds(0, &bounds) != 0) {
            return {std::nullopt, SDL_GetError()};
        }
        x = bounds.x;
        y = bounds.y;
        w = mode.w;
        h = mode.h;
        flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    // Zero sizes are raised to 1, so a size(0, 0) request still gives a 1x1 window.
    SDL_Window* sdl = SDL_CreateWindow(title_.c_str(), x, y, std::max(w, 1), std::max(h, 1), flags);
    if (sdl == nullptr) return {std::nullopt, SDL_GetError()};

    // Only the first window creates the context; later windows make it current instead, so all
    // windows share one device.
    if (impl.context == nullptr) {
        impl.context = SDL_GL_CreateContext(sdl);
        if (impl.context == nullptr) {
            std::string error = SDL_GetError();
            SDL_DestroyWindow(sdl);
            return {std::nullopt, "no OpenGL 4.5 core context: " + error};
        }
        // A swap interval of 1 asks for the swap to wait for vertical sync.
        SDL_GL_SetSwapInterval(1);
        std::string error;
        impl.device = gpu::Device::from_current_context(&error);
        if (!impl.device) {
            SDL_DestroyWindow(sdl);
            return {std::nullopt, error};
        }
        // Both are built with the shared error string and checked together through ok().
        impl.renderer = std::make_unique<detail::DrawRenderer>(error);
        impl.presenter = std::make_unique<detail::Presenter>(error);
        if (!impl.renderer->ok() || !impl.presenter->ok()) {
            SDL_DestroyWindow(sdl);
            return {std::nullopt, error};
        }
    } else if (SDL_GL_MakeCurrent(sdl, impl.context) != 0) {
        std::string error = SDL_GetError();
        SDL_DestroyWindow(sdl);
        return {std::nullopt, error};
    }

    auto state = std::make_unique<detail::WindowState>();
    state->sdl = sdl;
    state->device = &*impl.device;
    // The SDL window id is the map key and matches event.wheel.windowID, which is how run routes
    // wheel events back to this window.
    state->id = WindowId{SDL_GetWindowID(sdl)};
    // The handlers are moved out, so a second build() from the same builder gives a window with no
    // view and no wheel handler.
    state->view = std::move(view_);
    state->wheel = std::move(wheel_);
    const WindowId id = state->id;
    impl.windows[id.value] = std::move(state);
    return {id, {}};
}

// Quit signal handling is installed when the App is constructed, before any window exists.
App::App() : impl_(std::make_unique<Impl>()) { detail::handle_quit_signals(); }

App::~App() = default;

std::optional<Window> App::window(WindowId id) const {
    detail::WindowState* state = impl_->find(id);
    if (state == nullptr) return std::nullopt;
    return Window(state);
}

// Returns false without calling the view when the window is unknown, no context exists yet or the
// target cannot be sized. The drawing is reset before the view so each view starts empty, and the
// encoder is submitted only after the view returns.
bool App::render_frame(WindowId id, const std::function<void(Frame)>& view) {
    detail::WindowState* state = impl_->find(id);
    if (state == nullptr || impl_->context == nullptr) return false;
    SDL_GL_MakeCurrent(state->sdl, impl_->context);
    draw_.reset();
    const Window window(state);
    const Rect rect = window.rect();
    if (!state->target.ensure(*impl_->device, window.inner_size_pixels())) return false;
    detail::FrameContext context;
    context.target = &state->target;
    context.renderer = impl_->renderer.get();
    context.device = &*impl_->device;
    context.encoder = impl_->device->create_command_encoder("frame");
    context.size_points = {rect.w, rect.h};
    view(Frame(&context));
    impl_->device->queue().submit(context.encoder.finish());
    return true;
}

bool App::render_view(WindowId id, void* model) {
    detail::WindowState* state = impl_->find(id);
    if (state == nullptr || !state->view) return false;
    const detail::ErasedView view = state->view;
    return render_frame(id, [&](Frame frame) { view(*this, model, std::move(frame)); });
}

std::optional<Image> App::read_frame(WindowId id) {
    detail::WindowState* state = impl_->find(id);
    // There is nothing to read until the target is ready, that is, until a frame has been rendered
    // into it.
    if (state == nullptr || !state->target.ready()) return std::nullopt;
    SDL_GL_MakeCurrent(state->sdl, impl_->context);
    return impl_->presenter->read(state->target);
}

void App::present(WindowId id) {
    detail::WindowState* state = impl_->find(id);
    if (state == nullptr || !state->target.ready()) return;
    SDL_GL_MakeCurrent(state->sdl, impl_->context);
    impl_->presenter->encode(state->target, 0, Window(state).inner_size_pixels());
    SDL_GL_SwapWindow(state->sdl);
}

// The clock counts from the start of the loop with SDL's performance counter, so the first
// Update's since_last equals its since_start.
int App::run(const std::function<void*(App&)>& build,
             const std::function<void(App&, void*, Update)>& update,
             const std::function<void(void*)>& destroy) {
    void* model = build(*this);
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 start = SDL_GetPerformanceCounter();
    float last = 0.0f;
    time_ = 0.0f;
    while (!quit_) {
        SDL_Event event;
        // Events are polled only once video is started; with no window yet, the loop runs update
        // alone.
        while (impl_->video_started && SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_QUIT) {
                quit();
            } else if (event.type == SDL_MOUSEWHEEL) {
                detail::WindowState* state = impl_->find(WindowId{event.wheel.windowID});
                if (state != nullptr && state->wheel) {
                    // Wheel deltas are negated when SDL reports a flipped direction, so positive y
                    // always means away from the user.
                    const float flip =
                        event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                    state->wheel(
                        *this, model,
                        LineDelta{event.wheel.preciseX * flip, event.wheel.preciseY * flip},
                        TouchPhase::Moved);
                }
            }
        }
        // Signals are checked after events, and update still runs in the turn that quits; the
        // break below then skips that turn's views.
        if (detail::quit_signal_received()) quit();
        time_ = static_cast<float>(static_cast<double>(SDL_GetPerformanceCounter() - start) /
                                   static_cast<double>(frequency));
        update(*this, model, Update{time_ - last, time_});
        last = time_;
        if (quit_) break;  // quitting closes the windows: no further view
        // Windows are visited in ascending SDL id order, and windows without a view function are
        // neither rendered nor presented.
        for (auto& [value, state] : impl_->windows) {
            if (!state->view) continue;
            render_view(state->id, model);
            present(state->id);
        }
        // Where the swap does not wait for the display (no vsync, a virtual
        // X server) the loop would spin as fast as the renderer allows and
        // starve the audio thread; no turn takes less than a 60 Hz frame.
        const double turn_end =
            static_cast<double>(SDL_GetPerformanceCounter() - start) / frequency;
        const double rest = time_ + kMinTurnSeconds - turn_end;
        if (rest > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(rest));
    }
    // The model is destroyed before run returns; the windows and context go when the App is
    // destroyed.
    destroy(model);
    return exit_status_;
}

}  // namespace app
