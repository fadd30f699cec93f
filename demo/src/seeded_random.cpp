/*
 * Seeds xoshiro256++ from a single 64-bit number by way of PCG32. The constructor packs eight
 * PCG32 words into the four state words, and each call to next_u64 reads an output from the
 * current state and then steps it.
 */
#include "seeded_random.hpp"

#include <bit>

namespace demo {

std::array<std::uint32_t, 8> pcg32_seed_words(std::uint64_t seed) {
    constexpr std::uint64_t multiplier = 0x5851F42D4C957F2DULL;
    constexpr std::uint64_t increment = 0xA17654E46FBE17F3ULL;
    std::array<std::uint32_t, 8> words{};
    std::uint64_t q = seed;
    for (auto& word : words) {
        // The LCG state is stepped before each output is taken.
        q = q * multiplier + increment;
        const auto xorshifted = static_cast<std::uint32_t>((q >> 45) ^ (q >> 27));
        // The top five bits of the state choose a rotation from 0 to 31.
        word = std::rotr(xorshifted, static_cast<int>(q >> 59));
    }
    return words;
}

Xoshiro256pp::Xoshiro256pp(std::uint64_t seed) {
    const auto words = pcg32_seed_words(seed);
    for (std::size_t k = 0; k < 4; ++k) {
        // Even words fill the low halves and odd words the high halves: words 0 = a and 1 = b give
        // s_[0] = a | b << 32.
        s_[k] = std::uint64_t{words[2 * k]} | (std::uint64_t{words[2 * k + 1]} << 32);
    }
}

std::uint64_t Xoshiro256pp::next_u64() {
    const std::uint64_t result = std::rotl(s_[0] + s_[3], 23) + s_[0];
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = std::rotl(s_[3], 45);
    return result;
}

float Xoshiro256pp::next_float() {
    const auto upper = static_cast<std::uint32_t>(next_u64() >> 32);
    // Near the top the float rounds up: 0xFFFFFFFF becomes 2^32, so the result is exactly 1.0.
    return static_cast<float>(upper) * 0x1p-32f;
}

}  // namespace demo
