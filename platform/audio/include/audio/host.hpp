#pragma once

#include <optional>
#include <string>

#include "audio/result.hpp"

namespace audio {

// A device's own settings, used when a stream asks for nothing else.
struct StreamConfig {
    unsigned channels = 0;
    unsigned sample_rate = 0;
};

// An output device of the sound system, known by its PCM name.
class Device {
public:
    explicit Device(std::string pcm_name) : pcm_name_(std::move(pcm_name)) {}

    const std::string& pcm_name() const { return pcm_name_; }

    // The channel count and rate the device offers without conversion.
    Result<StreamConfig> default_output_config() const;

private:
    std::string pcm_name_;
};

// The sound system (ALSA). Creating one silences the library's own error
// printing: every failure reaches the caller as an Error instead.
class Host {
public:
    Host();

    // The "default" PCM when it can be opened for playback; none otherwise.
    std::optional<Device> default_output_device() const;
};

}  // namespace audio
