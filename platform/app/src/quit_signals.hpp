#pragma once
// SIGINT and SIGTERM ask the application to quit; the event loop looks at the
// request each turn. A display server that goes away because of the same
// request (Ctrl+C signals a whole process group, which under xvfb-run holds
// the X server too) then ends the process quietly with status 0 instead of
// Xlib's "X connection ... broken" and status 1.
namespace app::detail {

// Installs the handlers (once per process; SDL is told to install none).
void handle_quit_signals();
// True once SIGINT or SIGTERM has arrived.
bool quit_signal_received();
// After the X11 driver has opened its display: a lost connection ends the
// process with 0 when a quit had been asked for, as Xlib's own handler
// otherwise.
void handle_lost_x_connection();

}  // namespace app::detail
