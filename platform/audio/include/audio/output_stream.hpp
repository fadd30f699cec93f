#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "audio/result.hpp"

namespace audio {

// One buffer handed to a render function: interleaved 32-bit float frames,
// zero-filled before each call.
struct OutputBuffer {
    std::span<float> samples;
    unsigned channels = 0;

    std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// What a stream asks of the device. Without a channel count the device's
// default applies.
struct StreamRequest {
    unsigned sample_rate = 44100;
    std::optional<unsigned> channels;
};

// A playback stream of 32-bit floats on an ALSA PCM, fed by a worker thread.
// The worker calls the render function for each buffer, zero-filled, then
// writes it, recovering from underruns. The device holds about 232 ms of
// sound. Once the device has started, the worker and the threads the device
// started for this stream (a sound server's client inside an ALSA plugin)
// are raised to real-time scheduling where the system grants it (SCHED_FIFO
// where the process may, else through rtkit), asked for by a thread of the
// stream's own so that the sound never waits for the answer; refused, they
// play on at normal priority. Until then the worker runs at normal
// scheduling, also when play() is called from a real-time thread. Threads
// they create start at normal priority.
// A watchdog thread of the stream's, real-time above them, drops a thread
// that runs too long without sleeping back to normal scheduling before
// RLIMIT_RTTIME could warn or kill it, so no real-time limit ends the
// process, whatever the host does (fork() included); the stream handles no
// signal and changes no limit, but RLIMIT_RTTIME when asking rtkit: its hard
// limit is lowered to rtkit's, and the soft one with it wherever it is
// above (the default, unlimited, included). A device that goes
// away (removed, or a pipe whose reader ended) fails the stream (failed())
// and never raises a signal that ends the process. Nothing is printed.
// Dropping the stream stops the worker and closes the device; what the device
// still holds is dropped, but ALSA's file plugin writes its copy of it out, so
// that a recording keeps its end.
class OutputStream {
public:
    using Render = std::function<void(OutputBuffer)>;

    // Opens the PCM and fixes its parameters; nothing plays until play().
    static Result<OutputStream> open(const std::string& pcm_name, const StreamRequest& request,
                                     Render render);

    OutputStream(OutputStream&&) noexcept;
    OutputStream& operator=(OutputStream&&) noexcept;
    ~OutputStream();

    // Starts the worker thread. Calling it again, or after stop(), does nothing.
    Status play();
    // Stops the sound now, for a stream stopped before its end (a quit the
    // user asked for): the worker ends and what the device still holds is
    // thrown away, the file plugin's copy too. Written out into a pipe, that
    // copy would race the pipe's reader, which Ctrl+C ends at the same time,
    // and ALSA aborts the process when the reader loses. Calling it again
    // does nothing; the device closes when the stream is dropped.
    void stop();

    unsigned channels() const;
    unsigned sample_rate() const;
    // Frames of each buffer handed to the render function.
    std::size_t buffer_frames() const;
    // True once the worker has given up on a device error it could not
    // recover from (a device removed, a pipe whose reader ended); the stream
    // then plays nothing more. Never set by dropping the stream.
    bool failed() const;
    // What the device said when the worker gave up; empty while it plays.
    std::optional<Error> failure() const;
    // How many of the stream's threads were granted real-time scheduling;
    // none until the request has been answered.
    std::optional<std::size_t> realtime_threads() const;

    struct Worker;

private:
    explicit OutputStream(std::unique_ptr<Worker> worker);
    std::unique_ptr<Worker> worker_;
};

// An output stream that owns its model: the worker locks the model for each
// call of render(model, buffer). The model lives until the stream has stopped.
template <class Model>
class ModelStream {
public:
    using RenderFn = void (*)(Model&, OutputBuffer);

    static Result<ModelStream> open(const std::string& pcm_name, const StreamRequest& request,
                                    Model model, RenderFn render) {
        auto guarded = std::make_unique<Guarded>(std::move(model));
        Guarded* g = guarded.get();
        auto stream = OutputStream::open(pcm_name, request, [g, render](OutputBuffer buffer) {
            std::scoped_lock lock(g->mutex);
            render(g->model, buffer);
        });
        if (!stream.ok()) return stream.error();
        return ModelStream(std::move(guarded), std::move(stream.value()));
    }

    Status play() { return stream_.play(); }
    void stop() { stream_.stop(); }
    const OutputStream& stream() const { return stream_; }

    // Runs f(model) under the same lock the worker holds while rendering.
    template <class F>
    decltype(auto) with_model(F&& f) {
        std::scoped_lock lock(guarded_->mutex);
        return std::forward<F>(f)(guarded_->model);
    }

private:
    struct Guarded {
        explicit Guarded(Model m) : model(std::move(m)) {}
        std::mutex mutex;
        Model model;
    };

    ModelStream(std::unique_ptr<Guarded> guarded, OutputStream stream)
        : guarded_(std::move(guarded)), stream_(std::move(stream)) {}

    // Declared before the stream so that the stream (and its worker) goes first.
    std::unique_ptr<Guarded> guarded_;
    OutputStream stream_;
};

}  // namespace audio
