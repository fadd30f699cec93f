// The fixed-size record every rendered block returns to the host.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace engine {

// Byte 0: the kind (see StatusKind). Byte 1: always 0. Bytes 2 to 255: the
// message, UTF-8, cut after 254 bytes (even inside a character), zero padded.
struct EngineStatus {
    std::array<std::uint8_t, 256> bytes{};

    std::uint8_t kind() const { return bytes[0]; }
    // The message bytes up to the first zero byte.
    std::string_view message() const;
};

enum class StatusKind : std::uint8_t {
    None = 0,
    ParseError = 1,
    MissingSample = 2,
    MissingReference = 3,
    // A score that parses but holds something no node can be built from.
    UnplayableScore = 4,
    // A node made a sample that is not a finite number; it is silent until an
    // applied score changes it or what feeds it. Not an update failure: the block it happened in
    // (or the next block without another status) carries it, once.
    SilencedNode = 5,
};

EngineStatus make_status(StatusKind kind, std::string_view message);

}  // namespace engine
