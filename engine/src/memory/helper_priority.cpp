/*
 * Switches the calling thread to SCHED_OTHER only when its policy is a real-time one, keeping any
 * SCHED_RESET_ON_FORK bit it had, and leaves SCHED_OTHER, SCHED_BATCH and SCHED_IDLE as they are.
 */
#include "memory/helper_priority.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace engine {

void run_at_helper_priority() {
    const int policy = sched_getscheduler(0);
    if (policy < 0) return;
    // The kernel lets an unprivileged thread keep, never drop, this flag.
    const int reset_on_fork = policy & SCHED_RESET_ON_FORK;
    const int base = policy & ~SCHED_RESET_ON_FORK;
    if (base != SCHED_OTHER && base != SCHED_BATCH && base != SCHED_IDLE) {
        sched_param param{};
        sched_setscheduler(0, SCHED_OTHER | reset_on_fork, &param);
    }
    const auto self = static_cast<id_t>(gettid());
    // getpriority can return -1 as a real nice value, so only errno, cleared here first, tells a
    // failed call apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, self);
    if (errno == 0 && nice < 0) setpriority(PRIO_PROCESS, self, 0);
}

}  // namespace engine
