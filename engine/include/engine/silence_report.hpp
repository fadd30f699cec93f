// Nodes of the engine's graph that the graph processor silenced (see
// synthesis::NonFiniteGuard) and that the status has not yet reported.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/engine_status.hpp"

namespace engine {

struct MusicEngine;

// Fixed size, so that a block that silences a node allocates nothing.
struct SilenceReport {
    std::uint32_t count = 0;  // silenced and not yet reported
    // The first of them, as "lpf in chain o", cut to what a status can hold.
    std::array<char, 254> first{};
    std::size_t first_length = 0;
};

// Takes what the graph processor silenced in the block just rendered into the
// engine's report (naming a node by its keyword and chain as they stand now).
void collect_silenced(MusicEngine& engine);

// Puts the pending report into `status` when the block has nothing else to
// report (an update failure comes first; the report then waits a block).
void report_silenced(SilenceReport& report, EngineStatus& status);

}  // namespace engine
