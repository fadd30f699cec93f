#pragma once

#include <cstdint>

namespace synthesis {

// Deterministic white noise: each draw hashes the low 32 bits of a counter to a
// value in (-1, 1] and steps the counter. Two sources with the same counter give
// the same values; only the low 32 bits enter the hash.
struct HashNoise {
    std::uint64_t counter = 0;

    double next_value() {
        const std::uint32_t s = static_cast<std::uint32_t>(counter);
        const std::uint32_t x = s ^ (s << 13);
        const std::uint32_t v = (x * (x * x * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
        counter += 1;
        return unit_value(v);
    }

    // The value of a 31-bit hash v: 1 - v / 2^30, exact for every v; 1.0 for
    // v = 0 and above -1.0 since v < 2^31.
    static constexpr double unit_value(std::uint32_t v) {
        return static_cast<double>(v) * -0x1p-30 + 1.0;
    }

    // The source never runs out.
    bool finished() const { return false; }
};

}  // namespace synthesis
