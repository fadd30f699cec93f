// What one fresh benchmark process measures. The parent benchmark starts its
// own program again for every sample with --scenario=<name>, so that each
// sample meets the memory of a process that has just started, as the
// program's first blocks do; a warm process would hide the page faults.
#pragma once

#include <map>
#include <string>

namespace engine_bench {

// Named figures of one sample, such as "ms" (the measured block's time) and
// "faults" (page faults the audio thread took in it).
using Figures = std::map<std::string, double>;

// Runs the named scenario in this process and returns its figures; an
// unknown name gives none.
Figures run_scenario(const std::string& name);

// This process's memory in MB from a field of /proc/self/status ("VmRSS:",
// resident; "VmHWM:", its high water).
double resident_mb(const char* field);

}  // namespace engine_bench
