/*
 * Tests ring::RingBuffer as a fixed-length delay line. Creation refuses lengths that give no
 * storage, and a new ring is zeroed at position 0. step returns the sample written length steps
 * earlier and advances the position modulo length, and step_block must give the same samples as
 * repeated step calls. read, write, tap and set_position all work relative to the position, while
 * operator[] indexes raw storage. Moving a ring carries its storage, length and position.
 */
#include "ring/ring_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(RingBuffer, RefusesLengthsWithoutStorage) {
    EXPECT_FALSE(ring::RingBuffer::create(0).has_value());
    // length * sizeof(float) overflows: refused instead of wrapping to a small block.
    EXPECT_FALSE(ring::RingBuffer::create(std::numeric_limits<std::size_t>::max()).has_value());
    // Half the maximum element count still overflows once multiplied by sizeof(float), for example
    // 4 bytes, so it is refused too.
    EXPECT_FALSE(ring::RingBuffer::create(std::numeric_limits<std::size_t>::max() / 2).has_value());
}

TEST(RingBuffer, StartsZeroedAtPositionZero) {
    for (std::size_t length : {std::size_t{1}, std::size_t{7}, std::size_t{2249100}}) {
        auto ring = ring::RingBuffer::create(length);
        ASSERT_TRUE(ring.has_value()) << length;
        EXPECT_EQ(ring->length(), length);
        EXPECT_EQ(ring->position(), 0u);
        // For length 1 all three indices are 0, so the single sample is checked three times.
        for (std::size_t i : {std::size_t{0}, length / 2, length - 1}) EXPECT_EQ((*ring)[i], 0.0f);
    }
}

TEST(RingBuffer, StepReturnsTheSampleWrittenLengthStepsEarlier) {
    for (std::size_t length : {std::size_t{1}, std::size_t{3}, std::size_t{16}}) {
        auto ring = ring::RingBuffer::create(length);
        ASSERT_TRUE(ring.has_value());
        std::vector<float> written;
        for (int i = 0; i < 50; ++i) {
            const float in = static_cast<float>(i + 1);
            const float out = ring->step(in);
            // With length 3, step i=3 writes 4 and must return written[3-3], which is 1; the first
            // three steps return the initial zeros.
            const float expected =
                i < static_cast<int>(length) ? 0.0f : written[written.size() - length];
            EXPECT_EQ(out, expected) << "length " << length << " step " << i;
            written.push_back(in);
            // Length 1 keeps the position at 0 after every step.
            EXPECT_EQ(ring->position(), static_cast<std::size_t>(i + 1) % length);
        }
    }
}

// step_block works in runs up to the wrap point: it must match single steps
// for blocks shorter and longer than the ring, from any starting position.
TEST(RingBuffer, StepBlockMatchesSingleSteps) {
    for (std::size_t length :
         {std::size_t{1}, std::size_t{5}, std::size_t{128}, std::size_t{300}}) {
        // Starting at length - 1 leaves one sample before the wrap point, so the first run of
        // step_block is a single frame.
        for (std::size_t start : {std::size_t{0}, length / 2, length - 1}) {
            auto blocked = ring::RingBuffer::create(length);
            auto single = ring::RingBuffer::create(length);
            ASSERT_TRUE(blocked.has_value() && single.has_value());
            blocked->set_position(start);
            single->set_position(start);
            float next = 1.0f;
            for (std::size_t count :
                 {std::size_t{3}, std::size_t{128}, std::size_t{1}, std::size_t{77}}) {
                std::vector<float> in(count);
                for (float& sample : in) sample = next++;
                // The -1 fill means any frame that step_block failed to write cannot match the
                // zero or positive output of single steps.
                std::vector<float> out(count, -1.0f);
                blocked->step_block(in.data(), out.data(), count);
                for (std::size_t i = 0; i < count; ++i) {
                    EXPECT_EQ(out[i], single->step(in[i]))
                        << "length " << length << " start " << start << " frame " << i;
                }
                EXPECT_EQ(blocked->position(), single->position());
                EXPECT_LE(blocked->run(), length);
                EXPECT_GE(blocked->run(), 1u);
            }
        }
    }
}

TEST(RingBuffer, ReadWriteAdvanceAndTapsFollowThePosition) {
    auto ring = ring::RingBuffer::create(4);
    ASSERT_TRUE(ring.has_value());
    for (float s : {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f}) {
        ring->write(s);
        ring->advance();
    }
    // Storage now holds 14 15 12 13; the position (2) holds the oldest sample.
    EXPECT_EQ(ring->position(), 2u);
    EXPECT_EQ(ring->read(), 12.0f);
    EXPECT_EQ(ring->tap(0), 12.0f);
    EXPECT_EQ(ring->tap(1), 13.0f);
    EXPECT_EQ(ring->tap(3), 15.0f);  // the newest
    // Offsets wrap modulo the length, so tap(4) reads the same sample as tap(0).
    EXPECT_EQ(ring->tap(4), 12.0f);  // offsets wrap
    // SIZE_MAX is 3 modulo 4, so this must read the same sample as tap(3).
    EXPECT_EQ(ring->tap(std::numeric_limits<std::size_t>::max()),
              15.0f);  // no overflow on huge offsets
    EXPECT_EQ((*ring)[0], 14.0f);

    ring->set_position(1);
    EXPECT_EQ(ring->read(), 15.0f);
    // 6 modulo 4 is 2.
    ring->set_position(6);  // wraps to 2
    EXPECT_EQ(ring->position(), 2u);
}

TEST(RingBuffer, MovesOwnership) {
    auto made = ring::RingBuffer::create(2);
    ASSERT_TRUE(made.has_value());
    // One step writes 5 at index 0 and moves the position to 1, and the moved ring must keep both.
    made->step(5.0f);
    ring::RingBuffer moved = std::move(*made);
    EXPECT_EQ(moved.length(), 2u);
    EXPECT_EQ(moved.position(), 1u);
    EXPECT_EQ(moved[0], 5.0f);

    // Long rings live in their own mapping; assigning over one releases it.
    auto long_ring = ring::RingBuffer::create(2249100);
    ASSERT_TRUE(long_ring.has_value());
    for (int i = 0; i < 3; ++i) long_ring->step(1.0f + static_cast<float>(i));
    // At the last index, step returns the zero still stored there and wraps the position to 0. The
    // next step then returns 1.0, which the first of the three earlier steps wrote at index 0.
    long_ring->set_position(2249099);
    EXPECT_EQ(long_ring->step(7.0f), 0.0f);
    EXPECT_EQ(long_ring->position(), 0u);
    EXPECT_EQ(long_ring->step(0.0f), 1.0f);
    moved = std::move(*long_ring);
    EXPECT_EQ(moved.length(), 2249100u);
    EXPECT_EQ(moved[2249099], 7.0f);
    // Assigning a fresh three-sample ring over the one that holds the long storage.
    moved = std::move(*ring::RingBuffer::create(3));
    EXPECT_EQ(moved.length(), 3u);
}

}  // namespace
