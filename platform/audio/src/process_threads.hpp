#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

// The threads of this process, as /proc/self/task lists them, and a way to
// tell a thread from a later one that reuses its id.
namespace audio::detail {

// A thread of this process and when it started (in clock ticks since boot):
// a thread id is reused once its thread has ended, never at the same tick
// in practice.
struct ThreadId {
    pid_t tid = 0;
    std::uint64_t started = 0;
    bool operator==(const ThreadId&) const = default;
};

// The thread with id `tid`, if it runs in this process now.
std::optional<ThreadId> identify_thread(pid_t tid);
// Whether `thread` still runs (and its id has not gone to another thread).
bool still_running(const ThreadId& thread);

// The threads of this process now, sorted; none when they cannot be listed.
// Listed again until two listings agree, since a listing may stop short
// where a thread ends during it.
std::optional<std::vector<pid_t>> process_threads();

// The threads of this process that are not in `before` (sorted); none when
// they cannot be listed.
std::optional<std::vector<pid_t>> threads_started_since(const std::vector<pid_t>& before);

}  // namespace audio::detail
