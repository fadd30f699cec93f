#pragma once

#include <bit>
#include <cstdint>

namespace synthesis {

// `condition ? a : b` for floats, as bit operations: a loop over a block
// that picks one of two values per frame this way has no branch in it, so
// the compiler turns it into vector code (it keeps a ?: on floats as a
// branch). Both values are returned bit for bit, signs of zero included.
inline float select_float(bool condition, float a, float b) {
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(condition);
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & mask) |
                                (std::bit_cast<std::uint32_t>(b) & ~mask));
}

}  // namespace synthesis
