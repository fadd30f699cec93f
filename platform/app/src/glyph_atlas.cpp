/*
 * Caches rasterised glyphs, keyed by glyph and pixel size, in one 2048×2048 single-channel
 * texture. find returns a cached entry, or rasterises the glyph and packs it left to right on the
 * current shelf, opening a new shelf below when the row is full. Each shelf is as tall as its
 * tallest glyph. When nothing fits, find returns empty with no state changed, and clear resets the
 * map, the shelf cursor and the texels together.
 */
#include "gl_objects.hpp"
#include "text_layout.hpp"

namespace app::detail {

GlyphAtlas::GlyphAtlas() {
    glCreateTextures(GL_TEXTURE_2D, 1, &texture_);
    glTextureStorage2D(texture_, 1, GL_R8, kSize, kSize);
    glTextureParameteri(texture_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(texture_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(texture_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    clear();
}

GlyphAtlas::~GlyphAtlas() { glDeleteTextures(1, &texture_); }

void GlyphAtlas::clear() {
    entries_.clear();
    shelf_x_ = shelf_y_ = shelf_height_ = 0;
    const std::uint8_t zero = 0;
    glClearTexImage(texture_, 0, GL_RED, GL_UNSIGNED_BYTE, &zero);
}

std::optional<GlyphAtlas::Entry> GlyphAtlas::find(std::uint32_t glyph, std::uint32_t pixel_size) {
    const auto key = std::make_pair(glyph, pixel_size);
    // Glyphs that are not drawable are cached too, so they are never rasterised twice.
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;

    Entry entry;
    GlyphBitmap bitmap;
    // One texel of empty border on each side keeps linear filtering from
    // reaching into the neighbours.
    constexpr int kPad = 1;
    if (!rasterize_glyph(glyph, pixel_size, bitmap) || bitmap.width == 0 || bitmap.rows == 0 ||
        bitmap.width + 2 * kPad > kSize || bitmap.rows + 2 * kPad > kSize) {
        // This includes glyphs too large for even an empty atlas, so they never cause a clear.
        entries_[key] = entry;  // nothing to draw
        return entry;
    }
    const int w = bitmap.width + 2 * kPad, h = bitmap.rows + 2 * kPad;
    // Example: with shelf_x_ at 2040 and w at 12, 2052 exceeds 2048, so the next shelf starts at
    // shelf_y_ + shelf_height_.
    if (shelf_x_ + w > kSize) {
        shelf_y_ += shelf_height_;
        shelf_x_ = 0;
        shelf_height_ = 0;
    }
    // Nothing is cached here, so after clear the same glyph is rasterised again.
    if (shelf_y_ + h > kSize) return std::nullopt;

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(texture_, 0, shelf_x_ + kPad, shelf_y_ + kPad, bitmap.width, bitmap.rows,
                        GL_RED, GL_UNSIGNED_BYTE, bitmap.coverage.data());
    entry.drawable = true;
    entry.left = bitmap.left;
    entry.top = bitmap.top;
    entry.width = bitmap.width;
    entry.rows = bitmap.rows;
    const float inv = 1.0f / static_cast<float>(kSize);
    // The UVs cover only the bitmap, leaving the padding outside.
    entry.uv0 = glm::vec2(shelf_x_ + kPad, shelf_y_ + kPad) * inv;
    entry.uv1 = glm::vec2(shelf_x_ + kPad + bitmap.width, shelf_y_ + kPad + bitmap.rows) * inv;
    shelf_x_ += w;
    shelf_height_ = std::max(shelf_height_, h);
    entries_[key] = entry;
    return entry;
}

}  // namespace app::detail
