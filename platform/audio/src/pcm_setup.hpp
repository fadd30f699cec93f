#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

#include "audio/result.hpp"
#include "broken_pipe.hpp"

// Small pieces shared by the host and the stream: owning handles for ALSA
// objects and the rules for a device's defaults.
namespace audio::detail {

// Closing may write what the device still buffers, into a pipe whose reader
// may be gone.
struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const {
        const BrokenPipeGuard guard;
        snd_pcm_close(pcm);
    }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

// Stops the library from printing its own error lines (once per process).
void silence_library_errors();

Error describe(const std::string& what, int code);

// Opens a PCM for playback without blocking on the device.
Result<PcmHandle> open_playback(const std::string& pcm_name);

// The full configuration space of an open PCM.
Result<HwParams> all_configurations(snd_pcm_t* pcm);

// The device's default channel count within a configuration space: stereo
// when it is offered, otherwise the smallest count offered.
Result<unsigned> default_channels(snd_pcm_t* pcm, snd_pcm_hw_params_t* space);

}  // namespace audio::detail
