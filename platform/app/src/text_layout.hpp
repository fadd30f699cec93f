#pragma once
// Lays text out in points with HarfBuzz and rasterises its glyphs with
// FreeType, both from the embedded font.
#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "app/draw.hpp"

namespace app::detail {

struct GlyphPlacement {
    std::uint32_t glyph = 0;  // glyph index in the font
    glm::vec2 origin{
        0.0f};  // pen position on the baseline, points, relative to the text's position
};

struct LineLayout {
    float left = 0.0f;      // x of the line's start
    float width = 0.0f;     // advance width, trailing blanks included
    float baseline = 0.0f;  // y of the baseline
};

struct TextLayout {
    std::vector<GlyphPlacement> glyphs;
    std::vector<LineLayout> lines;
    float line_height = 0.0f;
};

// Lines break at '\n' and, with a box, before a word that would overrun it.
// The block of lines is centred vertically on y = 0; horizontally each line
// sits in the box [-box/2, box/2] as aligned, or is centred on x = 0 without a box.
TextLayout layout_text(std::string_view text, std::uint32_t font_size,
                       std::optional<float> box_width, TextAlign align);

struct GlyphBitmap {
    int left = 0;  // pixels from the pen to the bitmap's left edge
    int top = 0;   // pixels from the baseline up to the bitmap's top edge
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> coverage;  // rows top first, width bytes each
};

// False when the glyph cannot be rendered at that size.
bool rasterize_glyph(std::uint32_t glyph, std::uint32_t pixel_size, GlyphBitmap& out);

}  // namespace app::detail
