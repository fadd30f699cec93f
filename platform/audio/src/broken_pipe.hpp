#pragma once
// A device can write into a pipe (ALSA's file plugin with "|command"), and a
// write to a pipe whose reader has gone raises SIGPIPE in the writing thread,
// which by default ends the process. The stream keeps that signal from every
// write it makes, so that such a device fails like any device that went away,
// and leaves the host's disposition of SIGPIPE alone.
#include <signal.h>

namespace audio::detail {

// Blocks SIGPIPE in the calling thread for the rest of its life: a thread of
// the stream's own that writes to the device. A SIGPIPE raised for it stays
// pending there and goes with the thread.
void block_broken_pipe_in_this_thread();

// For its lifetime SIGPIPE is blocked in the calling thread (a host's thread
// that drops or closes the device, which may write what it still buffers).
// A SIGPIPE raised meanwhile is taken off again; the thread's mask, and a
// SIGPIPE that was pending before, are left as they were.
class BrokenPipeGuard {
public:
    BrokenPipeGuard();
    ~BrokenPipeGuard();
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

private:
    sigset_t previous_mask_;
    bool was_pending_ = false;
};

}  // namespace audio::detail
