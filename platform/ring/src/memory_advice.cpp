/*
 * Forwards memory advice to the call installed through stand_in_for_advice when one is set,
 * otherwise to madvise. Installing returns the previous call, so it can be put back.
 */
#include "ring/memory_advice.hpp"

#include <sys/mman.h>

#include <atomic>

namespace ring {
namespace {

std::atomic<AdviceCall> stand_in{nullptr};

}  // namespace

int advise(void* start, std::size_t bytes, int advice) {
    if (const AdviceCall call = stand_in.load(std::memory_order_acquire)) {
        return call(start, bytes, advice);
    }
    return madvise(start, bytes, advice);
}

AdviceCall stand_in_for_advice(AdviceCall call) {
    return stand_in.exchange(call, std::memory_order_acq_rel);
}

}  // namespace ring
