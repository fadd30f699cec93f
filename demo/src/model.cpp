#include "model.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "engine/audio_thread.hpp"
#include "fatal.hpp"
#include "timeline.hpp"

namespace demo {

namespace {

void stop_if_sound_output_failed(app::App& app, Model& model) {
    if (!model.stream) return;
    const std::optional<audio::Error> failure = model.stream->stream().failure();
    if (!failure) return;
    // Ctrl+C reaches the whole process group: a pipe's reader behind the
    // device (ALSA's file plugin) can end before this process has seen its
    // own SIGINT. The failure waits one turn of the loop, whose events then
    // hold that quit, so that asking to quit always ends with status 0.
    if (!model.sound_failure_seen) {
        model.sound_failure_seen = true;
        return;
    }
    print_failure("audio output stopped: " + failure->description);
    app.quit(EXIT_FAILURE);
}

// What the program maps from the start of build_model to the end of the
// programme on Mesa's software renderer (its window and renderer 372 MB, its
// sound, helper threads and first frames 73 MB), with a little to spare.
// Under a limit that leaves less, the renderer ends the process inside its
// shader compiler (SIGSEGV) or its code generator (abort), past anything the
// program could catch; so it stops before.
constexpr std::size_t kRoomToPlay = std::size_t{464} << 20;

void stop_if_too_little_room() {
    const std::size_t room = engine::room_to_map();
    if (room >= kRoomToPlay) return;
    stop_program("cannot start: a memory limit leaves " + std::to_string(room >> 20) +
                 " MB to map, the program needs about " + std::to_string(kRoomToPlay >> 20) +
                 " MB");
}

}  // namespace

app::WindowId build_window(app::App& app) {
    const app::WindowResult built = app.new_window()
                                        .size(1920, 1080)
                                        .view(view_timeline)
                                        .mouse_wheel(on_mouse_wheel)
                                        .fullscreen()
                                        .build();
    if (!built.id) stop_program("cannot build app window", built.error);
    return *built.id;
}

WindowGpu prepare_window(app::App& app, app::WindowId window) {
    std::optional<app::Window> found = app.window(window);
    if (!found) stop_program("where did our window go?");
    found->set_cursor_visible(false);
    const glm::uvec2 pixels = found->inner_size_pixels();
    return WindowGpu{found->msaa_samples(), pixels.x, pixels.y};
}

TesseractRenderer build_tesseract_renderer(app::App& app, app::WindowId window,
                                           const WindowGpu& gpu) {
    std::optional<app::Window> found = app.window(window);
    if (!found) stop_program("where did our window go?");
    return TesseractRenderer::create(found->device(), gpu.msaa_samples, gpu.width, gpu.height);
}

Model build_model(app::App& app) {
    stop_if_too_little_room();
    const app::WindowId window = build_window(app);
    const WindowGpu gpu = prepare_window(app, window);
    Model model{std::nullopt, window, {}};
    model.renderer.put(build_tesseract_renderer(app, window, gpu));
    model.stream.emplace(open_soundtrack_output());
    return model;
}

void update_app(app::App& app, Model& model, app::Update) {
    // A quit asked for before this turn (Ctrl+C, SIGTERM, the window closed)
    // stops the sound here; the programme's own end lets the device write
    // out what it holds as it closes, so that a recording keeps its end.
    const bool asked_to_quit = app.quit_requested();
    if (!asked_to_quit && app.time() > 71.0f) {
        app.quit();
        return;
    }
    if (!asked_to_quit) stop_if_sound_output_failed(app, model);
    if (app.quit_requested() && model.stream) model.stream->stop();
}

std::string format_f32(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The shortest digits that read back to the value, then written out in
    // plain positional notation (zeros fill up to the decimal point).
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const std::string sci(text, result.ptr);
    const std::size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const int exponent = std::stoi(sci.substr(e + 1));
    std::string sign;
    if (mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    const int point = exponent + 1;  // digits before the decimal point
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    if (out == "0" || out.find_first_not_of("0.") == std::string::npos) out = "0";
    return sign + out;
}

void on_mouse_wheel(app::App&, Model& model, app::MouseScrollDelta delta, app::TouchPhase) {
    const auto* lines = std::get_if<app::LineDelta>(&delta);
    if (lines == nullptr) return;  // pixel deltas (touchpads) change nothing
    model.scroll += lines->y;
    const std::string line = "scroll " + format_f32(model.scroll) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

int run_app() { return app::AppBuilder<Model>(build_model).update(update_app).run(); }

}  // namespace demo
