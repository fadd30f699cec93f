// What a ring's first write to storage not yet resident costs the audio
// thread: one 4 KB page fault in the rings' reservation, which is kept out of
// transparent huge pages, against the 2 MB page a huge-page mapping faults in
// at once (what a system set to "always" gives memory not advised otherwise;
// here a mapping advised MADV_HUGEPAGE stands for it). Each write is timed on
// its own; the mean and the worst are of the writes that faulted a page in.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "ring/resident_memory.hpp"
#include "ring/ring_pool.hpp"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kBytes = 32 * kMiB;

struct Writes {
    double total_us = 0;
    double worst_us = 0;
    long faulting = 0;
};

// Writes the first sample of each 4 KB page of `storage`; a write that
// begins a fault-in unit (`unit` bytes) counts as faulting.
Writes first_writes(float* storage, std::size_t unit) {
    Writes writes;
    const std::size_t page = ring::page_bytes();
    for (std::size_t at = 0; at < kBytes; at += page) {
        const auto start = std::chrono::steady_clock::now();
        static_cast<volatile float*>(storage)[at / sizeof(float)] = 1.0f;
        const auto end = std::chrono::steady_clock::now();
        if (at % unit != 0) continue;
        const double us = std::chrono::duration<double, std::micro>(end - start).count();
        writes.total_us += us;
        writes.worst_us = std::max(writes.worst_us, us);
        ++writes.faulting;
    }
    return writes;
}

void report(benchmark::State& state, const Writes& all) {
    state.counters["us_per_fault"] = all.total_us / static_cast<double>(all.faulting);
    state.counters["worst_us"] = all.worst_us;
    state.counters["faults"] = static_cast<double>(all.faulting);
}

// Storage taken past the ready end of a fresh pool, written before the
// helper has made any of it resident.
void BM_RingFirstWrite_Pool(benchmark::State& state) {
    Writes all;
    for (auto _ : state) {
        auto rings = ring::RingPool::create({64 * kMiB, 0, 0});
        if (!rings || !rings->huge_pages_off()) {
            state.SkipWithError("no ring pool out of huge pages");
            return;
        }
        float* storage = rings->take(kBytes);
        const Writes writes = first_writes(storage, ring::page_bytes());
        all.total_us += writes.total_us;
        all.worst_us = std::max(all.worst_us, writes.worst_us);
        all.faulting += writes.faulting;
        rings->give_back(storage, kBytes, 0);
    }
    report(state, all);
}
BENCHMARK(BM_RingFirstWrite_Pool)->Iterations(8)->Unit(benchmark::kMillisecond);

// The same writes to a mapping advised MADV_HUGEPAGE, 2 MB aligned.
void BM_RingFirstWrite_HugePages(benchmark::State& state) {
    constexpr std::size_t kHuge = 2 * kMiB;
    Writes all;
    for (auto _ : state) {
        void* mapped = mmap(nullptr, kBytes + kHuge, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) {
            state.SkipWithError("mmap refused");
            return;
        }
        const auto at = reinterpret_cast<std::uintptr_t>(mapped);
        auto* storage = reinterpret_cast<float*>((at + kHuge - 1) & ~(kHuge - 1));
        if (madvise(storage, kBytes, MADV_HUGEPAGE) != 0) {
            munmap(mapped, kBytes + kHuge);
            state.SkipWithError("no transparent huge pages here");
            return;
        }
        const Writes writes = first_writes(storage, kHuge);
        all.total_us += writes.total_us;
        all.worst_us = std::max(all.worst_us, writes.worst_us);
        all.faulting += writes.faulting;
        munmap(mapped, kBytes + kHuge);
    }
    report(state, all);
}
BENCHMARK(BM_RingFirstWrite_HugePages)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
