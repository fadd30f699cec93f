#pragma once

#include <cmath>
#include <cstdint>

namespace synthesis {

// Brings a read offset that a modulating sidechain made negative back into
// the ring, as if the ring length were added until it is no longer negative.
// Ordinary offsets take one or two additions, which stay exactly as they are;
// offsets so far out that the additions would run long, or would no longer
// change the float at all (a huge delay), are reduced with fmod first, so the
// loop always ends. An infinite offset reads offset 0.
inline float wrap_read_offset(float offset, std::uint64_t ring_length) {
    if (std::isinf(offset)) return 0.0f;
    const float length = static_cast<float>(ring_length);
    for (int i = 0; i < 8 && offset < 0.0f; ++i) offset += length;
    if (offset < 0.0f) {
        offset = std::fmod(offset, length);  // exact, in (-length, 0]
        if (offset < 0.0f) offset += length;
    }
    return offset;
}

}  // namespace synthesis
