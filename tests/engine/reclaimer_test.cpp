// The reclaimer: what the audio thread hands over is destroyed on the
// helper thread, in order, with a bounded fallback when the queue is full.
#include "engine/reclaimer.hpp"
#include "memory/retired_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records where and in which order its instances are destroyed.
struct Log {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
};

struct Tracked {
    Tracked(Log* log, int id) : log(log), id(id) {}
    Tracked(Tracked&& other) noexcept : log(std::exchange(other.log, nullptr)), id(other.id) {}
    ~Tracked() {
        if (log == nullptr) return;
        std::scoped_lock lock(log->mutex);
        log->order.push_back(id);
        log->threads.push_back(std::this_thread::get_id());
    }
    Log* log;
    int id;
};

engine::Reclaimer::Sizes small_sizes(std::size_t queue, std::size_t overflow) {
    engine::Reclaimer::Sizes sizes;
    sizes.queue = queue;
    sizes.overflow = overflow;
    sizes.rings = {std::size_t{64} << 20, std::size_t{4} << 20, std::size_t{1} << 20};
    return sizes;
}

TEST(RetiredQueue, HoldsAPowerOfTwoInOrder) {
    engine::RetiredQueue queue(5);
    EXPECT_EQ(queue.capacity(), 8u);
    int objects[9];
    for (int& object : objects) {
        const bool pushed = queue.try_push(engine::Retired{nullptr, &object});
        EXPECT_EQ(pushed, &object != &objects[8]);
    }
    engine::Retired popped{};
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(queue.try_pop(popped));
        EXPECT_EQ(popped.object, &objects[i]);
    }
    EXPECT_FALSE(queue.try_pop(popped));
}

TEST(Reclaimer, DestroysOnItsOwnThreadInTheOrderHandedOver) {
    Log log;
    {
        engine::Reclaimer reclaimer(small_sizes(64, 64));
        reclaimer.wait_until_idle();  // the helper asleep, waiting for an update's end
        for (int id = 0; id < 10; ++id) reclaimer.retire(Tracked(&log, id));
        EXPECT_TRUE(log.order.empty());  // nothing until the update's end wakes the helper
        reclaimer.flush();
        reclaimer.wait_until_idle();
        EXPECT_EQ(log.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        for (std::thread::id thread : log.threads) EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST(Reclaimer, AFullQueueOverflowsThenDestroysInPlaceAsTheLastResort) {
    Log log;
    engine::Reclaimer reclaimer(small_sizes(2, 3));
    reclaimer.wait_until_idle();
    for (int id = 0; id < 7; ++id) reclaimer.retire(Tracked(&log, id));
    // Two in the queue, three waiting for a later block, two destroyed here.
    EXPECT_EQ(reclaimer.destroyed_in_place(), 2u);
    EXPECT_EQ(log.order, (std::vector<int>{5, 6}));
    reclaimer.wait_until_idle();
    EXPECT_EQ(log.order, (std::vector<int>{5, 6, 0, 1, 2, 3, 4}));
}

TEST(Reclaimer, DestroysWhatStillWaitsWhenItIsDestroyed) {
    Log log;
    {
        engine::Reclaimer reclaimer(small_sizes(2, 8));
        for (int id = 0; id < 6; ++id) reclaimer.retire(Tracked(&log, id));
    }
    EXPECT_EQ(log.order.size(), 6u);
}

TEST(Reclaimer, TendsItsRingMemory) {
    engine::Reclaimer reclaimer(small_sizes(8, 8));
    ring::StorageSource* rings = reclaimer.ring_storage();
    ASSERT_NE(rings, nullptr);
    float* taken = rings->take(std::size_t{4} << 20);
    ASSERT_NE(taken, nullptr);
    taken[0] = 1.0f;
    rings->give_back(taken, std::size_t{4} << 20, std::size_t{4} << 20);
    reclaimer.wait_until_idle();
    // Cleared and handed out again; the margin past it made ready.
    EXPECT_EQ(rings->take(std::size_t{4} << 20), taken);
    EXPECT_EQ(taken[0], 0.0f);
    EXPECT_EQ(reclaimer.ring_pool()->ready_bytes(), std::size_t{5} << 20);
    rings->give_back(taken, std::size_t{4} << 20, 0);
}

}  // namespace
