#pragma once
// Stopping a playback device. ALSA's drop throws away what a device still
// holds, but its file plugin first writes out its own copy of that sound, so
// that a recording keeps its end. Into a pipe ("|command") that write can
// block, and when the reader ends while part of it is written the plugin
// fails an assertion and aborts the process: Ctrl+C signals the reader and
// this process together, and their exits race.
#include <alsa/asoundlib.h>

namespace audio::detail {

enum class Unplayed {
    // The device's own drop: the file plugin writes its copy out.
    WrittenOut,
    // Let go of by every plugin unwritten, so that nothing is left to write.
    Discarded,
};

// Drops the device on the calling thread (a host's), whose SIGPIPE stays
// untouched (BrokenPipeGuard). Errors are ignored: the device is closing.
void drop_playback(snd_pcm_t* pcm, Unplayed unplayed);

}  // namespace audio::detail
