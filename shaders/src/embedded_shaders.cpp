/*
 * Embeds three shader files into read-only data at build time and returns each as a labelled view
 * bounded by its begin and end symbols.
 */
#include <cstddef>

#include "shaders/tesseract_shaders.hpp"

#ifndef ZEN_SHADERS_DIR
#error "ZEN_SHADERS_DIR must name the folder of the shaders"
#endif

// Emits assembly that places the file's bytes between global <symbol>_begin and <symbol>_end
// labels in .rodata, then returns to the previous section. ZEN_SHADERS_DIR must expand to a string
// literal so the path joins.
#define ZEN_EMBED(symbol, file)                    \
    asm(".section .rodata\n"                       \
        ".global " #symbol "_begin\n" #symbol      \
        "_begin:\n"                                \
        ".incbin \"" ZEN_SHADERS_DIR "/" file "\"\n" \
        ".global " #symbol "_end\n" #symbol        \
        "_end:\n"                                  \
        ".previous\n")

ZEN_EMBED(zen_tesseract_vert, "tesseract.vert");
ZEN_EMBED(zen_tesseract_frag, "tesseract.frag");
ZEN_EMBED(zen_tesseract_nearest_frag, "tesseract_nearest.frag");

extern "C" const char zen_tesseract_vert_begin[];
extern "C" const char zen_tesseract_vert_end[];
extern "C" const char zen_tesseract_frag_begin[];
extern "C" const char zen_tesseract_frag_end[];
extern "C" const char zen_tesseract_nearest_frag_begin[];
extern "C" const char zen_tesseract_nearest_frag_end[];

namespace shaders {

ShaderSource tesseract_vertex() {
    // The length comes from the two labels, and nothing is added after the file's bytes, so the
    // text is a sized view rather than a C string.
    return {"shaders/tesseract.vert",
            {zen_tesseract_vert_begin, static_cast<std::size_t>(zen_tesseract_vert_end - zen_tesseract_vert_begin)}};
}

ShaderSource tesseract_fragment() {
    return {"shaders/tesseract.frag",
            {zen_tesseract_frag_begin, static_cast<std::size_t>(zen_tesseract_frag_end - zen_tesseract_frag_begin)}};
}

ShaderSource tesseract_nearest_fragment() {
    return {"shaders/tesseract_nearest.frag",
            {zen_tesseract_nearest_frag_begin,
             static_cast<std::size_t>(zen_tesseract_nearest_frag_end - zen_tesseract_nearest_frag_begin)}};
}

}  // namespace shaders
