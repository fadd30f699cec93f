#pragma once
// The bytes of Noto Sans Regular, compiled into the program.
#include <cstdint>
#include <span>

namespace app::detail {

std::span<const std::uint8_t> embedded_font();

}  // namespace app::detail
