/*
 * Builds engines the way the program's host does. Memory is set up once into a function-local
 * static, and synthetic sine recordings are registered under the demo's sample names before the
 * score is set. The first engine's reclaimer then receives the ring pool from that set-up.
 * set_up_host_memory has to run before host_engine for an engine to receive the reserved rings.
 */
#include "bench_host.hpp"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "engine/audio_thread.hpp"
#include "engine/mimalloc_allocator.hpp"

namespace engine_bench {
namespace {

// One recording: the name it is registered under and its length in frames.
struct SampleRow {
    const char* name;
    std::size_t frames;
};

// The demo's recordings by name and length.
constexpr SampleRow kSamples[] = {
    {"\\dum1", 18645}, {"\\dn", 16744},   {"\\dum", 22007},   {"\\dumdidum", 368504},
    {"\\dumm", 20951}, {"\\dunn", 22916}, {"\\duvum", 18364}, {"\\gynn", 25945},
    {"\\ndom", 19205}, {"\\tumm", 17534},
};

engine::MemorySetUp& host_memory() {
    // It is created on first use, and both set_up_host_memory and host_engine share it.
    static engine::MemorySetUp memory;
    return memory;
}

}  // namespace

const engine::MemorySetUp& set_up_host_memory(const engine::MemoryPlan& plan) {
    // A second call replaces the earlier set-up in the same static.
    host_memory() = engine::set_up_memory(plan, &engine::mimalloc_allocator());
    return host_memory();
}

engine::MusicEngine engine_with_samples(const std::string& score) {
    engine::MusicEngine engine = engine::create_music_engine();
    for (const SampleRow& row : kSamples) {
        // Kept for the whole process, as the program keeps its decoded samples.
        auto* samples = new std::vector<float>(row.frames);
        // Frame i holds 0.5 * sin(0.05 * i), so the values stay within ±0.5; for example, i = 10
        // gives 0.5 * sin(0.5), about 0.24.
        for (std::size_t i = 0; i < row.frames; ++i) {
            (*samples)[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
        }
        // If a name is already present, its entry is overwritten rather than added twice.
        engine.sample_table.insert_or_assign(row.name, engine::SampleEntry{*samples, 1, 44100});
    }
    engine::set_score(engine, score);
    return engine;
}

engine::MusicEngine host_engine(const std::string& score) {
    engine::MusicEngine engine = engine_with_samples(score);
    engine::MemorySetUp& memory = host_memory();
    // The first engine moves the pool out. Later engines find it gone and get a reclaimer built
    // without it.
    engine.reclaimer = memory.ring_pool
                           ? std::make_unique<engine::Reclaimer>(std::move(memory.ring_pool))
                           : std::make_unique<engine::Reclaimer>();
    return engine;
}

// The engine argument is not used; only the global audio-thread preparation runs.
void prepare_audio_thread(engine::MusicEngine&) { engine::prepare_audio_thread(); }

}  // namespace engine_bench
