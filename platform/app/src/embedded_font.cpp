#include "embedded_font.hpp"

// The build passes the font's path as ZEN_FONT_PATH; the assembler copies the
// file into read-only data, so the program reads no font file when it runs.
#ifndef ZEN_FONT_PATH
#error "ZEN_FONT_PATH must name the font file to embed"
#endif

asm(".section .rodata\n"
    ".balign 16\n"
    ".global zen_embedded_font_begin\n"
    "zen_embedded_font_begin:\n"
    ".incbin \"" ZEN_FONT_PATH
    "\"\n"
    ".global zen_embedded_font_end\n"
    "zen_embedded_font_end:\n"
    ".previous\n");

extern "C" const std::uint8_t zen_embedded_font_begin[];
extern "C" const std::uint8_t zen_embedded_font_end[];

namespace app::detail {

std::span<const std::uint8_t> embedded_font() {
    return {zen_embedded_font_begin,
            static_cast<std::size_t>(zen_embedded_font_end - zen_embedded_font_begin)};
}

}  // namespace app::detail
