#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "process_threads.hpp"

// The kernel's status file of one thread of this process, opened once and
// read again and again without allocating, locking or opening anything: a
// descriptor of /proc stays bound to the thread it was opened for, so once
// that thread has ended a read fails with ESRCH even when its id has gone
// to a later thread. What the real-time watchdog reads at each look.
namespace audio::detail {

// What a read of the status file says of the thread.
struct ThreadStatus {
    // How often the thread has blocked: voluntary_ctxt_switches.
    std::uint64_t sleeps = 0;
    // On a CPU or waiting for one ("R"), rather than asleep or stopped.
    bool runnable = false;
};

// The two lines of a status file's text that the watchdog needs; none when
// either is missing or malformed.
std::optional<ThreadStatus> parse_thread_status(std::string_view text);

class ThreadStatusFile {
public:
    enum class Read { ok, ended, failed };

    // Opens the status file of `thread` if that thread (its id and start)
    // still runs; the descriptor is taken only then. Not open afterwards
    // when the thread has ended or the descriptor could not be had (no
    // descriptor left, say): a thread that cannot be watched is not raised.
    explicit ThreadStatusFile(const ThreadId& thread);
    ~ThreadStatusFile();
    ThreadStatusFile(ThreadStatusFile&& other) noexcept;
    ThreadStatusFile& operator=(ThreadStatusFile&&) = delete;
    ThreadStatusFile(const ThreadStatusFile&) = delete;

    bool open() const { return fd_ >= 0; }

    // Reads the status into `buffer` (the caller's, touched already) and
    // parses it. `ended` once the thread has gone (the descriptor is then
    // closed); `failed` for any other failure, the thread may still run.
    Read read(std::span<char> buffer, ThreadStatus& status);

private:
    void close_descriptor();
    int fd_ = -1;
};

}  // namespace audio::detail
