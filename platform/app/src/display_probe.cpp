#include "display_probe.hpp"

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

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

// The globals SDL's Wayland driver takes for granted: it does not check that
// the compositor offers them, and without one it dies by SIGSEGV (no surfaces
// without wl_compositor, no input without wl_seat, as on a headless or kiosk
// compositor with no input devices) or, without xdg_wm_base, shows a window
// that has no role and so never appears.
constexpr std::string_view kNeededGlobals[] = {
    "wl_compositor",
    "xdg_wm_base",
    "wl_seat",
};
using Offered = std::array<bool, std::size(kNeededGlobals)>;

void note_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    Offered& offered = *static_cast<Offered*>(data);
    for (std::size_t i = 0; i < std::size(kNeededGlobals); ++i) {
        if (kNeededGlobals[i] == interface) offered[i] = true;
    }
}

void ignore_global_removal(void*, wl_registry*, std::uint32_t) {}

// Empty when the compositor offers every global SDL needs; otherwise what it
// lacks, or why it did not say.
std::string missing_globals(wl_display* connection, WaylandLogCapture& wayland_log) {
    static constexpr wl_registry_listener listener{note_global, ignore_global_removal};
    Offered offered{};
    wl_registry* registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &listener, &offered);
    // Every global is announced before the answer to the round trip.
    const bool answered = wl_display_roundtrip(connection) >= 0;
    const int error = wl_display_get_error(connection);
    wl_registry_destroy(registry);
    if (!answered) {
        std::string why = wayland_log.take();
        if (why.empty()) why = error != 0 ? std::strerror(error) : "no answer";
        return "did not list its globals: " + why;
    }
    std::string missing;
    for (std::size_t i = 0; i < std::size(kNeededGlobals); ++i) {
        if (offered[i]) continue;
        missing += missing.empty() ? "offers no " : " and no ";
        missing += kNeededGlobals[i];
    }
    return missing;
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
        const std::string missing = missing_globals(connection, wayland_log);
        wl_display_disconnect(connection);
        if (missing.empty()) return {true, {}};
        return {false, "the Wayland compositor at WAYLAND_DISPLAY \"" + display + "\" " + missing};
    }
    std::string why = wayland_log.take();
    if (why.empty()) why = error != 0 ? std::strerror(error) : "no answer";
    return {false, "no Wayland compositor at WAYLAND_DISPLAY \"" + display + "\": " + why};
}

}  // namespace app::detail
