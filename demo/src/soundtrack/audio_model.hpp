#pragma once

#include "audio/output_stream.hpp"
#include "engine/music_engine.hpp"
#include "soundtrack/audio_callback.hpp"

namespace demo {

// The audio stream's model: the music engine and its queue of samples.
using AudioModel = AudioModelOf<engine::MusicEngine>;
using SoundtrackStream = audio::ModelStream<AudioModel>;

// The render function of the soundtrack's stream.
void fill_audio_buffer(AudioModel& model, audio::OutputBuffer buffer);

// Opens the audio output during start-up: the host, the music engine, then
// the default device, its configuration and the playing stream. Any failure
// stops the program with its message.
SoundtrackStream open_soundtrack_output();

}  // namespace demo
