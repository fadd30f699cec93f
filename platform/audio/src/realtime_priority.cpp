#include "realtime_priority.hpp"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <string>

#include "rtkit_client.hpp"

namespace audio::detail {

namespace {

// Real-time for one thread without a broker: the wanted priority, or the
// highest that RLIMIT_RTPRIO allows when it is lower.
bool set_fifo(pid_t thread) {
    sched_param param{};
    param.sched_priority = std::min(wanted_realtime_priority, sched_get_priority_max(SCHED_FIFO));
    if (sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return true;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur < 1 ||
        limit.rlim_cur >= static_cast<rlim_t>(param.sched_priority)) {
        return false;
    }
    param.sched_priority = static_cast<int>(limit.rlim_cur);
    return sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

}  // namespace

std::vector<pid_t> process_threads() {
    std::vector<pid_t> threads;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string name = entry.path().filename().string();
        pid_t id = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (ec == std::errc{} && end == name.data() + name.size()) threads.push_back(id);
    }
    std::sort(threads.begin(), threads.end());
    return threads;
}

std::vector<pid_t> threads_started_since(const std::vector<pid_t>& before) {
    std::vector<pid_t> sorted_before = before;
    std::sort(sorted_before.begin(), sorted_before.end());
    std::vector<pid_t> started;
    const std::vector<pid_t> now = process_threads();
    std::set_difference(now.begin(), now.end(), sorted_before.begin(), sorted_before.end(),
                        std::back_inserter(started));
    return started;
}

std::size_t make_realtime(std::span<const pid_t> threads) {
    std::vector<pid_t> refused;
    for (pid_t thread : threads) {
        if (!set_fifo(thread)) refused.push_back(thread);
    }
    std::size_t granted = threads.size() - refused.size();
    if (!refused.empty()) granted += rtkit_make_realtime(refused, wanted_realtime_priority);
    return granted;
}

}  // namespace audio::detail
