// Busy processes at normal priority on the cores the engine runs on, for as
// long as the object lives: the reclaimer's helper then gets what share of
// them the scheduler gives a normal thread among many.
#pragma once

#include <sys/types.h>

#include <vector>

namespace engine_bench {

class BusyCores {
public:
    // Pins this process to the first `cores` processors it may run on, and
    // starts `processes` busy loops pinned there too, at nice 0.
    BusyCores(int cores, int processes);
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<pid_t> children_;
};

}  // namespace engine_bench
