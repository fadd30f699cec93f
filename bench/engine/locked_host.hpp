// A host that locks its memory, as real-time audio hosts commonly do: a
// fresh-process scenario named "<scenario>_locked" runs <scenario> after
// mlockall(MCL_CURRENT | MCL_FUTURE), with the program's memory plan, and
// "<scenario>_locked_sized" the same with a smaller plan: a lock makes
// every byte reserved resident (docs/audio-memory.md says how such a host
// sizes its plan).
#pragma once

#include <string>

#include "engine/audio_thread.hpp"

namespace engine_bench {

struct HostShape {
    std::string scenario;  // the name without the suffix
    bool locked = false;
    engine::MemoryPlan plan;
};

HostShape host_shape(const std::string& name);

// A smaller plan for a host that locks its memory: 192 MB of rings (about
// three times the demo score's) and 96 MB of heap. It holds the paced
// storm; with the helper starved it does not (bench/README.md).
engine::MemoryPlan plan_for_locked_host();

// Locks the process's memory, present and future; false (with the reason
// on standard error) when the system refuses.
bool lock_host_memory();

}  // namespace engine_bench
