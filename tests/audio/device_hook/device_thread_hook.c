// An ALSA PCM hook that starts a thread when its device opens and ends it
// when the device closes: a stand-in for a plugin whose device runs a thread
// of its own, as a sound server's client does. The open also takes a while,
// as one that reaches a server does, so that devices opened at once overlap.
// With ZEN_DEVICE_THREAD_SPINS_AT_CLOSE set, the thread spins once the
// device begins to close, for as long as it runs real-time, as a client
// thread that drains its server's queue might.
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>

struct device_thread {
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t closing;
    int closed;
    int spins_at_close;
};

static int runs_realtime(void) {
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

static void* device_thread_run(void* arg) {
    struct device_thread* d = arg;
    pthread_mutex_lock(&d->lock);
    while (!d->closed) pthread_cond_wait(&d->closing, &d->lock);
    pthread_mutex_unlock(&d->lock);
    if (d->spins_at_close) {
        while (runs_realtime()) {
        }
    }
    return NULL;
}

static void device_thread_end(struct device_thread* d) {
    pthread_mutex_lock(&d->lock);
    d->closed = 1;
    pthread_cond_signal(&d->closing);
    pthread_mutex_unlock(&d->lock);
    pthread_join(d->thread, NULL);
    pthread_cond_destroy(&d->closing);
    pthread_mutex_destroy(&d->lock);
    free(d);
}

static int device_thread_on_close(snd_pcm_hook_t* hook) {
    device_thread_end(snd_pcm_hook_get_private(hook));
    return 0;
}

int zen_device_thread_install(snd_pcm_t* pcm, snd_config_t* conf) {
    (void)conf;
    struct device_thread* d = calloc(1, sizeof *d);
    if (d == NULL) return -ENOMEM;
    pthread_mutex_init(&d->lock, NULL);
    pthread_cond_init(&d->closing, NULL);
    d->spins_at_close = getenv("ZEN_DEVICE_THREAD_SPINS_AT_CLOSE") != NULL;
    if (pthread_create(&d->thread, NULL, device_thread_run, d) != 0) {
        pthread_cond_destroy(&d->closing);
        pthread_mutex_destroy(&d->lock);
        free(d);
        return -EAGAIN;
    }
    // Named here, not by the thread itself, so that it is known by its name
    // as soon as the device is open, however late it first runs.
    pthread_setname_np(d->thread, "zen dev thread");
    snd_pcm_hook_t* hook = NULL;
    const int err =
        snd_pcm_hook_add(&hook, pcm, SND_PCM_HOOK_TYPE_CLOSE, device_thread_on_close, d);
    if (err < 0) {
        device_thread_end(d);
        return err;
    }
    const struct timespec opening = {0, 20000000};
    nanosleep(&opening, NULL);
    return 0;
}
SND_DLSYM_BUILD_VERSION(zen_device_thread_install, SND_PCM_DLSYM_VERSION);
