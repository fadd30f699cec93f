#include "audio/output_stream.hpp"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "broken_pipe.hpp"
#include "pcm_setup.hpp"
#include "playback_drop.hpp"
#include "realtime_priority.hpp"
#include "realtime_request.hpp"

namespace audio {

using namespace detail;

namespace {
// About 11.6 ms per buffer at 44100 Hz, twenty of them queued in the device:
// 232 ms of sound, enough to ride out the worker (or a sound server) going
// without the processor for a while on a busy desktop. Nobody plays along
// with the programme, so the latency costs nothing.
constexpr snd_pcm_uframes_t wanted_period_frames = 512;
constexpr snd_pcm_uframes_t wanted_periods = 20;
// How long the worker waits for room in the device before it looks at the
// stop flag again.
constexpr int wait_ms = 50;
// The pause after each buffer of a refill after an underrun: the device
// starts again only once its whole buffer is full, and a real-time thread
// that refilled it in one stretch could run past its RLIMIT_RTTIME budget.
// Any sleep ends the stretch; the sound has stopped anyway.
constexpr timespec refill_pause{0, 200000};
}  // namespace

struct OutputStream::Worker {
    PcmHandle pcm;
    Render render;
    unsigned channels = 0;
    unsigned rate = 0;
    std::size_t period_frames = 0;
    // Frames written before the device starts playing (its whole buffer).
    std::size_t start_frames = 0;
    // Threads the device started while it was set up (an ALSA plugin's
    // client of a sound server): they carry the sound too.
    std::vector<ThreadId> device_threads;
    // Frames still to write before the device starts again after an
    // underrun (worker only).
    std::size_t refill_left = 0;
    // Set once, by halt(): the worker stops and the device is dropped.
    std::atomic<bool> stop{false};
    // Set, with `failure` written before it, when the device failed for good.
    std::atomic<bool> failed{false};
    Error failure;
    // Held here rather than on the heap, so that out of memory for the
    // request cannot fail the stream: it is a refusal (realtime_request.hpp).
    std::optional<RealtimeRequest> realtime;
    std::thread thread;

    ~Worker() {
        halt(Unplayed::WrittenOut);
        // The device's threads stay watched until the device has closed.
        pcm.reset();
        realtime.reset();
    }

    // Stops the worker, then drops the device on this thread; closing it
    // later guards itself (PcmCloser).
    void halt(Unplayed unplayed) {
        if (stop.exchange(true)) return;
        if (realtime) realtime->cancel();
        if (thread.joinable()) thread.join();
        if (pcm) drop_playback(pcm.get(), unplayed);
    }

    // Gives up on the device: `code` is the error it could not recover from.
    bool give_up(int code) {
        if (stop) return false;
        failure = describe("cannot write to the device", code);
        failed.store(true, std::memory_order_release);
        return false;
    }

    // Writes one buffer completely, waiting for room and recovering from
    // underruns; false when the device failed or the stream is stopping.
    bool write_all(const float* data, std::size_t frames) {
        snd_pcm_t* p = pcm.get();
        while (frames > 0) {
            if (stop) return false;
            snd_pcm_sframes_t n = snd_pcm_writei(p, data, frames);
            if (n == -EAGAIN) {
                int w = snd_pcm_wait(p, wait_ms);
                if (w < 0 && snd_pcm_recover(p, w, 1) < 0) return give_up(w);
                if (w == -EPIPE) refill_left = start_frames;
                continue;
            }
            if (n < 0) {
                if (snd_pcm_recover(p, static_cast<int>(n), 1) < 0) {
                    return give_up(static_cast<int>(n));
                }
                if (n == -EPIPE) refill_left = start_frames;
                continue;
            }
            data += static_cast<std::size_t>(n) * channels;
            frames -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // The worker's whole life. Whatever it cannot go on without (its buffer,
    // or an allocation of the render function, under a memory limit) fails
    // the stream as the device's errors do, rather than ending the process.
    void run() {
        try {
            play_until_stopped();
        } catch (const std::exception& e) {
            if (stop) return;
            try {
                failure = Error{std::string("the audio thread cannot go on: ") + e.what()};
            } catch (const std::bad_alloc&) {
                // Failed all the same, without the reason.
            }
            failed.store(true, std::memory_order_release);
        }
    }

    void play_until_stopped() {
        pthread_setname_np(pthread_self(), "audio out");
        // A caller's real-time scheduling is not passed on: the first stretch
        // (the first block, the initial fill) runs at normal scheduling, and
        // the worker is raised only through the request, watched.
        leave_realtime_scheduling();
        block_broken_pipe_in_this_thread();
        const std::optional<ThreadId> self = identify_thread(gettid());

        std::vector<float> buffer(period_frames * channels);
        std::size_t written = 0;
        bool asked = false;
        while (!stop) {
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            render(OutputBuffer{buffer, channels});
            if (!write_all(buffer.data(), period_frames)) return;
            // Real-time scheduling for this thread and the device's once the
            // device plays: from here on the worker sleeps in every period.
            // Refused, they play on at normal priority, silently.
            written += period_frames;
            if (!asked && written >= start_frames) {
                if (self) realtime->ask_for(*self);
                asked = true;
            } else if (refill_left > 0) {
                refill_left -= std::min(refill_left, period_frames);
                if (snd_pcm_state(pcm.get()) == SND_PCM_STATE_RUNNING) refill_left = 0;
                clock_nanosleep(CLOCK_MONOTONIC, 0, &refill_pause, nullptr);
            }
        }
    }
};

namespace {

// Opens the PCM and fixes its parameters, which prepares it: every step
// that may start a device thread.
Status set_up(OutputStream::Worker& w, const std::string& pcm_name, const StreamRequest& request) {
    auto opened = open_playback(pcm_name);
    if (!opened.ok()) return opened.error();
    w.pcm = std::move(opened.value());
    snd_pcm_t* p = w.pcm.get();

    auto space = all_configurations(p);
    if (!space.ok()) return space.error();
    snd_pcm_hw_params_t* s = space.value().get();

    int err = snd_pcm_hw_params_set_access(p, s, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err < 0) return describe("interleaved access not supported", err);
    err = snd_pcm_hw_params_set_format(p, s, SND_PCM_FORMAT_FLOAT);
    if (err < 0) return describe("32-bit float samples not supported", err);

    unsigned channels = 0;
    if (request.channels) {
        channels = *request.channels;
    } else {
        auto dflt = default_channels(p, s);
        if (!dflt.ok()) return dflt.error();
        channels = dflt.value();
    }
    err = snd_pcm_hw_params_set_channels(p, s, channels);
    if (err < 0) return describe(std::to_string(channels) + " channels not supported", err);

    err = snd_pcm_hw_params_set_rate_resample(p, s, 1);
    if (err < 0) return describe("cannot allow rate conversion", err);
    err = snd_pcm_hw_params_set_rate(p, s, request.sample_rate, 0);
    if (err < 0) {
        return describe("sample rate " + std::to_string(request.sample_rate) + " not supported",
                        err);
    }

    snd_pcm_uframes_t period = wanted_period_frames;
    err = snd_pcm_hw_params_set_period_size_near(p, s, &period, nullptr);
    if (err < 0) return describe("cannot set the period size", err);
    snd_pcm_uframes_t buffer = period * wanted_periods;
    err = snd_pcm_hw_params_set_buffer_size_near(p, s, &buffer);
    if (err < 0) return describe("cannot set the buffer size", err);
    err = snd_pcm_hw_params(p, s);
    if (err < 0) return describe("cannot apply the hardware parameters", err);
    snd_pcm_hw_params_get_period_size(s, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(s, &buffer);
    if (period == 0) return Error{"the device chose an empty period"};

    // Start once the device buffer is full, so that the first buffers do not
    // underrun; wake the worker when a whole period fits again.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    err = snd_pcm_sw_params_current(p, sw);
    if (err < 0) return describe("cannot read the software parameters", err);
    snd_pcm_sw_params_set_start_threshold(p, sw, buffer);
    snd_pcm_sw_params_set_avail_min(p, sw, period);
    err = snd_pcm_sw_params(p, sw);
    if (err < 0) return describe("cannot apply the software parameters", err);

    w.channels = channels;
    w.rate = request.sample_rate;
    w.period_frames = period;
    w.start_frames = buffer;
    return Done{};
}

}  // namespace

Result<OutputStream> OutputStream::open(const std::string& pcm_name, const StreamRequest& request,
                                        Render render) {
    auto worker = std::make_unique<Worker>();
    std::optional<Status> set;
    const auto set_up_once = [&] {
        if (set) return;
        try {
            set.emplace(set_up(*worker, pcm_name, request));
        } catch (const std::exception& e) {  // std::bad_alloc under a memory limit
            set.emplace(Error{std::string("cannot set the device up: ") + e.what()});
        }
    };
    try {
        worker->device_threads = threads_started_by(set_up_once);
    } catch (const std::exception&) {
        // No thread to set the device up on (a limit on threads or memory):
        // set up here, without knowing which threads the device started,
        // which then keep normal scheduling.
        set_up_once();
    }
    if (!set->ok()) return set->error();
    worker->render = std::move(render);
    return OutputStream(std::move(worker));
}

OutputStream::OutputStream(std::unique_ptr<Worker> worker) : worker_(std::move(worker)) {}
OutputStream::OutputStream(OutputStream&&) noexcept = default;
OutputStream& OutputStream::operator=(OutputStream&&) noexcept = default;
OutputStream::~OutputStream() = default;

Status OutputStream::play() {
    if (worker_->thread.joinable() || worker_->stop) return Done{};
    // Handed over, not copied: a copy could run out of memory.
    worker_->realtime.emplace(std::move(worker_->device_threads));
    try {
        worker_->thread = std::thread([w = worker_.get()] { w->run(); });
    } catch (const std::exception& e) {  // std::system_error, std::bad_alloc
        worker_->realtime.reset();
        return Error{std::string("cannot start the audio thread: ") + e.what()};
    }
    return Done{};
}

void OutputStream::stop() { worker_->halt(Unplayed::Discarded); }

unsigned OutputStream::channels() const { return worker_->channels; }
unsigned OutputStream::sample_rate() const { return worker_->rate; }
std::size_t OutputStream::buffer_frames() const { return worker_->period_frames; }
bool OutputStream::failed() const { return worker_->failed.load(std::memory_order_acquire); }

std::optional<Error> OutputStream::failure() const {
    if (!failed()) return std::nullopt;
    return worker_->failure;
}

std::optional<std::size_t> OutputStream::realtime_threads() const {
    const RealtimeRequest* request = worker_->realtime ? &*worker_->realtime : nullptr;
    if (request == nullptr || !request->answered()) return std::nullopt;
    return request->granted();
}

}  // namespace audio
