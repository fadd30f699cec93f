#include "realtime_request.hpp"

#include <pthread.h>

#include <utility>

#include "realtime_limit.hpp"
#include "realtime_priority.hpp"

namespace audio::detail {

RealtimeRequest::RealtimeRequest(std::vector<pid_t> device_threads)
    : device_threads_(std::move(device_threads)), thread_([this] { run(); }) {}

RealtimeRequest::~RealtimeRequest() {
    cancel();
    thread_.join();
    for (pid_t thread : raised_) forget_realtime_thread(thread);
}

void RealtimeRequest::cancel() {
    closing_.store(true, std::memory_order_release);
    phase_.store(closing, std::memory_order_release);
    phase_.notify_one();
}

void RealtimeRequest::ask_for(pid_t worker) {
    worker_.store(worker, std::memory_order_release);
    int expected = waiting;
    if (phase_.compare_exchange_strong(expected, asked, std::memory_order_acq_rel)) {
        phase_.notify_one();
    }
}

void RealtimeRequest::run() {
    pthread_setname_np(pthread_self(), "audio rt ask");
    phase_.wait(waiting, std::memory_order_acquire);
    if (phase_.load(std::memory_order_acquire) != asked) return;
    raised_.push_back(worker_.load(std::memory_order_acquire));
    raised_.insert(raised_.end(), device_threads_.begin(), device_threads_.end());
    const ExchangeBound bound{std::chrono::steady_clock::now() + exchange_limit, &closing_};
    granted_.store(make_realtime(raised_, bound), std::memory_order_release);
    answered_.store(true, std::memory_order_release);
}

}  // namespace audio::detail
