// A storm of live updates played at the device's pace: the engine set up as a
// host sets it up, one 128-frame block rendered every 2.9 ms (waiting out the
// rest of each period, as a device would), a random update handed in every
// one to three blocks and applied in the next block, of every kind a live
// coder makes: delays short and long changed, hundreds of sine chains added
// and removed, voices into a plate, a filter that overflows and its revival,
// a missing reference rolled back, a score that does not parse. Starved: the
// process pinned to two cores with eight busy processes at normal priority
// on them, the audio thread real-time (where the system allows it), so that
// the reclaimer's helper gets a ninth of two cores or so.
#pragma once

#include <time.h>

#include <functional>

#include "engine/music_engine.hpp"
#include "scenarios.hpp"

namespace engine_bench {

// Figures: "worst_ms.<kind>", "median_ms.<kind>", "updates.<kind>",
// "faults.<kind>" (the most page faults of one block) and "blocked.<kind>"
// for each kind of update, "faults" (the most of any update block),
// "refused" and "late" (rings the ring memory refused, and rings it gave
// storage not yet resident), "rss_demo_mb" (resident memory after 10 s of the
// demo score alone, before the storm), "rss_after_idle_mb" (the same 10 s
// after the storm ended, the demo score alone again),
// "blocked" (update blocks in which the rendering thread was switched out
// voluntarily), "blocked_steady" (the same for the other blocks),
// "rss_mb" and "rss_peak_mb" (the process's resident memory at the end, and
// its high water), and "ms" (the worst update block of all).
Figures update_storm(int blocks, bool starved);

// Renders `blocks` blocks at the device's pace (one period after another
// from `deadline`, which moves on), handing each block's output and the
// page faults the calling thread took in it to `each` (if any).
void play_paced(engine::MusicEngine& engine, int blocks, timespec& deadline,
                const std::function<void(const engine::BlockOutput&, long)>& each = {});

}  // namespace engine_bench
