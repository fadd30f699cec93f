/*
 * Builds, for one frame, a bitmask per 16-pixel tile saying which tesseract triangles may land in
 * it. triangle_tile_masks sizes and zeroes the word block, writes the header, projects each
 * triangle's three corners through to_clip and passes them to put_triangle. put_triangle marks
 * every tile when a corner cannot be projected. Otherwise it walks the tiles under the widened
 * bounding box and keeps those that no edge fully excludes. set_bit is the only writer of mask
 * bits and follows the header-then-two-words-per-tile layout.
 */
#include "tesseract_tiles.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace demo {

namespace {

// Both the footprint and each tile box are widened by this on every side, so rounding near a tile
// border cannot drop a triangle.
constexpr double kMarginPixels = 2.0;
// Corners this close to the camera plane (or behind it) have no useful
// projection.
constexpr float kNearestW = 1e-4f;

// Rounds up: 33 pixels give 3 tiles, 32 give 2, 0 gives 0.
std::uint32_t tiles_across(std::uint32_t pixels) { return (pixels + kTilePixels - 1) / kTilePixels; }

void set_bit(TileMasks& masks, std::uint32_t column, std::uint32_t row, std::size_t triangle) {
    // Header, then two words per tile in row-major order; triangles 0 to 31 use the first word and
    // 32 to 63 the second. Example: column 1, row 2 on a 5-column grid, triangle 40 gives 4 + 2 *
    // 11 + 1 = 27, bit 8.
    const std::size_t at = kTileHeaderWords + 2 * (std::size_t{row} * masks.columns + column) + triangle / 32;
    masks.words[at] |= std::uint32_t{1} << (triangle % 32);
}

// Conservative fallback: every tile then tests this triangle.
void put_everywhere(TileMasks& masks, std::size_t triangle) {
    for (std::uint32_t row = 0; row < masks.rows; ++row) {
        for (std::uint32_t column = 0; column < masks.columns; ++column) set_bit(masks, column, row, triangle);
    }
}

// Positive on the inner side of the edge a -> b of a triangle wound with
// `sign` (1 anticlockwise, -1 clockwise).
double inside_edge(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& p, double sign) {
    // The cross product of b - a and p - a, multiplied by sign so that clockwise triangles use the
    // same inside test.
    return sign * ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x));
}

// False only when the whole box lies outside one of the triangle's edges.
bool box_may_overlap(const std::array<glm::dvec2, 3>& corner, double sign, const glm::dvec2& low,
                     const glm::dvec2& high) {
    const std::array<glm::dvec2, 4> box{low, glm::dvec2{high.x, low.y}, high, glm::dvec2{low.x, high.y}};
    for (int edge = 0; edge < 3; ++edge) {
        const glm::dvec2& a = corner[edge];
        const glm::dvec2& b = corner[(edge + 1) % 3];
        // A box is rejected only when all four of its corners lie strictly outside one edge. A box
        // that passes may still miss the triangle, which only costs extra ray tests.
        const bool all_outside = std::all_of(box.begin(), box.end(),
                                             [&](const glm::dvec2& p) { return inside_edge(a, b, p, sign) < 0.0; });
        if (all_outside) return false;
    }
    return true;
}

void put_triangle(TileMasks& masks, std::size_t triangle, const std::array<glm::vec4, 3>& clip,
                  std::uint32_t width, std::uint32_t height) {
    std::array<glm::dvec2, 3> corner;
    for (std::size_t k = 0; k < 3; ++k) {
        const glm::vec4& c = clip[k];
        // w must exceed kNearestW before the divide; a corner at or behind the camera plane would
        // flip or blow up the projection.
        const bool usable = std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.w) && c.w > kNearestW;
        if (!usable) {
            put_everywhere(masks, triangle);
            return;
        }
        // Normalised device coordinates to the frame's pixels, as the
        // viewport maps them: y = 0 is the frame's first (bottom) row.
        corner[k] = {(static_cast<double>(c.x) / c.w * 0.5 + 0.5) * width,
                     (static_cast<double>(c.y) / c.w * 0.5 + 0.5) * height};
    }
    glm::dvec2 low = glm::min(corner[0], glm::min(corner[1], corner[2])) - kMarginPixels;
    glm::dvec2 high = glm::max(corner[0], glm::max(corner[1], corner[2])) + kMarginPixels;
    // A box wholly off the frame sets no bits.
    if (high.x < 0.0 || high.y < 0.0 || low.x > width || low.y > height) return;
    // Clamps to the grid, so a negative low floors to 0. At the high end, high.x = 650 on a
    // 640-pixel frame (40 columns) gives floor(650 / 16) = 40, which is clamped to 39.
    const auto first_column = static_cast<std::uint32_t>(std::max(0.0, std::floor(low.x / kTilePixels)));
    const auto first_row = static_cast<std::uint32_t>(std::max(0.0, std::floor(low.y / kTilePixels)));
    const std::uint32_t last_column =
        std::min(masks.columns - 1, static_cast<std::uint32_t>(std::floor(high.x / kTilePixels)));
    const std::uint32_t last_row = std::min(masks.rows - 1, static_cast<std::uint32_t>(std::floor(high.y / kTilePixels)));

    // Twice the signed screen area; its sign is the winding that inside_edge needs.
    const double area = (corner[1].x - corner[0].x) * (corner[2].y - corner[0].y) -
                        (corner[1].y - corner[0].y) * (corner[2].x - corner[0].x);
    // A sliver too thin to orient (seen edge-on, it is never hit anyway)
    // keeps its whole bounding box.
    const bool oriented = std::abs(area) > 1e-6;
    const double sign = area < 0.0 ? -1.0 : 1.0;
    for (std::uint32_t row = first_row; row <= last_row; ++row) {
        for (std::uint32_t column = first_column; column <= last_column; ++column) {
            const glm::dvec2 tile_low{double(column) * kTilePixels - kMarginPixels,
                                      double(row) * kTilePixels - kMarginPixels};
            // 16 + 2 * 2 = 20 pixels across, centred on the tile.
            const glm::dvec2 tile_high = tile_low + (kTilePixels + 2.0 * kMarginPixels);
            if (!oriented || box_may_overlap(corner, sign, tile_low, tile_high)) set_bit(masks, column, row, triangle);
        }
    }
}

}  // namespace

std::size_t tile_block_bytes(std::uint32_t width, std::uint32_t height) {
    return sizeof(std::uint32_t) * (kTileHeaderWords + 2 * std::size_t{tiles_across(width)} * tiles_across(height));
}

TileMasks triangle_tile_masks(std::span<const PackedVec3> vertices, const glm::mat4& to_clip, std::uint32_t width,
                              std::uint32_t height, std::uint32_t copy) {
    TileMasks masks;
    masks.columns = tiles_across(width);
    masks.rows = tiles_across(height);
    // Sized from tile_block_bytes, so this image matches the Tiles block byte for byte.
    masks.words.assign(tile_block_bytes(width, height) / sizeof(std::uint32_t), 0);
    masks.words[0] = masks.columns;
    masks.words[1] = masks.rows;
    masks.words[2] = copy;
    // A zero-size frame returns the header only.
    if (masks.columns == 0 || masks.rows == 0) return masks;
    // Stops at kTesseractTriangles or when the span holds no further whole triangle, so trailing
    // extra vertices are ignored.
    for (std::size_t triangle = 0; triangle < kTesseractTriangles && 3 * triangle + 2 < vertices.size(); ++triangle) {
        std::array<glm::vec4, 3> clip;
        for (std::size_t k = 0; k < 3; ++k) {
            const PackedVec3& p = vertices[3 * triangle + k];
            clip[k] = to_clip * glm::vec4(p.x, p.y, p.z, 1.0f);
        }
        put_triangle(masks, triangle, clip, width, height);
    }
    return masks;
}

}  // namespace demo
