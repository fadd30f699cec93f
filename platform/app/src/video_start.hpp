#pragma once
// Starting SDL's video subsystem for the application's windows.
#include <optional>
#include <string>

namespace app::detail {

// Starts SDL's video on a display that someone can see. A driver named in
// SDL_VIDEODRIVER is SDL's to find, whatever it is (the tests name the
// offscreen driver). Otherwise only X11 and Wayland are tried, each where the
// environment names a display that answers, in SDL's order: without one the
// start fails instead of falling back to SDL's offscreen or dummy driver,
// which would play the programme with no window anywhere.
// Nothing on success; otherwise the reason, one line.
std::optional<std::string> start_video();

}  // namespace app::detail
