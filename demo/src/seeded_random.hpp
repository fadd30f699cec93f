#pragma once

#include <array>
#include <cstdint>

namespace demo {

// xoshiro256++ with its 256-bit state filled from a 64-bit seed by eight PCG32
// outputs. The skyline re-seeds two of these on every frame so that the picture
// depends only on the grid's arguments.
class Xoshiro256pp {
public:
    explicit Xoshiro256pp(std::uint64_t seed);

    std::uint64_t next_u64();
    // The upper 32 bits of the next output as a float in [0, 1].
    float next_float();

    const std::array<std::uint64_t, 4>& state() const { return s_; }

private:
    std::array<std::uint64_t, 4> s_;
};

// Eight 32-bit outputs of PCG32 (XSH-RR over a 64-bit LCG, the state stepped
// before each output) starting from `seed`; they seed Xoshiro256pp.
std::array<std::uint32_t, 8> pcg32_seed_words(std::uint64_t seed);

inline constexpr std::uint64_t skyline_seed = 31337;

}  // namespace demo
