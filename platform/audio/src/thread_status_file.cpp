/*
 * Reads one thread's kernel status with no allocation at each look. The constructor finds the
 * thread's /proc folder by id, checks through its stat file that the start time still matches, and
 * keeps only the status descriptor. Each read rereads that file into the caller's buffer and takes
 * two fields from it: the scheduler state and the voluntary switch count.
 */
#include "thread_status_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

namespace audio::detail {

namespace {

// The unsigned number at the start of `text`, after blanks.
std::optional<std::uint64_t> leading_number(std::string_view text) {
    // Only spaces and tabs are skipped; text with no digits after them, such as an empty value,
    // gives no number.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), n);
    if (ec != std::errc{} || end == text.data() + at) return std::nullopt;
    return n;
}

// The text after "<key>:" on the line that starts with it.
std::optional<std::string_view> field(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The size check keeps the index of ':' in range, and requiring ':' there stops a longer
        // key from matching; "voluntary_ctxt_switches:\t7" yields "\t7".
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == ':') {
            return line.substr(key.size() + 1);
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// A file of the thread's /proc folder, opened relative to the folder so
// that both files opened from it are the same thread's.
int open_in(int folder, const char* name) { return ::openat(folder, name, O_RDONLY | O_CLOEXEC); }

}  // namespace

std::optional<ThreadStatus> parse_thread_status(std::string_view text) {
    const auto state = field(text, "State");
    const auto sleeps = field(text, "voluntary_ctxt_switches");
    if (!state || !sleeps) return std::nullopt;
    const std::size_t letter = state->find_first_not_of(" \t");
    const auto count = leading_number(*sleeps);
    if (letter == std::string_view::npos || !count) return std::nullopt;
    // Only an 'R' counts as runnable: "\tS (sleeping)" gives runnable false.
    return ThreadStatus{*count, (*state)[letter] == 'R'};
}

ThreadStatusFile::ThreadStatusFile(const ThreadId& thread) {
    // The 16-character prefix, any tid's digits and the terminator fit in 48 bytes; to_chars gets
    // one byte less, so '\0' always fits.
    std::array<char, 48> path{};
    constexpr std::string_view prefix = "/proc/self/task/";
    prefix.copy(path.data(), prefix.size());
    const auto [end, ec] =
        std::to_chars(path.data() + prefix.size(), path.data() + path.size() - 1, thread.tid);
    if (ec != std::errc{}) return;
    *end = '\0';
    const int folder = ::open(path.data(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    const int stat = open_in(folder, "stat");
    const int status = open_in(folder, "status");
    ::close(folder);
    const auto started = stat < 0 ? std::nullopt : read_start_time(stat);
    if (stat >= 0) ::close(stat);
    if (status < 0) return;
    // A thread whose start differs from the recorded one is not watched, so its status descriptor
    // is closed rather than kept.
    if (started != thread.started) {
        ::close(status);
        return;
    }
    fd_ = status;
}

ThreadStatusFile::~ThreadStatusFile() { close_descriptor(); }

ThreadStatusFile::ThreadStatusFile(ThreadStatusFile&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

void ThreadStatusFile::close_descriptor() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

ThreadStatusFile::Read ThreadStatusFile::read(std::span<char> buffer, ThreadStatus& status) {
    if (fd_ < 0) return Read::ended;
    // Reading at offset 0 rereads the whole file on every look, with no seek between looks.
    const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), 0);
    // The descriptor is closed here, so every later read returns ended at once through the first
    // check.
    if (n < 0 && (errno == ESRCH || errno == ENOENT)) {
        close_descriptor();
        return Read::ended;
    }
    // An empty read counts as failed, not ended, so the watchdog drops the thread's priority.
    if (n <= 0) return Read::failed;
    const auto parsed =
        parse_thread_status(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (!parsed) return Read::failed;
    status = *parsed;
    return Read::ok;
}

}  // namespace audio::detail
