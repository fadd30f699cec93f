#pragma once

#include <cstdio>
#include <utility>

#include "audio/host.hpp"
#include "audio/output_stream.hpp"

namespace demo {

// The rate the music engine renders at and the stream is asked for.
inline constexpr unsigned soundtrack_sample_rate = 44100;

// Opens the demo's audio output on the host's default device and starts it:
// the device must exist and report a default configuration (a rate other
// than 44100 is announced on standard output and requested all the same);
// the stream takes the model and the render function, uses the device's
// channel count and plays 32-bit floats at 44100 Hz. A failure comes back
// as the one-line message that stops the program.
template <class Model>
audio::Result<audio::ModelStream<Model>> open_audio_output(
    const audio::Host& host, Model model, typename audio::ModelStream<Model>::RenderFn render) {
    auto device = host.default_output_device();
    if (!device) return audio::Error{"No audio output devices?"};

    auto config = device->default_output_config();
    if (!config.ok()) {
        return audio::Error{"No audio output stream config?: " + config.error().description};
    }
    if (config.value().sample_rate != soundtrack_sample_rate) {
        std::printf("found default system sample rate %u, adjusting\n", config.value().sample_rate);
        std::fflush(stdout);
    }

    auto stream = audio::ModelStream<Model>::open(
        "default", audio::StreamRequest{soundtrack_sample_rate, std::nullopt}, std::move(model),
        render);
    if (!stream.ok()) {
        return audio::Error{"cannot make audio output stream: " + stream.error().description};
    }
    auto played = stream.value().play();
    if (!played.ok()) {
        return audio::Error{"cannot play audio stream: " + played.error().description};
    }
    return std::move(stream.value());
}

}  // namespace demo
