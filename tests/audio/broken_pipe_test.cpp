// The guard the stream puts around writes that a host's thread makes into the
// device (dropping and closing it flush what it still buffers). Each case
// writes into a pipe whose reader is gone, in this process, whose SIGPIPE is
// at its default: without the guard the signal would end the test program.
#include "broken_pipe.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool pending_here(int sig) {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, sig) == 1;
}

bool blocked_here(int sig) {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, sig) == 1;
}

// Writes a byte into a pipe whose read end is closed: the errno it gets.
int write_to_a_pipe_nobody_reads() {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    close(ends[0]);
    const char byte = 0;
    const ssize_t n = write(ends[1], &byte, 1);
    const int error = n < 0 ? errno : 0;
    close(ends[1]);
    return error;
}

TEST(BrokenPipeGuard, AWriteIntoAPipeWithoutReaderFailsAndLeavesNoSignalBehind) {
    ASSERT_FALSE(blocked_here(SIGPIPE));
    {
        const audio::detail::BrokenPipeGuard guard;
        EXPECT_EQ(write_to_a_pipe_nobody_reads(), EPIPE);
    }
    EXPECT_FALSE(blocked_here(SIGPIPE)) << "the thread's mask is as it was";
    EXPECT_FALSE(pending_here(SIGPIPE)) << "the signal of the write is taken off";
}

// A host that blocks SIGPIPE and has one pending keeps it: the guard takes off
// only what the guarded writes raised.
TEST(BrokenPipeGuard, KeepsAHostsPendingSignalAndMask) {
    sigset_t pipe_only, before;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
    {
        const audio::detail::BrokenPipeGuard guard;
        EXPECT_EQ(write_to_a_pipe_nobody_reads(), EPIPE);
    }
    EXPECT_TRUE(blocked_here(SIGPIPE));
    EXPECT_TRUE(pending_here(SIGPIPE));
    const timespec now{0, 0};
    EXPECT_EQ(sigtimedwait(&pipe_only, nullptr, &now), SIGPIPE);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
