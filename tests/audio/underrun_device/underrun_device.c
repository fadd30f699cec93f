// A stand-in ALSA playback device that takes whatever is written at once,
// as the null device does (so a writer never waits for room), and reports
// one underrun once ZEN_UNDERRUN_AFTER_FRAMES frames have been written; it
// plays on after the writer recovers.
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <stdlib.h>

// Per-device state shared by every callback through io->private_data. The open function allocates
// it zeroed with calloc, so position, written and underrun_reported all start at 0, and
// device_close frees it.
struct underrun_device {
    snd_pcm_ioplug_t io;
    snd_pcm_uframes_t position;  // where the device has played to, in its buffer
    // Total frames accepted by device_transfer since open. Prepare does not reset it, so the
    // threshold counts frames across recoveries.
    unsigned long long written;
    unsigned long long underrun_after;  // 0: never
    // Set when the -EPIPE is returned and never cleared, so each opened device reports at most one
    // underrun.
    int underrun_reported;
};

static int device_start(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}

static int device_stop(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}

// Runs when the writer prepares the stream, including its recovery after the underrun. It moves
// the play position back to the buffer start. It leaves written and underrun_reported as they are,
// so playback goes on without a second underrun.
static int device_prepare(snd_pcm_ioplug_t* io) {
    struct underrun_device* d = io->private_data;
    d->position = 0;
    return 0;
}

// The first pointer call made once written has reached underrun_after returns -EPIPE, which ALSA
// reads as an underrun. Every other call returns the play position. With 40 × 512 = 20480, the
// first call after 20480 frames have gone in reports it, and later calls report positions again.
static snd_pcm_sframes_t device_pointer(snd_pcm_ioplug_t* io) {
    struct underrun_device* d = io->private_data;
    if (d->underrun_after > 0 && !d->underrun_reported && d->written >= d->underrun_after) {
        d->underrun_reported = 1;
        return -EPIPE;
    }
    return (snd_pcm_sframes_t)d->position;
}

static snd_pcm_sframes_t device_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                         snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    (void)areas;
    (void)offset;
    struct underrun_device* d = io->private_data;
    // Played at once.
    d->position = (d->position + size) % io->buffer_size;
    d->written += size;
    return (snd_pcm_sframes_t)size;
}

// The ioplug lives inside the allocated struct, so this one free releases both.
static int device_close(snd_pcm_ioplug_t* io) {
    free(io->private_data);
    return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = device_start,
    .stop = device_stop,
    .pointer = device_pointer,
    .transfer = device_transfer,
    .close = device_close,
    .prepare = device_prepare,
};

// Only the comment, type and hint keys are allowed in the config; any other key fails with
// -EINVAL, as does a capture stream. The threshold is read from the environment at open time, so
// it must be set before opening. A missing variable gives 0, which means never, and so does text
// that strtoull cannot read.
SND_PCM_PLUGIN_DEFINE_FUNC(zen_underrun) {
    (void)root;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        const char* id = NULL;
        if (snd_config_get_id(snd_config_iterator_entry(i), &id) < 0) continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0) {
            continue;
        }
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
    struct underrun_device* d = calloc(1, sizeof *d);
    if (d == NULL) return -ENOMEM;
    const char* after = getenv("ZEN_UNDERRUN_AFTER_FRAMES");
    d->underrun_after = after != NULL ? strtoull(after, NULL, 10) : 0;
    d->io.version = SND_PCM_IOPLUG_VERSION;
    d->io.name = "zen underrun device";
    d->io.callback = &callbacks;
    d->io.private_data = d;
    int err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
    // The ioplug was not created, so a plain free is enough here.
    if (err < 0) {
        free(d);
        return err;
    }
    static const unsigned int accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S16_LE};
    // Interleaved read/write access, float or 16-bit little-endian samples, 1–8 channels, 8–192
    // kHz, and 2–64 periods of 64 bytes to 1 MiB. Once create has succeeded, failures here clean
    // up through snd_pcm_ioplug_delete rather than free.
    if ((err = snd_pcm_ioplug_set_param_list(&d->io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&d->io, SND_PCM_IOPLUG_HW_FORMAT, 2, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64,
                                               1 << 20)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
        snd_pcm_ioplug_delete(&d->io);
        return err;
    }
    *pcmp = d->io.pcm;
    return 0;
}
SND_PCM_PLUGIN_SYMBOL(zen_underrun);
