// The engine as the program's host sets it up: the samples registered, the
// score handed in and whatever the host does for the audio thread before its
// first block.
#pragma once

#include <string>

#include "engine/audio_thread.hpp"
#include "engine/music_engine.hpp"

namespace engine_bench {

// The program's memory set-up (mimalloc, the rings' reservation), once where
// the process starts, with `plan` (the program's: the default); what it got.
const engine::MemorySetUp& set_up_host_memory(const engine::MemoryPlan& plan = {});

// An engine holding the demo's sample names (synthetic recordings of the
// demo's lengths) and `score`, not yet rendered.
engine::MusicEngine engine_with_samples(const std::string& score);

// The same with the memory helper the program's host gives its engine, with
// the ring memory set_up_host_memory() got (the first engine; later ones
// reserve their own).
engine::MusicEngine host_engine(const std::string& score);

// What the host does on the audio thread before the first block.
void prepare_audio_thread(engine::MusicEngine& engine);

}  // namespace engine_bench
