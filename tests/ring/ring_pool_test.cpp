#include "ring/ring_pool.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "ring/resident_memory.hpp"
#include "ring/ring_buffer.hpp"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// How many of the pages of [start, start + bytes) are resident.
std::size_t resident_pages(const void* start, std::size_t bytes) {
    const std::size_t page = ring::page_bytes();
    std::vector<unsigned char> pages((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(start), bytes, pages.data()) != 0) return 0;
    return static_cast<std::size_t>(
        std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; }));
}

bool all_zero(const float* storage, std::size_t bytes) {
    return std::all_of(storage, storage + bytes / sizeof(float), [](float s) { return s == 0.0f; });
}

std::unique_ptr<ring::RingPool> pool(std::size_t prepared, std::size_t ahead) {
    auto made = ring::RingPool::create({64 * kMiB, prepared, ahead});
    EXPECT_NE(made, nullptr);
    return made;
}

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
}

TEST(RingPool, HandsStorageOutAgainOnlyOnceItIsCleared) {
    auto rings = pool(8 * kMiB, 0);
    float* a = rings->take(kMiB);
    std::fill(a, a + kMiB / sizeof(float), 0.5f);
    rings->give_back(a, kMiB);
    float* b = rings->take(kMiB);
    EXPECT_NE(b, a);  // still waiting to be cleared
    EXPECT_TRUE(rings->tend());
    EXPECT_EQ(rings->take(kMiB), a);
    EXPECT_TRUE(all_zero(a, kMiB));
    EXPECT_FALSE(rings->tend());  // nothing left to do
}

TEST(RingPool, JoinsNeighbouringFreeStorage) {
    auto rings = pool(8 * kMiB, 0);
    float* a = rings->take(kMiB);
    float* b = rings->take(kMiB);
    float* c = rings->take(kMiB);
    rings->give_back(b, kMiB);
    rings->give_back(a, kMiB);
    rings->tend();
    EXPECT_EQ(rings->take(2 * kMiB), a);
    rings->give_back(c, kMiB);
    rings->tend();
    // c and the untouched rest join up again behind it.
    EXPECT_EQ(rings->take(6 * kMiB), c);
}

TEST(RingPool, HandsOutOnlyWhatIsReady) {
    auto all = pool(64 * kMiB, 0);
    EXPECT_EQ(all->take(65 * kMiB), nullptr);
    EXPECT_NE(all->take(64 * kMiB), nullptr);
    EXPECT_EQ(all->take(ring::page_bytes()), nullptr);

    auto some = pool(4 * kMiB, 8 * kMiB);
    EXPECT_EQ(some->take(8 * kMiB), nullptr);  // the address space is there, not ready
    float* a = some->take(kMiB);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(some->tend());
    EXPECT_EQ(some->ready_bytes(), 9 * kMiB);
    // Ready past what was handed out: resident before anyone writes it.
    EXPECT_EQ(resident_pages(a + kMiB / sizeof(float), 8 * kMiB), 8 * kMiB / ring::page_bytes());
    EXPECT_NE(some->take(8 * kMiB), nullptr);
}

TEST(RingPool, LongRingsMadeWhereItIsInstalledUseIt) {
    auto rings = pool(32 * kMiB, 0);
    const std::size_t long_ring = 2249100;  // a 51-second delay
    std::optional<ring::RingBuffer> taken;
    {
        ring::UseStorageSource use(rings.get());
        taken = ring::RingBuffer::create(long_ring);
        auto small = ring::RingBuffer::create(4096);
        ASSERT_TRUE(taken && small);
        EXPECT_EQ(rings->high_water_bytes(), 2197 * ring::page_bytes());  // the long one only
        EXPECT_EQ((*taken)[long_ring - 1], 0.0f);
    }
    EXPECT_EQ(ring::current_storage_source(), nullptr);
    const float* storage = taken->data();
    // A ring dropped on another thread gives its storage back all the same.
    std::thread([&] { taken.reset(); }).join();
    rings->tend();
    EXPECT_EQ(rings->take(long_ring * sizeof(float)), storage);
    // Without the pool installed, a long ring maps its own storage.
    const std::size_t high_water = rings->high_water_bytes();
    auto own = ring::RingBuffer::create(long_ring);
    ASSERT_TRUE(own);
    EXPECT_EQ(rings->high_water_bytes(), high_water);
    EXPECT_NE(own->data(), rings->take(long_ring * sizeof(float)));
}

// A source with nothing to give: rings map their own storage and hand it to
// the source to unmap.
class EmptySource final : public ring::StorageSource {
public:
    float* take(std::size_t) override { return nullptr; }
    void give_back(float*, std::size_t) override { ++given_back; }
    void unmap_later(float* storage, std::size_t bytes) override {
        munmap(storage, bytes);
        ++unmapped;
    }
    int given_back = 0;
    int unmapped = 0;
};

TEST(RingPool, ARingMapsItsOwnStorageWhenTheSourceHasNone) {
    EmptySource source;
    {
        ring::UseStorageSource use(&source);
        auto ring = ring::RingBuffer::create(2249100);
        ASSERT_TRUE(ring);
        EXPECT_EQ(ring->step(1.0f), 0.0f);
    }
    EXPECT_EQ(source.given_back, 0);
    EXPECT_EQ(source.unmapped, 1);
}

TEST(RingPool, UnmapsTheOwnStorageOfRingsItHadNoRoomFor) {
    auto rings = pool(0, 0);
    const float* storage = nullptr;
    {
        ring::UseStorageSource use(rings.get());
        auto own = ring::RingBuffer::create(2249100);
        ASSERT_TRUE(own);
        storage = own->data();
        EXPECT_EQ(rings->high_water_bytes(), 0u);
    }
    unsigned char page = 0;
    EXPECT_EQ(mincore(const_cast<float*>(storage), 1, &page), 0);  // still mapped
    EXPECT_TRUE(rings->tend());
    EXPECT_NE(mincore(const_cast<float*>(storage), 1, &page), 0);  // gone
}

}  // namespace
