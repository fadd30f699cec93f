#include "display_probe.hpp"

#include <wayland-client-core.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "collect_stderr.hpp"

namespace app::detail {
namespace {

// The variable's value, or empty when it is unset or empty.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Lines joined with "; ", blanks at their ends removed.
std::string one_line(const std::string& text) {
    std::string joined, line;
    const auto flush = [&] {
        const auto first = line.find_first_not_of(" \t\r");
        const auto last = line.find_last_not_of(" \t\r");
        if (first != std::string::npos) {
            if (!joined.empty()) joined += "; ";
            joined += line.substr(first, last - first + 1);
        }
        line.clear();
    };
    for (const char c : text) {
        if (c == '\n') {
            flush();
        } else {
            line += c;
        }
    }
    flush();
    return joined;
}

}  // namespace

DisplayProbe probe_x11_display() {
    const std::string display = environment("DISPLAY");
    if (display.empty()) return {false, "DISPLAY is not set"};
    int error = 0;
    // libxcb writes a server's refusal ("Authorization required, ...") to
    // stderr itself; it belongs in our line.
    const std::string refusal = one_line(call_collecting_stderr([&error] {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        error = xcb_connection_has_error(connection);
        xcb_disconnect(connection);
    }));
    if (error == 0) {
        if (!refusal.empty()) std::fprintf(stderr, "%s\n", refusal.c_str());
        return {true, {}};
    }
    if (error == XCB_CONN_CLOSED_PARSE_ERR) {
        return {false, "DISPLAY \"" + display + "\" is not a display name"};
    }
    std::string why = "no X server lets us in at DISPLAY \"" + display + "\"";
    if (!refusal.empty()) why += ": " + refusal;
    return {false, why};
}

DisplayProbe probe_wayland_display(WaylandLogCapture& wayland_log) {
    // A connection handed over by the compositor can be used only once, so
    // it is left for SDL untried.
    if (!environment("WAYLAND_SOCKET").empty()) return {true, {}};
    const std::string display = environment("WAYLAND_DISPLAY");
    if (display.empty()) return {false, "WAYLAND_DISPLAY is not set"};
    errno = 0;
    wl_display* connection = wl_display_connect(nullptr);
    const int error = errno;
    if (connection != nullptr) {
        wl_display_disconnect(connection);
        return {true, {}};
    }
    std::string why = wayland_log.take();
    if (why.empty()) why = error != 0 ? std::strerror(error) : "no answer";
    return {false, "no Wayland compositor at WAYLAND_DISPLAY \"" + display + "\": " + why};
}

}  // namespace app::detail
