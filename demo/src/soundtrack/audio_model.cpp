#include "soundtrack/audio_model.hpp"

#include <memory>
#include <utility>

#include "audio/host.hpp"
#include "engine/audio_thread.hpp"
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
    const audio::Host host;
    AudioModel model{build_music_engine(), {}};
    // The score's updates run inside audio blocks: what they release is freed
    // on the reclaimer's thread, and their long rings take memory it keeps
    // faulted in and cleared.
    model.engine.reclaimer = std::make_unique<engine::Reclaimer>();
    auto stream = open_audio_output<AudioModel>(host, std::move(model), fill_audio_buffer);
    if (!stream.ok()) stop_program(stream.error().description);
    return std::move(stream.value());
}

}  // namespace demo
