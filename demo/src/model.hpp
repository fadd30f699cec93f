#pragma once
// The application state and its one-time construction. build_model runs its
// steps in order; each step is its own function so that later parts (the ray
// tracer, the audio output) join start-up with a few lines.
#include <cstdint>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "soundtrack/audio_model.hpp"
#include "tesseract_renderer.hpp"

namespace demo {

struct Model {
    // The audio output stream goes first: it keeps the sound playing, and
    // dropping it stops the audio thread. Empty only in tests that build a
    // model without start-up.
    std::optional<SoundtrackStream> stream;
    app::WindowId window;     // the one window; every frame looks it up again
    RendererCell renderer{};  // the ray tracer's GPU objects, borrowed by the tesseract scene
    float scroll = 14.0f;     // changed by the mouse wheel and printed, read by nothing else
    bool sound_failure_seen = false;  // the sound output failed, seen in an earlier turn
};

// What start-up takes from the window for the GPU objects made after it.
struct WindowGpu {
    std::uint32_t msaa_samples = 0;
    std::uint32_t width = 0;  // inner size in physical pixels
    std::uint32_t height = 0;
};

// Step 1: the borderless fullscreen window with its view and wheel handler.
// Stops the program with "cannot build app window: ..." on failure.
app::WindowId build_window(app::App& app);
// Step 2: looks the window up ("where did our window go?"), hides the cursor
// and reads what the GPU objects need.
WindowGpu prepare_window(app::App& app, app::WindowId window);

// Step 3: the ray tracer's GPU objects, made on the window's device.
TesseractRenderer build_tesseract_renderer(app::App& app, app::WindowId window,
                                           const WindowGpu& gpu);

Model build_model(app::App& app);

// Quits once the application time is past 71 seconds, or when the sound
// output failed (a device removed, a pipe whose reader ended): then with one
// line on standard error and status 1, unless a quit was asked for. Any quit
// before the programme's end stops the sound at once (the stream's stop()).
void update_app(app::App& app, Model& model, app::Update update);
void on_mouse_wheel(app::App& app, Model& model, app::MouseScrollDelta delta,
                    app::TouchPhase phase);

// An f32 written the shortest way that reads back to the same value, without
// an exponent ("13", "14.5", "0.1").
std::string format_f32(float value);

// Builds and runs the application; returns the process status.
int run_app();

}  // namespace demo
