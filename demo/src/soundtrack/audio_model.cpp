#include "soundtrack/audio_model.hpp"

#include <utility>

#include "audio/host.hpp"
#include "fatal.hpp"
#include "soundtrack/audio_output.hpp"
#include "soundtrack/music_engine.hpp"

namespace demo {

void fill_audio_buffer(AudioModel& model, audio::OutputBuffer buffer) {
    fill_audio_buffer<engine::MusicEngine>(model, buffer);
}

SoundtrackStream open_soundtrack_output() {
    const audio::Host host;
    AudioModel model{build_music_engine(), {}};
    auto stream = open_audio_output<AudioModel>(host, std::move(model), fill_audio_buffer);
    if (!stream.ok()) stop_program(stream.error().description);
    return std::move(stream.value());
}

}  // namespace demo
