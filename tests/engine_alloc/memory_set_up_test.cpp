// The memory set-up settles for what it can get and says what it got: a host
// whose address space is limited still gets ring memory, and the line it
// prints says what fell short.
#include <gtest/gtest.h>

#include <string>

#include "engine/audio_thread.hpp"

namespace {

TEST(MemorySetUp, SettlesForLessAndSaysWhatFellShort) {
    engine::MemoryPlan plan;
    plan.ring_reserve = std::size_t{1} << 62;  // more than any address space
    const engine::MemorySetUp memory = engine::set_up_memory(plan);
    ASSERT_NE(memory.ring_pool, nullptr);
    EXPECT_GE(memory.rings.got, plan.ring_reserve_at_least);
    EXPECT_EQ(memory.ring_pool->reserved_bytes(), memory.rings.got);
    EXPECT_TRUE(memory.short_of_wanted());
    const std::string line = memory.shortfall();
    EXPECT_NE(line.find("for delay rings"), std::string::npos) << line;
    EXPECT_EQ(line.find("for the heap"), std::string::npos) << line;
    EXPECT_EQ(memory.allocator, "the host's, untouched");
}

}  // namespace
