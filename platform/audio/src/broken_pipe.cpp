/*
 * Blocks SIGPIPE with a one-signal set: for good in a stream's own writing thread, or for a
 * guard's scope, which then drains any SIGPIPE raised meanwhile.
 */
#include "broken_pipe.hpp"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace audio::detail {

namespace {
sigset_t broken_pipe_only() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}
}  // namespace

void block_broken_pipe_in_this_thread() {
    const sigset_t set = broken_pipe_only();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

BrokenPipeGuard::BrokenPipeGuard() {
    const sigset_t set = broken_pipe_only();
    pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
    sigset_t pending;
    sigemptyset(&pending);
    // A SIGPIPE already pending here was raised before the guard, so the destructor leaves it
    // pending.
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

BrokenPipeGuard::~BrokenPipeGuard() {
    if (!was_pending_) {
        const sigset_t set = broken_pipe_only();
        const timespec now{0, 0};
        // A zero timeout only polls, and an interrupted poll is retried.
        while (sigtimedwait(&set, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

}  // namespace audio::detail
