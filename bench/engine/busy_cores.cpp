#include "busy_cores.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace engine_bench {

BusyCores::BusyCores(int cores, int processes) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    // Every thread of this process made from now on inherits the pinning;
    // the calling thread is pinned here.
    sched_setaffinity(0, sizeof chosen, &chosen);
    for (int n = 0; n < processes; ++n) {
        const pid_t child = fork();
        if (child == 0) {
            setpriority(PRIO_PROCESS, 0, 0);
            // Dies with its parent, however the parent ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() == 1) _exit(0);
            for (;;) asm volatile("" ::: "memory");
        }
        if (child > 0) children_.push_back(child);
    }
}

BusyCores::~BusyCores() {
    for (const pid_t child : children_) kill(child, SIGKILL);
    for (const pid_t child : children_) waitpid(child, nullptr, 0);
}

}  // namespace engine_bench
