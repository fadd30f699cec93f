#include "process_threads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <string_view>

namespace audio::detail {

std::optional<std::uint64_t> parse_start_time(std::string_view text) {
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(name_end + 1);
    // The state is the first field after the name, the start time the 20th.
    for (int i = 0; i < 19; ++i) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return std::nullopt;
        const std::size_t end = rest.find(' ', start);
        if (end == std::string_view::npos) return std::nullopt;
        rest = rest.substr(end);
    }
    const std::size_t at = rest.find_first_not_of(' ');
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t started = 0;
    const auto [end, ec] = std::from_chars(rest.data() + at, rest.data() + rest.size(), started);
    if (ec != std::errc{} || end == rest.data() + at) return std::nullopt;
    return started;
}

std::optional<std::uint64_t> read_start_time(int stat) noexcept {
    std::array<char, 1024> text{};
    const ssize_t n = ::pread(stat, text.data(), text.size(), 0);
    if (n <= 0) return std::nullopt;
    return parse_start_time(std::string_view(text.data(), static_cast<std::size_t>(n)));
}

std::optional<ThreadId> identify_thread(pid_t tid) noexcept {
    std::array<char, 48> path{};
    constexpr std::string_view prefix = "/proc/self/task/";
    prefix.copy(path.data(), prefix.size());
    auto [end, ec] = std::to_chars(path.data() + prefix.size(), path.data() + path.size() - 8, tid);
    if (ec != std::errc{}) return std::nullopt;
    constexpr std::string_view file = "/stat";
    end = std::copy(file.begin(), file.end(), end);
    *end = '\0';
    const int stat = ::open(path.data(), O_RDONLY | O_CLOEXEC);
    if (stat < 0) return std::nullopt;
    const auto started = read_start_time(stat);
    ::close(stat);
    if (!started) return std::nullopt;
    return ThreadId{tid, *started};
}

bool still_running(const ThreadId& thread) noexcept {
    return identify_thread(thread.tid) == thread;
}

namespace {

// With opendir, not std::filesystem: its iterator's error-code forms are
// noexcept and yet allocate, so running out of memory there would end the
// process rather than fail the listing.
std::optional<std::vector<pid_t>> list_threads_once() {
    DIR* const dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return std::nullopt;
    struct Closer {
        DIR* dir;
        ~Closer() { ::closedir(dir); }
    } closer{dir};
    std::vector<pid_t> threads;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const std::string_view name(entry->d_name);
        pid_t id = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (ec == std::errc{} && end == name.data() + name.size()) threads.push_back(id);
    }
    if (errno != 0) return std::nullopt;
    std::sort(threads.begin(), threads.end());
    return threads;
}

}  // namespace

std::optional<std::vector<pid_t>> agreed_listing(const ThreadListing& list) {
    // The kernel lists a process's threads by walking on from the last one
    // listed, and ends the listing there when that thread has ended
    // meanwhile: a listing while threads end may lack threads that run. One
    // that two listings in a row agree on is whole, as far as can be told.
    auto last = list();
    for (int tries = 0; last && tries < 8; ++tries) {
        auto again = list();
        if (!again || *again == *last) return again;
        last = std::move(again);
    }
    return last;
}

std::optional<std::vector<pid_t>> process_threads() { return agreed_listing(list_threads_once); }

std::optional<std::vector<pid_t>> threads_started_since(const std::vector<pid_t>& before) {
    const auto now = process_threads();
    if (!now) return std::nullopt;
    std::vector<pid_t> sorted_before = before;
    std::sort(sorted_before.begin(), sorted_before.end());
    std::vector<pid_t> started;
    std::set_difference(now->begin(), now->end(), sorted_before.begin(), sorted_before.end(),
                        std::back_inserter(started));
    return started;
}

}  // namespace audio::detail
