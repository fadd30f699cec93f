#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

namespace demo {

// Where a byte field stops being well-formed UTF-8, in words; nothing when
// the whole field is well-formed (zero bytes included).
std::optional<std::string> describe_invalid_utf8(std::span<const std::uint8_t> text);

// Prints a block's 256-byte engine status to `out` when its kind (byte 0) is
// not 0: "Sorvel audio error! " and the whole message field (bytes 2 to 255,
// zero padding included) when it is UTF-8, otherwise "Sorvel audio error but
// cannot parse it! " and where the field goes wrong. Flushes the line.
void print_engine_status(std::span<const std::uint8_t> status, std::FILE* out = stdout);

// The bytes of a status record, whether it is a byte array or a record that
// holds one.
template <class Status>
std::span<const std::uint8_t> status_bytes(const Status& status) {
    if constexpr (requires { status.bytes; }) {
        return status_bytes(status.bytes);
    } else if constexpr (requires { std::span<const std::uint8_t>(status); }) {
        return std::span<const std::uint8_t>(status);
    } else {
        static_assert(std::is_trivially_copyable_v<Status> && sizeof(Status) == 256);
        return {reinterpret_cast<const std::uint8_t*>(&status), sizeof(Status)};
    }
}

}  // namespace demo
