/*
 * Stores a status kind in byte 0 and a message from byte 2 of a fixed byte array, cutting the
 * message to fit, and reads that message back.
 */
#include "engine/engine_status.hpp"

#include <algorithm>
#include <cstring>

namespace engine {

std::string_view EngineStatus::message() const {
    const char* text = reinterpret_cast<const char*>(bytes.data() + 2);
    const std::size_t room = bytes.size() - 2;
    // Bounded by the room, so a message that fills every byte after the header, with no
    // terminating zero, still ends at the array's end.
    return std::string_view(text, strnlen(text, room));
}

EngineStatus make_status(StatusKind kind, std::string_view message) {
    EngineStatus status;
    status.bytes[0] = static_cast<std::uint8_t>(kind);
    const std::size_t length = std::min(message.size(), status.bytes.size() - 2);
    std::memcpy(status.bytes.data() + 2, message.data(), length);
    return status;
}

}  // namespace engine
