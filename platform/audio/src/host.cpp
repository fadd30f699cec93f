/*
 * Probes ALSA devices: the default output device exists only if its PCM opens, and a device's own
 * configuration is found by narrowing its full configuration space to the default channel count
 * and the native rate nearest 44100.
 */
#include "audio/host.hpp"

#include "pcm_setup.hpp"

namespace audio {

using namespace detail;

Host::Host() { silence_library_errors(); }

std::optional<Device> Host::default_output_device() const {
    // The handle is closed again at once; only whether the PCM opened matters.
    if (!open_playback("default").ok()) return std::nullopt;
    return Device("default");
}

Result<StreamConfig> Device::default_output_config() const {
    auto pcm = open_playback(pcm_name_);
    if (!pcm.ok()) return pcm.error();
    auto space = all_configurations(pcm.value().get());
    if (!space.ok()) return space.error();
    snd_pcm_t* p = pcm.value().get();
    snd_pcm_hw_params_t* s = space.value().get();

    auto channels = default_channels(p, s);
    if (!channels.ok()) return channels.error();
    // Fixing the channel count first narrows the rates left to choose from.
    int err = snd_pcm_hw_params_set_channels(p, s, channels.value());
    if (err < 0) return describe("cannot fix the channel count", err);

    // The rate the device runs at itself: the one nearest 44100 that needs
    // no rate conversion.
    err = snd_pcm_hw_params_set_rate_resample(p, s, 0);
    if (err < 0) return describe("cannot turn off rate conversion", err);
    unsigned rate = 44100;
    err = snd_pcm_hw_params_set_rate_near(p, s, &rate, nullptr);
    if (err < 0) return describe("no sample rate available", err);
    return StreamConfig{channels.value(), rate};
}

}  // namespace audio
