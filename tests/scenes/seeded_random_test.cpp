/*
 * Checks demo::Xoshiro256pp against ReferenceGenerator, a second implementation kept inside the
 * test. The reference turns a 64-bit seed into four state words and then steps them. The first
 * test compares those words and the first 64 outputs for three seeds. The second test compares
 * 1000 floats drawn from demo::skyline_seed and holds each to the range 0 to 1.
 */
#include "seeded_random.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A second, deliberately plain rendering of the two generators, written from
// their definitions, to hold the production code against.
struct ReferenceGenerator {
    // The four state words, filled once by the constructor and rewritten by every next().
    std::uint64_t s[4];

    // The amount is masked to 0 to 31, and zero returns x unchanged, because x << 32 on a 32-bit
    // value is undefined.
    static std::uint32_t rotr32(std::uint32_t x, unsigned r) {
        r &= 31u;
        return r == 0 ? x : (x >> r) | (x << (32u - r));
    }
    // Has no such guard; it is only called with 23 and 45, which keep both shifts below 64.
    static std::uint64_t rotl64(std::uint64_t x, unsigned r) { return (x << r) | (x >> (64u - r)); }

    // Steps a 64-bit linear congruential value eight times from the seed, drawing one 32-bit word
    // per step, then packs the eight words into four state words.
    explicit ReferenceGenerator(std::uint64_t seed) {
        std::uint32_t out[8];
        std::uint64_t q = seed;
        for (int k = 0; k < 8; ++k) {
            // The additive constant is applied before the first word is drawn, so seed 0 still
            // yields a nonzero state.
            q = q * 6364136223846793005ULL + 11634580027462260723ULL;
            const std::uint32_t x =
                static_cast<std::uint32_t>(((q >> 45) ^ (q >> 27)) & 0xFFFFFFFFu);
            // The rotation amount is q's top five bits, so it runs from 0 to 31.
            out[k] = rotr32(x, static_cast<unsigned>(q >> 59));
        }
        for (int k = 0; k < 4; ++k) {
            // Odd words form the high half and even words the low half, so s[0] is out[1] << 32
            // plus out[0]; the halves never overlap, so the + acts as an OR.
            s[k] = (static_cast<std::uint64_t>(out[2 * k + 1]) << 32) + out[2 * k];
        }
    }

    std::uint64_t next() {
        // The output comes from the state before this step changes it.
        const std::uint64_t result = rotl64(s[0] + s[3], 23) + s[0];
        // t must be read from s[1] before the XOR below rewrites s[1].
        const std::uint64_t t = s[1] << 17;
        // Each XOR reads words changed by the lines before it, so these lines must stay in this
        // order.
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl64(s[3], 45);
        return result;
    }

    float next_float() {
        // Divides the top 32 bits by 2^32. 0xFFFFFFFF rounds to 4294967296.0f when converted, so
        // the result can be exactly 1.0f, which is why the test bounds it with LE.
        return static_cast<float>(static_cast<std::uint32_t>(next() >> 32)) / 4294967296.0f;
    }
};

TEST(SeededRandom, StateAndOutputsMatchTheirDefinitions) {
    // Covers an ordinary seed, zero and all ones.
    for (const std::uint64_t seed : {std::uint64_t{31337}, std::uint64_t{0}, ~std::uint64_t{0}}) {
        ReferenceGenerator reference{seed};
        demo::Xoshiro256pp generator{seed};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(generator.state()[static_cast<std::size_t>(k)], reference.s[k])
                << "seed " << seed << " word " << k;
        }
        for (int k = 0; k < 64; ++k) {
            // ASSERT stops at the first divergent output, since every later output would differ
            // too.
            ASSERT_EQ(generator.next_u64(), reference.next()) << "seed " << seed << " output " << k;
        }
    }
}

TEST(SeededRandom, FloatsAreTheUpperHalfScaled) {
    ReferenceGenerator reference{demo::skyline_seed};
    demo::Xoshiro256pp generator{demo::skyline_seed};
    for (int k = 0; k < 1000; ++k) {
        const float value = generator.next_float();
        ASSERT_EQ(value, reference.next_float()) << "draw " << k;
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 1.0f);
    }
}

}  // namespace
