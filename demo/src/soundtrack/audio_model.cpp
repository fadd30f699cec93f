#include "soundtrack/audio_model.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

namespace {

// The reclaimer with its helper thread, or none where the thread cannot start
// (a limit on threads or on memory): the engine then frees what its updates
// release inside the audio blocks and long rings map their own storage, and
// the sound plays on. `notes` gets the line that says so.
std::unique_ptr<engine::Reclaimer> start_reclaimer(ring::RingPool::Handle rings,
                                                   std::vector<std::string>& notes) {
    try {
        return std::make_unique<engine::Reclaimer>(std::move(rings));
    } catch (const std::exception& e) {  // std::system_error, std::bad_alloc
        notes.push_back(std::string("audio memory: cannot start the helper thread (") + e.what() +
                        "); score updates free their memory inside audio blocks, the music "
                        "plays on");
        return nullptr;
    }
}

}  // namespace

SoundtrackStream open_soundtrack_output() {
    // The program runs on mimalloc (its CMake target links it), set up for
    // the audio thread before the engine is built.
    engine::MemorySetUp memory = engine::set_up_memory({}, &engine::mimalloc_allocator());
    // What the sound does without, said once it plays: until then the stream
    // may still fail to start, and the program stop with that line alone.
    std::vector<std::string> notes;
    if (memory.short_of_wanted()) notes.push_back(memory.shortfall());
    const audio::Host host;
    AudioModel model{build_music_engine(), {}};
    // The score's updates run inside audio blocks: what they release is freed
    // on the reclaimer's thread, and their long rings take the memory set
    // aside for them.
    model.engine.reclaimer = start_reclaimer(std::move(memory.ring_pool), notes);
    auto stream = open_audio_output<AudioModel>(host, std::move(model), fill_audio_buffer);
    if (!stream.ok()) stop_program(stream.error().description);
    for (const std::string& note : notes) std::fprintf(stderr, "%s\n", note.c_str());
    return std::move(stream.value());
}

}  // namespace demo
