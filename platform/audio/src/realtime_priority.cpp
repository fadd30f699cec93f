#include "realtime_priority.hpp"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

#include "realtime_limit.hpp"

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

int normal_policy_of(pid_t thread) {
    const int policy = sched_getscheduler(thread);
    return policy < 0 ? -1 : policy & ~SCHED_RESET_ON_FORK;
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

std::vector<pid_t> threads_started_by(const std::function<void()>& work) {
    // Threads made by the caller (and by the rest of the process, as a rule)
    // run the caller's policy; a real-time or idle caller's threads get the
    // ordinary one back.
    const int caller = normal_policy_of(0);
    const int restored = caller == SCHED_BATCH ? SCHED_BATCH : SCHED_OTHER;
    const int mark = restored == SCHED_BATCH ? SCHED_OTHER : SCHED_BATCH;
    const std::vector<pid_t> before = process_threads();
    bool marked = false;
    std::thread([&] {
        sched_param param{};
        marked = sched_setscheduler(0, mark, &param) == 0;
        work();
    }).join();
    if (!marked) return {};
    std::vector<pid_t> started;
    for (pid_t thread : threads_started_since(before)) {
        if (normal_policy_of(thread) != mark) continue;
        sched_param param{};
        sched_setscheduler(thread, restored, &param);
        started.push_back(thread);
    }
    return started;
}

std::size_t make_realtime(std::span<const pid_t> threads, const ExchangeBound& bound) {
    std::vector<pid_t> refused;
    std::size_t granted = 0;
    const bool guarded = guard_realtime_limit();
    for (pid_t thread : threads) {
        if (!watch_realtime_thread(thread)) continue;
        if (guarded && set_fifo(thread)) {
            ++granted;
        } else {
            refused.push_back(thread);
        }
    }
    if (!refused.empty()) granted += rtkit_make_realtime(refused, wanted_realtime_priority, bound);
    return granted;
}

}  // namespace audio::detail
