#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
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

// The thread with id `tid`, if it runs in this process now. Allocates
// nothing, so that it may run where memory has run out.
std::optional<ThreadId> identify_thread(pid_t tid) noexcept;
// Whether `thread` still runs (and its id has not gone to another thread).
bool still_running(const ThreadId& thread) noexcept;

// The start time (field 22) of a thread's stat file's text; none when
// malformed. The name in parentheses may hold anything, ')' included.
std::optional<std::uint64_t> parse_start_time(std::string_view text);

// The start time in the stat file open at `stat` (read from its start).
std::optional<std::uint64_t> read_start_time(int stat) noexcept;

// One listing of the threads of this process, sorted; none when they
// cannot be listed.
using ThreadListing = std::function<std::optional<std::vector<pid_t>>()>;

// What `list` gives once two listings in a row agree (or after a few
// tries): a listing may stop short where a thread ends during it.
std::optional<std::vector<pid_t>> agreed_listing(const ThreadListing& list);

// The threads of this process now, sorted; none when they cannot be listed.
// Listed again until two listings agree.
std::optional<std::vector<pid_t>> process_threads();

// The threads of this process that are not in `before` (sorted); none when
// they cannot be listed.
std::optional<std::vector<pid_t>> threads_started_since(const std::vector<pid_t>& before);

}  // namespace audio::detail
