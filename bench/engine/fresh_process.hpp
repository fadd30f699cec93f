// Starting this benchmark program again as a child that runs one scenario.
#pragma once

#include <string>

#include "scenarios.hpp"

namespace engine_bench {

// The flag that makes the program run a scenario instead of the benchmarks.
inline constexpr const char* kScenarioFlag = "--scenario=";

// Runs `scenario` in a new process of this program and returns the figures it
// printed; empty when the child failed.
Figures run_in_fresh_process(const std::string& scenario);

// The child's side: prints the figures as "name=value" words on one line.
void print_figures(const Figures& figures);

}  // namespace engine_bench
