/*
 * Wraps the ALSA steps that the host and the stream share: opening a PCM for non-blocking
 * playback, reading its full configuration space, choosing a default channel count, and turning
 * error codes into Error text. The library's error printing is silenced before any open.
 */
#include "pcm_setup.hpp"

#include <mutex>

namespace audio::detail {

namespace {
void ignore_library_error(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void silence_library_errors() {
    static std::once_flag once;
    // call_once makes repeated calls from any thread install the handler only once.
    std::call_once(once, [] { snd_lib_error_set_handler(ignore_library_error); });
}

Error describe(const std::string& what, int code) {
    return Error{what + ": " + snd_strerror(code)};
}

Result<PcmHandle> open_playback(const std::string& pcm_name) {
    silence_library_errors();
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, pcm_name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) return describe("cannot open PCM \"" + pcm_name + "\"", err);
    return PcmHandle(pcm);
}

Result<HwParams> all_configurations(snd_pcm_t* pcm) {
    snd_pcm_hw_params_t* raw = nullptr;
    int err = snd_pcm_hw_params_malloc(&raw);
    if (err < 0) return describe("cannot allocate hardware parameters", err);
    // Owned from here, so the early return below still frees the parameters.
    HwParams params(raw);
    err = snd_pcm_hw_params_any(pcm, params.get());
    if (err < 0) return describe("no configuration available", err);
    return params;
}

Result<unsigned> default_channels(snd_pcm_t* pcm, snd_pcm_hw_params_t* space) {
    // A test result of 0 means two channels are still possible; otherwise the fewest channels
    // offered are used, so a mono-only device gives 1.
    if (snd_pcm_hw_params_test_channels(pcm, space, 2) == 0) return 2u;
    unsigned channels = 0;
    int err = snd_pcm_hw_params_get_channels_min(space, &channels);
    if (err < 0) return describe("no channel count available", err);
    if (channels == 0) return Error{"the device offers no channels"};
    return channels;
}

}  // namespace audio::detail
