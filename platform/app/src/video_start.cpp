#include "video_start.hpp"

#include <SDL2/SDL.h>

#include <string_view>

#include "display_probe.hpp"
#include "wayland_log.hpp"

namespace app::detail {
namespace {

void append(std::string& list, std::string_view item, std::string_view separator) {
    if (!list.empty()) list += separator;
    list += item;
}

// The drivers SDL may try (comma separated), or empty with the reasons why
// none may.
struct DriverChoice {
    std::string drivers;
    std::string why_none;
};

DriverChoice choose_display_drivers(WaylandLogCapture& wayland_log) {
    const DisplayProbe x11 = probe_x11_display();
    const DisplayProbe wayland = probe_wayland_display(wayland_log);
    DriverChoice choice;
    bool built_in = false;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string_view driver = SDL_GetVideoDriver(i);
        const DisplayProbe* probe = driver == "x11"       ? &x11
                                    : driver == "wayland" ? &wayland
                                                          : nullptr;
        if (probe == nullptr) continue;
        built_in = true;
        if (probe->answers) append(choice.drivers, driver, ",");
    }
    if (!choice.drivers.empty()) return choice;
    if (!built_in) {
        choice.why_none = "SDL has no X11 or Wayland video driver";
        return choice;
    }
    for (const DisplayProbe* probe : {&x11, &wayland}) {
        if (!probe->answers) append(choice.why_none, probe->why_not, ", ");
    }
    return choice;
}

}  // namespace

std::optional<std::string> start_video() {
    WaylandLogCapture wayland_log;
    const char* named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool asked_by_name = named != nullptr && *named != '\0';
    if (!asked_by_name) {
        const DriverChoice choice = choose_display_drivers(wayland_log);
        if (choice.drivers.empty()) return "no display: " + choice.why_none;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, choice.drivers.c_str());
    }
    // On Wayland SDL draws a window's frame with libdecor, which loads a
    // plugin at start (or prints that it found none) for decorations that a
    // borderless fullscreen window never shows. Without it SDL uses xdg-shell
    // itself, and the compositor's own decorations where it has them. Default
    // priority: SDL's environment variable or a host's own hint still wins.
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0", SDL_HINT_DEFAULT);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    std::string why = started ? std::string() : SDL_GetError();
    // Our choice holds for this start only: the next one looks again.
    if (!asked_by_name) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (started) return std::nullopt;
    const std::string said = wayland_log.take();
    if (!said.empty()) why += " (" + said + ")";
    return why;
}

}  // namespace app::detail
