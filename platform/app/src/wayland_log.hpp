#pragma once
// libwayland writes its complaints (a missing XDG_RUNTIME_DIR, say) straight
// to standard error. While a WaylandLogCapture lives they are collected
// instead, so that a start-up failure can carry them inside its one line.
// Lines nobody takes go to standard error when the capture ends, as they
// would have without it, and so does everything libwayland writes later.
#include <string>
#include <vector>

namespace app::detail {

class WaylandLogCapture {
public:
    WaylandLogCapture();
    ~WaylandLogCapture();
    WaylandLogCapture(const WaylandLogCapture&) = delete;
    WaylandLogCapture& operator=(const WaylandLogCapture&) = delete;

    // The lines collected since the last take, joined with "; ", without
    // their "error: " prefixes and line ends; empty when there were none.
    std::string take();

private:
    std::vector<std::string> lines_;
};

}  // namespace app::detail
