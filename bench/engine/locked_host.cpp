/*
 * Reads a scenario name's suffix to decide whether the child locks its memory and which memory
 * plan it uses. Locking is done with mlockall for present and future pages.
 */
#include "locked_host.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace engine_bench {
namespace {

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

engine::MemoryPlan plan_for_locked_host() {
    engine::MemoryPlan plan;
    plan.ring_reserve = 192 * engine::kMiB;
    plan.ring_reserve_at_least = 64 * engine::kMiB;
    plan.heap_reserve = 96 * engine::kMiB;
    plan.heap_reserve_at_least = 32 * engine::kMiB;
    return plan;
}

HostShape host_shape(const std::string& name) {
    HostShape shape{name, false, {}};
    // For example, "update_storm_locked_sized" gives "update_storm", locked, with the smaller
    // plan. "update_storm_locked" keeps the default plan, and a name with neither suffix stays
    // unlocked.
    for (const char* suffix : {"_locked_sized", "_locked"}) {
        if (ends_with(name, suffix)) {
            shape.scenario = name.substr(0, name.size() - std::strlen(suffix));
            shape.locked = true;
            if (std::strcmp(suffix, "_locked_sized") == 0) shape.plan = plan_for_locked_host();
            break;
        }
    }
    return shape;
}

bool lock_host_memory() {
    // On failure, errno still holds the reason when it is printed below.
    if (mlockall(MCL_CURRENT | MCL_FUTURE) == 0) return true;
    std::fprintf(stderr, "mlockall: %s\n", std::strerror(errno));
    return false;
}

}  // namespace engine_bench
