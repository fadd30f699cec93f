/*
 * Routes libwayland client log messages into the active WaylandLogCapture's vector, and to
 * standard error when none is active. The constructor installs the process-wide handler and, under
 * the mutex, points the shared pointer at its own lines. take joins the captured messages with ";
 * ", trimmed of trailing newlines and spaces and an "error: " prefix. The destructor detaches the
 * capture and prints any lines not yet taken.
 */
#include "wayland_log.hpp"

#include <wayland-client-core.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace app::detail {
namespace {

std::mutex capture_lock;
std::vector<std::string>* capturing = nullptr;  // guarded by capture_lock

// Stays installed for good: without a capture it writes to standard error,
// which is what libwayland's own handler does.
void handle_wayland_log(const char* format, va_list args) {
    const std::lock_guard guard(capture_lock);
    if (capturing == nullptr) {
        std::vfprintf(stderr, format, args);
        return;
    }
    // The sizing pass consumes its list, so it works on a copy and the original args stay usable
    // for the real write.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // Empty messages and formatting errors are dropped.
    if (length <= 0) return;
    std::string line(static_cast<std::size_t>(length), '\0');
    // size + 1 leaves room for the terminator that vsnprintf writes over the string's own.
    std::vsnprintf(line.data(), line.size() + 1, format, args);
    capturing->push_back(std::move(line));
}

std::string tidy(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    constexpr std::string_view prefix = "error: ";
    if (line.starts_with(prefix)) line.erase(0, prefix.size());
    return line;
}

}  // namespace

WaylandLogCapture::WaylandLogCapture() {
    wl_log_set_handler_client(handle_wayland_log);
    const std::lock_guard guard(capture_lock);
    capturing = &lines_;
}

WaylandLogCapture::~WaylandLogCapture() {
    const std::lock_guard guard(capture_lock);
    capturing = nullptr;
    for (const std::string& line : lines_) std::fputs(line.c_str(), stderr);
}

std::string WaylandLogCapture::take() {
    const std::lock_guard guard(capture_lock);
    std::string joined;
    for (std::string& line : lines_) {
        std::string text = tidy(std::move(line));
        if (text.empty()) continue;
        if (!joined.empty()) joined += "; ";
        joined += text;
    }
    // Taken lines are cleared, so the destructor does not print them again.
    lines_.clear();
    return joined;
}

}  // namespace app::detail
