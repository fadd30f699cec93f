#pragma once
// Which of the tesseract's triangles a ray through each 16 x 16 pixel tile of
// the frame can meet. The ray tracer tests only those: a triangle whose
// on-screen footprint misses a tile is missed by every ray cast for it, so
// leaving it out changes no pixel, and most tiles meet a handful of the 48.

#include <cstdint>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>

#include "tesseract_geometry.hpp"

namespace demo {

inline constexpr std::uint32_t kTilePixels = 16;

// The image of the shaders' Tiles block: the grid's columns and rows, the
// copy's number and a spare word, then for every tile, row by row from the
// bottom (the frame's first row), two words whose bit j (j < 32 in the first
// word, j - 32 in the second) is set when triangle j may cover a pixel centre
// of the tile.
inline constexpr std::size_t kTileHeaderWords = 4;

struct TileMasks {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::vector<std::uint32_t> words;  // the header, then the masks

    std::span<const std::uint32_t> mask(std::uint32_t column, std::uint32_t row) const {
        return std::span<const std::uint32_t>(words).subspan(
            kTileHeaderWords + 2 * (std::size_t{row} * columns + column), 2);
    }
};

// Bytes of the Tiles block for a frame of `width` x `height` pixels.
std::size_t tile_block_bytes(std::uint32_t width, std::uint32_t height);

// The block for copy number `copy` whose triangles `vertices` (three corners
// each) are seen through `to_clip` (projection x view x world) on a frame of
// `width` x `height` pixels. Each footprint is widened by two pixels, far more than the
// rounding of the rasteriser and of the ray test; a triangle reaching behind
// the camera, or with a corner that is not finite, is put in every tile.
TileMasks triangle_tile_masks(std::span<const PackedVec3> vertices, const glm::mat4& to_clip, std::uint32_t width,
                              std::uint32_t height, std::uint32_t copy = 0);

}  // namespace demo
