#include "ring/ring_pool.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "host_conditions.hpp"
#include "ring/resident_memory.hpp"
#include "ring/ring_buffer.hpp"
#include "settle.hpp"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

using host_test::resident_pages;

bool all_zero(const float* storage, std::size_t bytes) {
    return std::all_of(storage, storage + bytes / sizeof(float), [](float s) { return s == 0.0f; });
}

ring::RingPool::Handle pool(std::size_t prepared, std::size_t ahead,
                            ring::RingPool::Clock::duration linger = std::chrono::seconds(2)) {
    auto made = ring::RingPool::create({64 * kMiB, prepared, ahead, linger});
    EXPECT_NE(made, nullptr);
    return made;
}

using host_test::settle;

TEST(RingPool, HandsOutResidentZeroedStorageInAddressOrder) {
    auto rings = pool(8 * kMiB, 0);
    float* a = rings->take(kMiB);
    float* b = rings->take(3 * kMiB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % ring::page_bytes(), 0u);
    EXPECT_EQ(reinterpret_cast<char*>(b), reinterpret_cast<char*>(a) + kMiB);
    // Resident before anything was written: the thread that took them faults nothing in.
    EXPECT_EQ(resident_pages(b, 3 * kMiB), 3 * kMiB / ring::page_bytes());
    EXPECT_TRUE(all_zero(a, kMiB));
    EXPECT_TRUE(all_zero(b, 3 * kMiB));
    EXPECT_EQ(rings->high_water_bytes(), 4 * kMiB);
    rings->give_back(a, kMiB, kMiB);
    rings->give_back(b, 3 * kMiB, 3 * kMiB);
}

TEST(RingPool, HandsStorageOutAgainOnlyOnceItIsCleared) {
    auto rings = pool(8 * kMiB, 0);
    float* a = rings->take(kMiB);
    std::fill(a, a + kMiB / sizeof(float), 0.5f);
    rings->give_back(a, kMiB, kMiB);
    float* const b = rings->take(kMiB);
    EXPECT_NE(b, a);  // still waiting to be cleared
    EXPECT_TRUE(rings->tend());
    EXPECT_EQ(rings->take(kMiB), a);
    EXPECT_TRUE(all_zero(a, kMiB));
    // It went back to the system (a megabyte written): the helper makes it
    // resident again, and then there is nothing left to do.
    EXPECT_GT(settle(*rings), 0);
    EXPECT_FALSE(rings->tend());
    rings->give_back(a, kMiB, kMiB);
    rings->give_back(b, kMiB, kMiB);
}

TEST(RingPool, JoinsNeighbouringFreeStorage) {
    auto rings = pool(8 * kMiB, 0);
    float* a = rings->take(kMiB);
    float* b = rings->take(kMiB);
    float* c = rings->take(kMiB);
    rings->give_back(b, kMiB, kMiB);
    rings->give_back(a, kMiB, kMiB);
    settle(*rings);
    EXPECT_EQ(rings->take(2 * kMiB), a);
    rings->give_back(c, kMiB, kMiB);
    settle(*rings);
    // c and the untouched rest join up again behind it.
    EXPECT_EQ(rings->take(6 * kMiB), c);
    rings->give_back(a, 2 * kMiB, 2 * kMiB);
    rings->give_back(c, 6 * kMiB, 6 * kMiB);
}

// Ready storage first; with no ready range long enough, the address space
// past the ready end, zero and not yet resident, and only with no free range
// long enough at all, nothing.
TEST(RingPool, HandsOutReadyStorageFirstThenAddressSpaceNotYetReady) {
    auto all = pool(64 * kMiB, 0);
    EXPECT_EQ(all->take(65 * kMiB), nullptr);
    float* const whole = all->take(64 * kMiB);
    EXPECT_NE(whole, nullptr);
    EXPECT_EQ(all->take(ring::page_bytes()), nullptr);
    EXPECT_EQ(all->refused(), 2u);
    EXPECT_EQ(all->late(), 0u);
    all->give_back(whole, 64 * kMiB, 0);

    auto some = pool(4 * kMiB, 8 * kMiB);
    float* const a = some->take(8 * kMiB);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(some->refused(), 0u);
    EXPECT_EQ(some->late(), 1u);
    // Half of it was ready; the rest faults in as it is first written.
    EXPECT_EQ(resident_pages(a, 8 * kMiB), 4 * kMiB / ring::page_bytes());
    EXPECT_EQ(settle(*some), 48);  // in steps of 256 KB
    // The storage handed out and the margin past it.
    EXPECT_EQ(some->ready_bytes(), 16 * kMiB);
    EXPECT_EQ(resident_pages(a, 16 * kMiB), 16 * kMiB / ring::page_bytes());
    EXPECT_TRUE(all_zero(a, 8 * kMiB));
    float* const b = some->take(8 * kMiB);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(some->late(), 1u);
    some->give_back(a, 8 * kMiB, 0);
    some->give_back(b, 8 * kMiB, 0);
}

TEST(RingPool, RingsOf16KBOrMoreMadeWhereItIsInstalledUseIt) {
    auto rings = pool(32 * kMiB, 0);
    const std::size_t long_ring = 2249100;  // a 51-second delay
    const std::size_t short_ring = 22050;   // half a second: 22 pages
    std::optional<ring::RingBuffer> taken;
    std::optional<ring::RingBuffer> short_taken;
    {
        ring::UseStorageSource use(rings.get());
        taken = ring::RingBuffer::create(long_ring);
        short_taken = ring::RingBuffer::create(short_ring);
        auto small = ring::RingBuffer::create(ring::RingBuffer::kSourceBytes / sizeof(float) - 1);
        ASSERT_TRUE(taken && short_taken && small);
        // The small one is a heap block of its own.
        EXPECT_EQ(rings->high_water_bytes(), (2197 + 22) * ring::page_bytes());
        EXPECT_EQ((*taken)[long_ring - 1], 0.0f);
        EXPECT_EQ((*short_taken)[short_ring - 1], 0.0f);
    }
    EXPECT_EQ(ring::current_storage_source(), nullptr);
    const float* storage = taken->data();
    const float* short_storage = short_taken->data();
    // A ring dropped on another thread gives its storage back all the same.
    std::thread([&] {
        taken.reset();
        short_taken.reset();
    }).join();
    settle(*rings);
    float* const again = rings->take(long_ring * sizeof(float));
    float* const short_again = rings->take(short_ring * sizeof(float));
    EXPECT_EQ(again, storage);
    EXPECT_EQ(short_again, short_storage);
    // Without the pool installed, a long ring maps its own storage.
    const std::size_t high_water = rings->high_water_bytes();
    auto own = ring::RingBuffer::create(long_ring);
    ASSERT_TRUE(own);
    EXPECT_EQ(rings->high_water_bytes(), high_water);
    float* const third = rings->take(long_ring * sizeof(float));
    EXPECT_NE(own->data(), third);
    for (float* taken : {again, third}) rings->give_back(taken, long_ring * sizeof(float), 0);
    rings->give_back(short_again, short_ring * sizeof(float), 0);
}

// A ring dropped before its position came round has written only the samples
// up to it: only those pages are cleared, and the storage comes out all zero.
// A megabyte or more written goes back to the system instead of being
// cleared: it is resident no more but for the page that held its header.
TEST(RingPool, ClearsOnlyWhatARingWroteAndGivesLongWritesBack) {
    auto rings = pool(32 * kMiB, 0);
    struct Case {
        std::size_t length;
        std::size_t steps;
        bool raw_access;  // written through data(), anywhere
        int clear_steps;
        bool given_back;
    };
    for (const Case c : {Case{2249100, 1280, false, 1, false}, Case{2249100, 1280, true, 1, true},
                         Case{22050, 30000, false, 1, false}, Case{22050, 0, false, 1, false},
                         Case{300000, 300000, false, 1, true}}) {
        const std::size_t discarded = rings->discarded_bytes();
        const float* storage = nullptr;
        {
            ring::UseStorageSource use(rings.get());
            auto ring = ring::RingBuffer::create(c.length);
            ASSERT_TRUE(ring);
            storage = std::as_const(*ring).data();
            for (std::size_t i = 0; i < c.steps; ++i) ring->step(1.0f);
            if (c.raw_access) ring->data()[c.length - 1] = 1.0f;
        }
        EXPECT_EQ(settle(*rings), c.clear_steps) << c.length << " " << c.steps;
        EXPECT_EQ(rings->discarded_bytes() > discarded, c.given_back) << c.length;
        if (c.given_back) {
            EXPECT_EQ(resident_pages(storage, c.length * sizeof(float)), 1u) << c.length;
        }
        float* again = rings->take(c.length * sizeof(float));
        ASSERT_EQ(again, storage);
        EXPECT_TRUE(all_zero(again, c.length * sizeof(float)));
        rings->give_back(again, c.length * sizeof(float), 0);
        settle(*rings);
    }
}

// A source with nothing to give.
class EmptySource final : public ring::StorageSource {
public:
    float* take(std::size_t) override {
        ++asked;
        return nullptr;
    }
    void give_back(float*, std::size_t, std::size_t) override { ++given_back; }
    void unmap_later(void* mapping, std::size_t bytes) override {
        ++unmapped_later;
        munmap(mapping, bytes);
    }
    int asked = 0;
    int given_back = 0;
    int unmapped_later = 0;
};

// A source with no room: the ring maps its own storage rather than clear a
// heap block, and a large one dropped while the source is installed is
// handed to it to be unmapped off the thread.
TEST(RingPool, ARingMapsItsOwnWhenTheSourceHasNone) {
    EmptySource source;
    {
        ring::UseStorageSource use(&source);
        for (std::size_t length :
             {std::size_t{2249100}, ring::RingBuffer::kSourceBytes / sizeof(float)}) {
            auto ring = ring::RingBuffer::create(length);
            ASSERT_TRUE(ring) << length;
            EXPECT_EQ(resident_pages(ring->data(), length * sizeof(float)), 0u) << length;
            for (std::size_t n = 0; n < length; ++n) ASSERT_EQ(ring->step(1.0f), 0.0f) << n;
            EXPECT_EQ(ring->step(2.0f), 1.0f);
        }
        auto small = ring::RingBuffer::create(100);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->step(1.0f), 0.0f);
    }
    EXPECT_EQ(source.asked, 2);
    EXPECT_EQ(source.given_back, 0);
    EXPECT_EQ(source.unmapped_later, 2);  // the small ring was freed in place
}

// A ring the pool has no ready room for takes storage not yet resident: it
// sounds as written, and the helper faults the rest in behind it. A pool
// that is full is left alone: the ring maps its own, and the pool's helper
// unmaps it when it is dropped inside an update.
TEST(RingPool, ARingWithoutReadyRoomStillCostsNoPassOverItsPages) {
    auto rings = pool(0, 0);
    {
        ring::UseStorageSource use(rings.get());
        auto late = ring::RingBuffer::create(2249100);
        ASSERT_TRUE(late);
        EXPECT_EQ(resident_pages(std::as_const(*late).data(), 2249100 * sizeof(float)), 0u);
        for (int n = 0; n < 2249100; ++n) ASSERT_EQ(late->step(1.0f), 0.0f) << n;
        EXPECT_EQ(late->step(2.0f), 1.0f);
    }
    EXPECT_EQ(rings->refused(), 0u);
    EXPECT_EQ(rings->late(), 1u);
    settle(*rings);
    auto full = ring::RingPool::create({kMiB, 0, 0});
    {
        ring::UseStorageSource use(full.get());
        auto own = ring::RingBuffer::create(2249100);
        ASSERT_TRUE(own);
        EXPECT_EQ(full->refused(), 1u);
        EXPECT_EQ(own->step(1.0f), 0.0f);
    }
    EXPECT_TRUE(full->tend());  // the unmapping
    EXPECT_FALSE(full->tend());
}

// The reservation settles for less address space when the whole cannot be
// had, down to the least it is given.
TEST(RingPool, SettlesForLessAddressSpaceDownToItsLeast) {
    const std::size_t huge = std::size_t{1} << 62;
    EXPECT_EQ(ring::RingPool::create({huge, 0, 0}), nullptr);
    auto settled = ring::RingPool::create({huge, 0, 0, std::chrono::seconds(2), 64 * kMiB});
    ASSERT_NE(settled, nullptr);
    EXPECT_GE(settled->reserved_bytes(), 64 * kMiB);
    EXPECT_LT(settled->reserved_bytes(), huge);
}

// The high water comes down with the rings at the top, and what is ready
// beyond the margin past it goes back to the system once it has lingered.
TEST(RingPool, GivesMemoryBeyondItsMarginBackAfterItLingers) {
    using namespace std::chrono_literals;
    auto rings = pool(16 * kMiB, 2 * kMiB, 1s);
    const auto start = ring::RingPool::Clock::now();
    float* a = rings->take(4 * kMiB);
    float* b = rings->take(4 * kMiB);
    ASSERT_TRUE(a && b);
    // Ready past 8 MB in use: 8 MB, more than the margin, so it starts to linger.
    EXPECT_EQ(settle(*rings, start), 0);
    EXPECT_TRUE(rings->lingering());
    rings->give_back(b, 4 * kMiB, 4 * kMiB);
    settle(*rings, start);
    rings->collect_cleared();
    EXPECT_EQ(rings->high_water_bytes(), 4 * kMiB);
    EXPECT_EQ(settle(*rings, start + 500ms), 0);
    EXPECT_TRUE(rings->lingering());
    EXPECT_EQ(rings->ready_bytes(), 16 * kMiB);
    EXPECT_EQ(settle(*rings, start + 1500ms), 1);
    EXPECT_FALSE(rings->lingering());
    EXPECT_EQ(rings->ready_bytes(), 6 * kMiB);
    EXPECT_EQ(rings->released_bytes(), 10 * kMiB);
    EXPECT_EQ(rings->peak_ready_bytes(), 16 * kMiB);
    const char* base = reinterpret_cast<const char*>(a);
    EXPECT_EQ(resident_pages(base + 6 * kMiB, 10 * kMiB), 0u);
    // a, and of b (given back whole: it wrote 4 MB) the page of its header.
    EXPECT_EQ(resident_pages(base, 6 * kMiB), 4 * kMiB / ring::page_bytes() + 1);
    // Taken again past the ready end, zeroed, and grown behind it.
    float* again = rings->take(4 * kMiB);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(rings->late(), 1u);
    EXPECT_TRUE(all_zero(again, 4 * kMiB));
    settle(*rings, start + 1500ms);
    EXPECT_EQ(rings->ready_bytes(), 10 * kMiB);
    rings->give_back(a, 4 * kMiB, 0);
    rings->give_back(again, 4 * kMiB, 0);
}

// The owner takes and gives back while the helper clears, grows and gives
// memory back as eagerly as it can: no storage is handed out twice, none
// comes unzeroed, and none is given back to the system while in use.
TEST(RingPool, TheOwnerAndTheHelperNeverShareMemory) {
    auto rings = pool(4 * kMiB, 2 * kMiB, std::chrono::seconds(0));
    std::atomic<bool> done{false};
    std::thread helper([&] {
        while (!done.load(std::memory_order_acquire)) {
            if (!rings->tend()) std::this_thread::yield();
        }
    });
    struct Held {
        float* storage;
        std::size_t bytes;
        float mark;
    };
    std::vector<Held> held;
    std::uint32_t seed = 1;
    int taken = 0;
    for (int round = 0; round < 4000; ++round) {
        seed = seed * 1664525u + 1013904223u;
        const std::size_t bytes = ((seed >> 8) % 96 + 1) * ring::page_bytes();
        float* storage = rings->take(bytes);
        // Refused only while the storage given back waits for the helper
        // (what the owner holds is a small part of the pool).
        while (storage == nullptr) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            storage = rings->take(bytes);
        }
        ++taken;
        EXPECT_TRUE(all_zero(storage, bytes));
        const float mark = static_cast<float>(round + 1);
        std::fill(storage, storage + bytes / sizeof(float), mark);
        held.push_back({storage, bytes, mark});
        if (held.size() > 8 || (!held.empty() && (seed >> 20) % 3 == 0)) {
            const Held oldest = held.front();
            held.erase(held.begin());
            EXPECT_TRUE(std::all_of(oldest.storage, oldest.storage + oldest.bytes / sizeof(float),
                                    [&](float s) { return s == oldest.mark; }));
            rings->give_back(oldest.storage, oldest.bytes, oldest.bytes);
        }
    }
    for (const Held& h : held) rings->give_back(h.storage, h.bytes, h.bytes);
    // With everything given back, what is ready lies past the margin,
    // so the helper gives memory back, however little processor it had so far.
    for (int look = 0; look < 2000 && rings->released_bytes() == 0; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    done.store(true, std::memory_order_release);
    helper.join();
    EXPECT_EQ(taken, 4000);
    EXPECT_GT(rings->released_bytes(), 0u);
}

// The pool lives on after its handle while a ring holds its storage: the last
// ring dropped unmaps it, whatever the order.
TEST(RingPool, OutlivesItsHandleWhileRingsHoldItsStorage) {
    auto rings = pool(8 * kMiB, 0);
    std::optional<ring::RingBuffer> ring_held;
    {
        ring::UseStorageSource use(rings.get());
        ring_held = ring::RingBuffer::create(441000);
    }
    ASSERT_TRUE(ring_held);
    rings.reset();
    for (int i = 0; i < 1000; ++i) ring_held->step(1.0f);
    EXPECT_EQ(ring_held->tap(440999), 1.0f);
    ring_held.reset();
}

}  // namespace
