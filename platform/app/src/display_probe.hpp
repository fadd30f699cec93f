#pragma once
// Whether the display that the environment names answers: an X server at
// DISPLAY, a Wayland compositor at WAYLAND_DISPLAY that offers what SDL's
// driver needs (surfaces, windows, a seat). Each probe opens a connection the
// way SDL's driver would and closes it again, printing nothing, so that the
// window goes only where someone can see it.
#include <string>

#include "wayland_log.hpp"

namespace app::detail {

struct DisplayProbe {
    bool answers = false;
    std::string why_not;  // set when the display does not answer
};

DisplayProbe probe_x11_display();
// What libwayland says while it tries goes into the reason, not to stderr.
DisplayProbe probe_wayland_display(WaylandLogCapture& wayland_log);

}  // namespace app::detail
