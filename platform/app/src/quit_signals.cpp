/*
 * Records SIGINT and SIGTERM in a lock-free atomic flag that the event loop polls. It also chains
 * an Xlib I/O error handler that ends the process with status 0, but only after such a signal has
 * arrived. Each installer runs its body once per process through std::call_once.
 */
#include "quit_signals.hpp"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace app::detail {
namespace {

std::atomic<bool> quit_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The handler only stores to a lock-free atomic, one of the few actions allowed inside a signal
// handler.
void on_quit_signal(int) { quit_signalled.store(true); }

XIOErrorHandler xlib_handler = nullptr;

int on_lost_x_connection(Display* display) {
    if (quit_signal_received()) {
        std::fflush(nullptr);
        // Without exit handlers: the other threads (sound, renderer) still run.
        std::_Exit(EXIT_SUCCESS);
    }
    // With no quit requested, the previously installed handler decides, or 0 is returned when
    // there was none.
    return xlib_handler != nullptr ? xlib_handler(display) : 0;
}

}  // namespace

void handle_quit_signals() {
    static std::once_flag once;
    std::call_once(once, [] {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        struct sigaction action {};
        action.sa_handler = on_quit_signal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART makes interrupted system calls resume rather than fail with EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    });
}

bool quit_signal_received() { return quit_signalled.load(); }

void handle_lost_x_connection() {
    static std::once_flag once;
    std::call_once(once, [] { xlib_handler = XSetIOErrorHandler(on_lost_x_connection); });
}

}  // namespace app::detail
