/*
 * Shapes text with HarfBuzz and rasterises glyphs with FreeType, both from a single Font built
 * from the embedded bytes on first use. layout_text splits the text at '\n', shapes each piece,
 * wraps at blanks when a box width is given, and then places the lines as a vertically centred
 * block. rasterize_glyph changes the shared face's pixel size only when it differs and copies the
 * gray bitmap into tightly packed rows.
 */
#include "text_layout.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "embedded_font.hpp"

namespace app::detail {
namespace {

// The one font of the program, opened once from the embedded bytes. Shaping
// uses HarfBuzz's own font functions at the font's design units, so advances
// do not depend on the rasterisation size.
struct Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;
    float units_per_em = 1000.0f;
    float ascender = 0.0f;   // design units
    float descender = 0.0f;  // design units, negative
    float line_gap = 0.0f;
    // 0 means no size has been set yet; rasterize_glyph rejects 0, so its first call always sets a
    // size.
    std::uint32_t face_pixel_size = 0;

    Font() {
        const auto bytes = embedded_font();
        if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType cannot start");
        if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                               &face) != 0) {
            throw std::runtime_error("the embedded font cannot be read");
        }
        // Neither FreeType nor this read-only blob copies the bytes, so the embedded data must
        // outlive the Font.
        blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                              nullptr);
        hb_face = hb_face_create(blob, 0);
        hb_font = hb_font_create(hb_face);
        const unsigned upem = hb_face_get_upem(hb_face);
        units_per_em = static_cast<float>(upem);
        // A scale equal to units-per-em yields positions in design units; for example, with upem
        // 1000 and size 20, per_unit is 0.02 and an advance of 500 becomes 10 points.
        hb_font_set_scale(hb_font, static_cast<int>(upem), static_cast<int>(upem));
        hb_font_extents_t extents{};
        hb_font_get_h_extents(hb_font, &extents);
        ascender = static_cast<float>(extents.ascender);
        descender = static_cast<float>(extents.descender);
        line_gap = static_cast<float>(extents.line_gap);
    }
};

Font& font() {
    // Built on the first call. If the constructor throws, the exception reaches the caller and the
    // next call tries again.
    static Font f;
    return f;
}

struct ShapedGlyph {
    std::uint32_t glyph;
    float x_offset, y_offset, advance;  // points
    std::uint32_t cluster;              // byte index in the line
};

std::vector<ShapedGlyph> shape_line(std::string_view line, float points_per_unit) {
    Font& f = font();
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, line.data(), static_cast<int>(line.size()), 0,
                       static_cast<int>(line.size()));
    // Script, direction and language are guessed from the line's own content.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(f.hb_font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<ShapedGlyph> out;
    out.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        out.push_back({info[i].codepoint, pos[i].x_offset * points_per_unit,
                       pos[i].y_offset * points_per_unit, pos[i].x_advance * points_per_unit,
                       info[i].cluster});
    }
    hb_buffer_destroy(buffer);
    return out;
}

// The cluster is a byte index, so only ASCII space and tab count as blanks, and an out-of-range
// cluster is not blank.
bool is_blank(std::string_view line, std::uint32_t cluster) {
    return cluster < line.size() && (line[cluster] == ' ' || line[cluster] == '\t');
}

}  // namespace

TextLayout layout_text(std::string_view text, std::uint32_t font_size,
                       std::optional<float> box_width, TextAlign align) {
    Font& f = font();
    const float size = static_cast<float>(font_size);
    const float per_unit = size / f.units_per_em;
    TextLayout layout;
    layout.line_height = (f.ascender - f.descender + f.line_gap) * per_unit;
    const float ascent = f.ascender * per_unit;

    // Lines of glyphs with pen positions from the line's start.
    struct Line {
        std::vector<GlyphPlacement> glyphs;
        float width = 0.0f;
    };
    std::vector<Line> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::vector<ShapedGlyph> shaped = shape_line(line, per_unit);
        Line current;
        float pen = 0.0f;
        // Index in `current.glyphs` just after the last blank, and the pen there.
        std::size_t break_at = 0;
        float pen_at_break = 0.0f;
        float width_before_break = 0.0f;
        float ink_end = 0.0f;  // pen after the last glyph that is not a blank
        for (const ShapedGlyph& g : shaped) {
            const bool blank = is_blank(line, g.cluster);
            // A wrap happens only before a glyph that is not blank, and only after a blank on this
            // line. A single word wider than the box therefore overruns it. Example: with a box of
            // 100 and the pen at 95, an advance of 8 reaches 103 and moves the word.
            if (box_width && !blank && break_at > 0 && pen + g.advance > *box_width) {
                // Move the word begun after the last blank onto a new line.
                Line next;
                for (std::size_t i = break_at; i < current.glyphs.size(); ++i) {
                    GlyphPlacement p = current.glyphs[i];
                    // The moved glyphs shift left by pen_at_break so that the word starts at x =
                    // 0.
                    p.origin.x -= pen_at_break;
                    next.glyphs.push_back(p);
                }
                current.glyphs.resize(break_at);
                // The ended line's width stops at its last inked glyph, so the blank at the break
                // does not count.
                current.width = width_before_break;
                lines.push_back(std::move(current));
                current = std::move(next);
                pen -= pen_at_break;
                ink_end -= pen_at_break;
                break_at = 0;
            }
            current.glyphs.push_back({g.glyph, {pen + g.x_offset, g.y_offset}});
            pen += g.advance;
            if (blank) {
                // A soft break drops the blanks where it happens from both lines.
                break_at = current.glyphs.size();
                pen_at_break = pen;
                width_before_break = ink_end;
            } else {
                ink_end = pen;
            }
        }
        // The final piece takes the full pen, so its trailing blanks count, unlike lines ended by
        // wrapping.
        current.width = pen;
        lines.push_back(std::move(current));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    const float block = layout.line_height * static_cast<float>(lines.size());
    // The block spans [-block/2, block/2] with y increasing upward.
    const float top = block * 0.5f;
    float widest = 0.0f;
    for (const Line& l : lines) widest = std::max(widest, l.width);
    const float box = box_width ? *box_width : widest;
    // Without a box, the box is the widest line and centring is forced.
    const TextAlign effective = box_width ? align : TextAlign::Center;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const Line& l = lines[k];
        // Left is the default. Example with box 200 and width 50: left gives −100, centre gives
        // −25 and right gives 50.
        float left = -box * 0.5f;
        if (effective == TextAlign::Center) left = -l.width * 0.5f;
        if (effective == TextAlign::Right) left = box * 0.5f - l.width;
        // Example: two lines, a line height of 24 and an ascent of 18 give a top of 24 and
        // baselines at 6 and −18.
        const float baseline = top - static_cast<float>(k) * layout.line_height - ascent;
        layout.lines.push_back({left, l.width, baseline});
        for (GlyphPlacement g : l.glyphs) {
            g.origin += glm::vec2(left, baseline);
            layout.glyphs.push_back(g);
        }
    }
    return layout;
}

bool rasterize_glyph(std::uint32_t glyph, std::uint32_t pixel_size, GlyphBitmap& out) {
    Font& f = font();
    if (pixel_size == 0) return false;
    if (f.face_pixel_size != pixel_size) {
        if (FT_Set_Pixel_Sizes(f.face, 0, pixel_size) != 0) return false;
        f.face_pixel_size = pixel_size;
    }
    if (FT_Load_Glyph(f.face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return false;
    const FT_GlyphSlot slot = f.face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Only 8-bit gray bitmaps are accepted, but an empty bitmap of any mode passes with width 0.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.width > 0) return false;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.width = static_cast<int>(bitmap.width);
    out.rows = static_cast<int>(bitmap.rows);
    out.coverage.assign(static_cast<std::size_t>(out.width) * out.rows, 0);
    for (int row = 0; row < out.rows; ++row) {
        // Pitch may exceed width, and copying row by row drops that padding.
        const unsigned char* src = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        std::memcpy(out.coverage.data() + static_cast<std::size_t>(row) * out.width, src,
                    out.width);
    }
    return true;
}

}  // namespace app::detail
