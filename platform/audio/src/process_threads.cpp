#include "process_threads.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace audio::detail {

std::optional<ThreadId> identify_thread(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The name in parentheses may hold anything; the fields follow the last
    // ')'. The start time is the 22nd field, the 20th after the name.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(name_end + 1));
    std::string field;
    for (int i = 0; i < 19 && fields >> field; ++i) {
    }
    std::uint64_t started = 0;
    if (!(fields >> started)) return std::nullopt;
    return ThreadId{tid, started};
}

bool still_running(const ThreadId& thread) { return identify_thread(thread.tid) == thread; }

namespace {

std::optional<std::vector<pid_t>> list_threads_once() {
    std::vector<pid_t> threads;
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/self/task", error);
    if (error) return std::nullopt;
    for (auto entry = entries; entry != std::filesystem::directory_iterator();
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        pid_t id = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (ec == std::errc{} && end == name.data() + name.size()) threads.push_back(id);
    }
    if (error) return std::nullopt;
    std::sort(threads.begin(), threads.end());
    return threads;
}

}  // namespace

std::optional<std::vector<pid_t>> process_threads() {
    // The kernel lists a process's threads by walking on from the last one
    // listed, and ends the listing there when that thread has ended
    // meanwhile: a listing while threads end may lack threads that run. One
    // that two listings in a row agree on is whole, as far as can be told.
    auto last = list_threads_once();
    for (int tries = 0; last && tries < 8; ++tries) {
        auto again = list_threads_once();
        if (!again || *again == *last) return again;
        last = std::move(again);
    }
    return last;
}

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
