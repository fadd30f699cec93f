#include "soundtrack/audio_model.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "audio/host.hpp"
#include "engine/audio_thread.hpp"
#include "engine/mimalloc_allocator.hpp"
#include "engine/reclaimer.hpp"
#include "fatal.hpp"
#include "soundtrack/audio_output.hpp"
#include "soundtrack/music_engine.hpp"

namespace demo {

void fill_audio_buffer(AudioModel& model, audio::OutputBuffer buffer) {
    // Once per audio thread, before its first block: the device starts only
    // once its buffer is full, so the time this takes delays the start of the
    // sound a little and drops nothing.
    thread_local bool prepared = false;
    if (!prepared && model.engine.reclaimer) {
        engine::prepare_audio_thread();
        prepared = true;
    }
    fill_audio_buffer<engine::MusicEngine>(model, buffer);
}

SoundtrackStream open_soundtrack_output() {
    // The program runs on mimalloc (its CMake target links it), set up for
    // the audio thread before the engine is built.
    engine::MemorySetUp memory = engine::set_up_memory({}, &engine::mimalloc_allocator());
    if (memory.short_of_wanted()) std::fprintf(stderr, "%s\n", memory.shortfall().c_str());
    const audio::Host host;
    AudioModel model{build_music_engine(), {}};
    // The score's updates run inside audio blocks: what they release is freed
    // on the reclaimer's thread, and their long rings take the memory set
    // aside for them.
    model.engine.reclaimer = std::make_unique<engine::Reclaimer>(std::move(memory.ring_pool));
    auto stream = open_audio_output<AudioModel>(host, std::move(model), fill_audio_buffer);
    if (!stream.ok()) stop_program(stream.error().description);
    return std::move(stream.value());
}

}  // namespace demo
