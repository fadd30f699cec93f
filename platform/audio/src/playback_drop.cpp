#include "playback_drop.hpp"

#include "broken_pipe.hpp"

namespace audio::detail {

void drop_playback(snd_pcm_t* pcm, Unplayed unplayed) {
    const BrokenPipeGuard guard;
    if (unplayed == Unplayed::WrittenOut) {
        snd_pcm_drop(pcm);
        return;
    }
    // Freeing the parameters lets every plugin down the chain go of its
    // buffers unwritten; the file plugin's copy goes whatever the converters
    // above it count as played, which a rewind would depend on. The device
    // is then no longer set up, so neither this nor closing drops it: a
    // sound server's plugin stops when it closes, and a card refuses the
    // free while it runs and stops when its handle closes.
    snd_pcm_hw_free(pcm);
}

}  // namespace audio::detail
