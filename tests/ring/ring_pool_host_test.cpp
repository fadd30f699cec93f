// The pool's promises in hosts unlike the test machine: one that locks its
// memory (the system refuses to take pages back), a kernel without
// MADV_POPULATE_WRITE, transparent huge pages; and after any sequence of
// takes and give-backs: storage that went back to the system is made
// resident again before rings write it, and the owner never allocates.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "alloc_counter.hpp"
#include "host_conditions.hpp"
#include "ring/address_space.hpp"
#include "ring/resident_memory.hpp"
#include "ring/ring_pool.hpp"
#include "settle.hpp"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

using host_test::kSanitized;
using host_test::resident_pages;
using host_test::settle;

std::size_t nonzero_samples(const float* storage, std::size_t bytes) {
    return static_cast<std::size_t>(
        std::count_if(storage, storage + bytes / sizeof(float), [](float s) { return s != 0.0f; }));
}

// Page faults the calling thread takes writing one sample into each page.
long first_write_faults(float* storage, std::size_t bytes) {
    const std::size_t step = ring::page_bytes() / sizeof(float);
    const long before = host_test::thread_faults();
    for (std::size_t i = 0; i < bytes / sizeof(float); i += step) {
        static_cast<volatile float*>(storage)[i] = 1.0f;
    }
    return host_test::thread_faults() - before;
}

// What the pool hands out after a long ring that played a while (2 MB
// written) and then the margin beyond the storage in use went back: the
// number of samples that are not zero in the storage taken again, each time.
// 0 in any host.
struct AfterGivingBack {
    std::size_t again_nonzero = 0;
    std::size_t margin_nonzero = 0;
    bool lingering_after = true;
    std::size_t discarded = 0;
    std::size_t released = 0;
    std::size_t ready_before = 0;
    std::size_t ready_after = 0;
};

AfterGivingBack give_back_and_take_again() {
    using namespace std::chrono_literals;
    AfterGivingBack seen;
    auto rings = ring::RingPool::create({64 * kMiB, 16 * kMiB, 2 * kMiB, 1s});
    if (!rings) return seen;
    const auto start = ring::RingPool::Clock::now();
    float* const played = rings->take(2 * kMiB);
    std::fill(played, played + 2 * kMiB / sizeof(float), 0.5f);
    rings->give_back(played, 2 * kMiB, 2 * kMiB);
    settle(*rings, start);
    float* const again = rings->take(2 * kMiB);
    seen.again_nonzero = again == played ? nonzero_samples(again, 2 * kMiB) : 1;
    // The margin past it: written by nobody, and free after the give-back.
    seen.ready_before = rings->ready_bytes();
    settle(*rings, start + 2s);
    seen.ready_after = rings->ready_bytes();
    // Refused once, the helper does not try again (and wake to) until more
    // is ready.
    settle(*rings, start + 4s);
    seen.lingering_after = rings->lingering();
    float* const past = rings->take(8 * kMiB);
    seen.margin_nonzero = past != nullptr ? nonzero_samples(past, 8 * kMiB) : 1;
    seen.discarded = rings->discarded_bytes();
    seen.released = rings->released_bytes();
    rings->give_back(again, 2 * kMiB, 2 * kMiB);
    if (past != nullptr) rings->give_back(past, 8 * kMiB, 0);
    return seen;
}

// A host whose memory is locked refuses MADV_DONTNEED: what a long ring wrote
// is cleared by hand, nothing is counted as given back, and the margin stays
// ready (and the helper stops looking at it).
TEST(RingPoolHost, StorageComesBackZeroWhenTheSystemRefusesToTakeItBack) {
    const AfterGivingBack accepted = give_back_and_take_again();
    EXPECT_EQ(accepted.again_nonzero, 0u);
    EXPECT_EQ(accepted.margin_nonzero, 0u);
    EXPECT_GT(accepted.discarded, 0u);
    EXPECT_GT(accepted.released, 0u);
    EXPECT_LT(accepted.ready_after, accepted.ready_before);

    host_test::AdviceStandIn locked(host_test::refusing(MADV_DONTNEED, EINVAL));
    const AfterGivingBack refused = give_back_and_take_again();
    EXPECT_EQ(refused.again_nonzero, 0u);
    EXPECT_EQ(refused.margin_nonzero, 0u);
    EXPECT_EQ(refused.discarded, 0u);
    EXPECT_EQ(refused.released, 0u);
    EXPECT_EQ(refused.ready_after, refused.ready_before);
    EXPECT_FALSE(refused.lingering_after);
}

// The same for real, in a child that locks its memory as real-time audio
// hosts do, with and without MCL_ONFAULT. Under a sanitizer only on fault:
// its shadow reservations are terabytes.
TEST(RingPoolHost, StorageComesBackZeroInAProcessThatLockedItsMemory) {
    std::vector<int> locks{MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT};
    if (!kSanitized) locks.push_back(MCL_CURRENT | MCL_FUTURE);
    for (const int lock : locks) {
        const int status = host_test::in_child([lock] {
            if (!host_test::lock_all_memory(lock)) return host_test::kCannotTest;
            const AfterGivingBack seen = give_back_and_take_again();
            return seen.again_nonzero == 0 && seen.margin_nonzero == 0 && seen.discarded == 0 &&
                           seen.released == 0
                       ? 0
                       : 1;
        });
        if (status == host_test::kCannotTest) GTEST_SKIP() << "mlockall is not allowed here";
        EXPECT_EQ(status, 0) << "lock flags " << lock;
    }
}

// Storage a long ring wrote goes back to the system; taken again it counts
// as late, and the helper makes it resident again like address space past
// the ready end, so that the next ring's first writes fault nothing in.
// A reservation past 512 MB keeps one mark for several pages; the storage is
// made resident again all the same.
TEST(RingPoolHost, StorageGivenBackToTheSystemIsMadeResidentAgainWhenTaken) {
    for (const std::size_t reserve : {64 * kMiB, 2048 * kMiB}) {
        SCOPED_TRACE(reserve / kMiB);
        auto rings = ring::RingPool::create({reserve, 16 * kMiB, 2 * kMiB});
        ASSERT_NE(rings, nullptr);
        const std::size_t bytes = 3 * kMiB / 2;  // an 8-second delay
        float* const played = rings->take(bytes);
        std::fill(played, played + bytes / sizeof(float), 0.5f);
        rings->give_back(played, bytes, bytes);
        settle(*rings);
        ASSERT_GT(rings->discarded_bytes(), 0u);
        EXPECT_EQ(resident_pages(played, bytes), 1u);
        const std::size_t late = rings->late();
        float* const again = rings->take(bytes);
        ASSERT_EQ(again, played);
        EXPECT_EQ(rings->late(), late + 1);
        settle(*rings);
        EXPECT_EQ(resident_pages(again, bytes), bytes / ring::page_bytes());
        EXPECT_EQ(first_write_faults(again, bytes), 0);
        rings->give_back(again, bytes, bytes);
    }
}

// However many free ranges the owner's takes and give-backs leave, keeping
// them allocates nothing on the owner's thread (the audio thread). Giving
// back every other page leaves one free range between every two held. In a
// large pool that could hold more ranges than the list has room for, the
// pool hands out at most 16 383 storages at once and refuses the rest.
TEST(RingPoolHost, TheFreeRangesNeverAllocateOnTheOwnersThread) {
    const struct {
        std::size_t pool;
        std::size_t takes;
        std::size_t granted;
    } cases[] = {{64 * kMiB, 10002, 10002}, {256 * kMiB, 32770, 16383}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pool / kMiB);
        auto rings = ring::RingPool::create({c.pool, c.pool, 0});
        ASSERT_NE(rings, nullptr);
        const std::size_t page = ring::page_bytes();
        std::vector<float*> taken(c.takes);
        std::size_t allocations = alloc_test::allocations_during([&] {
            for (float*& storage : taken) storage = rings->take(page);
        });
        std::erase(taken, nullptr);
        EXPECT_EQ(taken.size(), c.granted);
        EXPECT_EQ(rings->refused(), c.takes - c.granted);
        for (std::size_t n = 1; n < taken.size(); n += 2) rings->give_back(taken[n], page, page);
        settle(*rings);
        allocations += alloc_test::allocations_during([&] { rings->collect_cleared(); });
        EXPECT_EQ(allocations, 0u);
        for (std::size_t n = 0; n < taken.size(); n += 2) rings->give_back(taken[n], page, page);
        settle(*rings);
        rings->collect_cleared();
        EXPECT_EQ(rings->high_water_bytes(), 0u);
    }
}

// The owner takes storage just while the helper gives the memory beyond the
// margin back (inside its madvise call): what it gets, if anything, keeps
// what it writes there.
TEST(RingPoolHost, StorageTakenWhileTheHelperGivesMemoryBackKeepsWhatIsWritten) {
    auto rings = ring::RingPool::create({64 * kMiB, 16 * kMiB, 2 * kMiB, std::chrono::seconds(0)});
    ASSERT_NE(rings, nullptr);
    float* const held = rings->take(4 * kMiB);
    float* during = nullptr;
    int giving_back = 0;
    {
        host_test::AdviceStandIn owner_meanwhile([&](void* start, std::size_t bytes, int advice) {
            if (advice == MADV_DONTNEED && giving_back++ == 0) {
                during = rings->take(4 * kMiB);
                if (during != nullptr) std::fill(during, during + 4 * kMiB / sizeof(float), 1.0f);
            }
            return host_test::system_advice(start, bytes, advice);
        });
        settle(*rings);
    }
    EXPECT_EQ(giving_back, 1);
    if (during != nullptr) {
        EXPECT_EQ(nonzero_samples(during, 4 * kMiB), 4 * kMiB / sizeof(float));
        rings->give_back(during, 4 * kMiB, 4 * kMiB);
    }
    rings->give_back(held, 4 * kMiB, 0);
}

// A kernel without MADV_POPULATE_WRITE (before 5.14): the fallback writes
// every page, in every compiler's build. The test's pages are a private
// mapping of a memory file, read first: reading maps the file's pages, and
// only a write gives the mapping pages of its own, so a fallback that only
// reads leaves every first write to fault (as anonymous memory does where a
// read maps the shared zero page). Reading also faults in a sanitizer's
// shadow of them.
TEST(RingPoolHost, WithoutPopulateAdviceThePagesAreStillMadeWritable) {
    const std::size_t bytes = 4 * kMiB;
    const int file = memfd_create("ring-pool-test", 0);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, static_cast<off_t>(bytes)), 0);
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, file, 0);
    ASSERT_EQ(close(file), 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* const storage = static_cast<float*>(mapped);
    const std::size_t step = ring::page_bytes() / sizeof(float);
    float sum = 0.0f;
    for (std::size_t i = 0; i < bytes / sizeof(float); i += step) {
        sum += static_cast<volatile float*>(storage)[i];
    }
    EXPECT_EQ(sum, 0.0f);
    {
        host_test::AdviceStandIn old_kernel(host_test::refusing(MADV_POPULATE_WRITE, EINVAL));
        ring::make_resident(storage, bytes);
    }
    // A sanitizer's own bookkeeping (ThreadSanitizer's) takes a page or two
    // on the first writes; a fallback that only reads leaves all 1024.
    const long pages = static_cast<long>(bytes / ring::page_bytes());
    EXPECT_LE(first_write_faults(storage, bytes), kSanitized ? pages / 64 : 0);
    EXPECT_EQ(munmap(mapped, bytes), 0);
}

// The reservation is out of transparent huge pages where the system has them;
// a kernel without them refuses the advice with EINVAL, which is no failure.
TEST(RingPoolHost, TheReservationIsOutOfTransparentHugePages) {
    auto rings = ring::RingPool::create({64 * kMiB, 0, 0});
    ASSERT_NE(rings, nullptr);
    EXPECT_TRUE(rings->huge_pages_off());
    float* const storage = rings->take(kMiB);
    const host_test::Mapping mapping = host_test::mapping_of(storage);
    EXPECT_EQ(mapping.bytes, 64 * kMiB);
    EXPECT_TRUE(host_test::has_flag(mapping.flags, "nh")) << mapping.flags;
    rings->give_back(storage, kMiB, 0);

    struct Case {
        int error;
        bool off;
    };
    for (const Case c : {Case{EINVAL, true}, Case{ENOMEM, false}, Case{EAGAIN, false}}) {
        host_test::AdviceStandIn refusing(host_test::refusing(MADV_NOHUGEPAGE, c.error));
        const ring::AddressSpace space = ring::reserve_address_space(8 * kMiB, 0);
        ASSERT_NE(space.start, nullptr);
        EXPECT_EQ(space.bytes, 8 * kMiB);
        EXPECT_EQ(space.huge_pages_off, c.off) << c.error;
        static_cast<volatile char*>(space.start)[0] = 1;  // writable
        EXPECT_EQ(munmap(space.start, space.bytes), 0);
    }
}

}  // namespace
