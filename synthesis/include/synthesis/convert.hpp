#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace synthesis {

// Float to sample count, period, index or seed: truncates toward zero and
// saturates. NaN and negative values give 0; values at or beyond 2^64 give the
// largest u64.
inline std::uint64_t saturating_u64(float value) {
    if (!(value > 0.0f)) return 0;  // NaN, zero and negatives
    if (value >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

inline std::uint64_t saturating_u64(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

}  // namespace synthesis
