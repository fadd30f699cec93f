// The per-tile triangle masks that let the ray tracer skip triangles: a tile
// must list every triangle a ray through one of its pixel centres can meet.
// The rays here are cast independently, in double precision, straight from
// the camera and the projection.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tesseract_geometry.hpp"
#include "tesseract_scene_values.hpp"
#include "tesseract_tiles.hpp"

namespace demo {
namespace {

struct Frame {
    std::uint32_t width;
    std::uint32_t height;
    float focal;
};

// Builds the same object-to-clip matrix as the uniform block, proj × view × world, so the masks
// use the scene's camera.
glm::mat4 to_clip_for(const Frame& frame) {
    const Data data = make_tesseract_data(frame.focal, float(frame.width) / float(frame.height));
    return data.proj * data.view * data.world;
}

// The distance along the ray from the camera (object space: at z = 2.5,
// looking down -z) through the centre of pixel (x, y), or nothing on a miss.
std::optional<double> ray_hit(const Frame& frame, std::uint32_t x, std::uint32_t y, const PackedVec3& a,
                              const PackedVec3& b, const PackedVec3& c) {
    // Pixel centres map to normalised coordinates; for example, x = 0 at width 160 gives (0.5 /
    // 160) × 2 − 1 = −0.99375.
    const double aspect = double(frame.width) / double(frame.height);
    const double ndc_x = (x + 0.5) / frame.width * 2.0 - 1.0;
    const double ndc_y = (y + 0.5) / frame.height * 2.0 - 1.0;
    const glm::dvec3 orig{0.0, 0.0, 2.5};
    // Dividing by focal / aspect for x and by focal for y undoes proj[0][0] and proj[1][1].
    // Because the direction's z is −1, t comes out as the depth in front of the camera.
    const glm::dvec3 dir{ndc_x * aspect / frame.focal, ndc_y / frame.focal, -1.0};
    const glm::dvec3 v0{a.x, a.y, a.z}, v1{b.x, b.y, b.z}, v2{c.x, c.y, c.z};
    // Möller–Trumbore intersection: u and v are barycentric weights and t is the multiple of the
    // direction that reaches the hit.
    const glm::dvec3 e1 = v1 - v0, e2 = v2 - v0;
    const glm::dvec3 p = glm::cross(dir, e2);
    const double det = glm::dot(e1, p);
    // A determinant near zero means the ray runs along the triangle's plane, and that counts as a
    // miss.
    if (std::abs(det) < 1e-12) return std::nullopt;
    const glm::dvec3 s = orig - v0;
    const double u = glm::dot(s, p) / det;
    const glm::dvec3 q = glm::cross(s, e1);
    const double v = glm::dot(dir, q) / det;
    const double t = glm::dot(e2, q) / det;
    // The bounds include the edges, so a ray exactly on an edge counts as a hit. !(t > 0) also
    // rejects a NaN t.
    if (u < 0.0 || v < 0.0 || u + v > 1.0 || !(t > 0.0)) return std::nullopt;
    return t;
}

// The pixel's tile is found by integer division. Triangle t sits in bit t % 32 of word t / 32;
// triangle 37, for example, is bit 5 of word 1.
bool has_bit(const TileMasks& masks, std::uint32_t x, std::uint32_t y, std::size_t triangle) {
    const auto mask = masks.mask(x / kTilePixels, y / kTilePixels);
    return (mask[triangle / 32] >> (triangle % 32)) & 1u;
}

std::size_t bits_set(const TileMasks& masks) {
    std::size_t n = 0;
    // Counting starts after the header words, so only triangle bits are summed.
    for (std::size_t i = kTileHeaderWords; i < masks.words.size(); ++i) n += static_cast<std::size_t>(__builtin_popcount(masks.words[i]));
    return n;
}

// Rebuilds one copy's triangles as the scene would at scene second s. The faces are posed at
// application time 31 + s and then pushed apart by the explosion amount, and the result holds
// three positions per triangle.
std::vector<PackedVec3> scene_positions(float scene_seconds, std::size_t copy) {
    const auto quads = tesseract_quads();
    const auto vertices = tesseract_vertices();
    const auto colours = srgb_colours_to_linear(kFaceColours);
    const DollyZoom zoom = dolly_zoom(scene_seconds);
    const auto copies = tesseract_copies(zoom.zoom, scene_seconds / 42.0f);
    const auto faces = collect_tesseract_faces(quads, vertices, colours, 31.0f + scene_seconds, zoom.distance,
                                               copies.at(copy));
    return collect_triangle_positions(collect_face_triangles(faces, explode_amount(scene_seconds)));
}

TEST(TileMasks, EveryTriangleARayMeetsIsListedInItsTile) {
    struct Case {
        float seconds;
        std::size_t copy;
        Frame frame;
    };
    // The zoom, a small copy, the copies apart; frames that do and do not
    // divide into whole tiles.
    const Case cases[] = {
        {0.0f, 0, {160, 90, dolly_zoom(0.0f).focal}},    {6.0f, 0, {250, 130, dolly_zoom(6.0f).focal}},
        {15.0f, 0, {160, 90, dolly_zoom(15.0f).focal}},  {15.0f, 3, {250, 130, dolly_zoom(15.0f).focal}},
        {28.0f, 2, {160, 90, dolly_zoom(28.0f).focal}},  {34.0f, 0, {97, 61, dolly_zoom(34.0f).focal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scene second " + std::to_string(c.seconds) + ", copy " + std::to_string(c.copy));
        const auto positions = scene_positions(c.seconds, c.copy);
        const TileMasks masks =
            triangle_tile_masks(positions, to_clip_for(c.frame), c.frame.width, c.frame.height, std::uint32_t(c.copy));
        // The header holds columns, rows and the copy index. Tiles are 16 pixels, rounded up, so
        // 250 × 130 gives 16 × 9 tiles and 97 × 61 gives 7 × 4. Each tile then has two 32-bit
        // words.
        ASSERT_EQ(masks.words[0], masks.columns);
        ASSERT_EQ(masks.words[1], masks.rows);
        ASSERT_EQ(masks.words[2], c.copy);
        ASSERT_EQ(masks.columns, (c.frame.width + 15) / 16);
        ASSERT_EQ(masks.rows, (c.frame.height + 15) / 16);
        ASSERT_EQ(masks.words.size(), kTileHeaderWords + 2 * std::size_t{masks.columns} * masks.rows);

        std::size_t hits = 0, missing = 0;
        for (std::uint32_t y = 0; y < c.frame.height; ++y) {
            for (std::uint32_t x = 0; x < c.frame.width; ++x) {
                // Every pixel is checked against every triangle in double precision. A hit whose
                // triangle is absent from that pixel's tile counts as missing.
                for (std::size_t t = 0; t < kTesseractTriangles; ++t) {
                    if (!ray_hit(c.frame, x, y, positions[3 * t], positions[3 * t + 1], positions[3 * t + 2])) continue;
                    ++hits;
                    if (!has_bit(masks, x, y, t)) ++missing;
                }
            }
        }
        // A positive hit count shows that the copy is really in view, so zero missing is not met
        // trivially.
        EXPECT_GT(hits, 0u);
        EXPECT_EQ(missing, 0u) << "of " << hits << " ray hits";
        // Listing every triangle everywhere would pass the check above.
        EXPECT_LT(bits_set(masks), std::size_t{masks.columns} * masks.rows * kTesseractTriangles / 2);
    }
}

TEST(TileMasks, ASmallTriangleIsListedOnlyNearItsFootprint) {
    const Frame frame{320, 160, 2.0f};
    // A small triangle around the camera axis, 1.5 in front of the camera:
    // it projects onto a few pixels at the frame's centre.
    std::vector<PackedVec3> positions(kTesseractPositions, PackedVec3{0.0f, 0.0f, 100.0f});
    positions[0] = {-0.01f, -0.01f, 1.0f};
    positions[1] = {0.01f, -0.01f, 1.0f};
    // 320 × 160 pixels makes 20 × 10 tiles. The frame's centre (160, 80) lies on the border
    // between columns 9 and 10 and between rows 4 and 5, so the few covered pixels fall in those
    // four tiles.
    positions[2] = {0.0f, 0.01f, 1.0f};
    const TileMasks masks = triangle_tile_masks(std::span(positions).first(3), to_clip_for(frame), frame.width,
                                                frame.height);
    for (std::uint32_t row = 0; row < masks.rows; ++row) {
        for (std::uint32_t column = 0; column < masks.columns; ++column) {
            // Bit 0 of word 0 is triangle 0.
            const bool listed = masks.mask(column, row)[0] & 1u;
            const bool central = (column == 9 || column == 10) && (row == 4 || row == 5);
            EXPECT_EQ(listed, central) << "tile " << column << ", " << row;
        }
    }
}

TEST(TileMasks, TrianglesWithoutAUsableProjectionAreListedEverywhereOrNowhere) {
    const Frame frame{64, 48, 2.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        PackedVec3 a, b, c;
        bool everywhere;
    };
    // With the camera at z = 2.5 looking down −z, a corner at z = 3 is behind it and one at 2.5
    // lies on its plane. The last triangle projects to x ≈ 50 × 2 / 2.5 / (64 / 48) = 30 in
    // normalised coordinates, far outside the frame.
    const Case cases[] = {
        {"a corner behind the camera", {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 3.0f}, true},
        {"a corner on the camera plane", {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 2.5f}, true},
        {"a corner that is not a number", {0.0f, 0.0f, 0.0f}, {nan, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, true},
        {"wholly beside the frame", {50.0f, 0.0f, 0.0f}, {51.0f, 0.0f, 0.0f}, {50.0f, 1.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PackedVec3> positions{c.a, c.b, c.c};
        const TileMasks masks = triangle_tile_masks(positions, to_clip_for(frame), frame.width, frame.height);
        // With one triangle, everywhere means exactly one bit in each of the 4 × 3 tiles.
        EXPECT_EQ(bits_set(masks), c.everywhere ? std::size_t{masks.columns} * masks.rows : 0u);
    }
}

}  // namespace
}  // namespace demo
