// The ray tracer on hand-made triangles, for both the production shader and
// the literal fixture: misses, one layer, edges, parallel rays, layer order
// and triangles at equal distance.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tesseract_gpu.hpp"

namespace demo {
namespace {

using testing::Pixels;
using testing::TraceShader;

// A 65 x 65 frame with f = 1 (a 90 degree view): the plane z = 0 seen from
// the camera at z = 2.5 spans x, y in [-2.5, 2.5], and pixel column c looks
// at x = 2.5 (2 (c + 0.5) / 65 - 1); column 32 looks straight along x = 0.
constexpr std::uint32_t kSize = 65;

float plane_coordinate(std::uint32_t pixel) { return 2.5f * (2.0f * (pixel + 0.5f) / kSize - 1.0f); }

// The pixel column (or row) whose centre looks closest at plane coordinate x.
std::uint32_t pixel_at(float x) {
    return static_cast<std::uint32_t>(std::lround((x / 2.5f + 1.0f) * kSize / 2.0f - 0.5f));
}

}  // namespace
}  // namespace demo
namespace demo::testing {
void PrintTo(const TraceShader& shader, std::ostream* out) { *out << shader.name; }
}  // namespace demo::testing
namespace demo {
namespace {

struct Triangle {
    glm::vec3 a, b, c;
    glm::vec3 colour;
};

class RayTracerTest : public ::testing::TestWithParam<TraceShader> {
protected:
    void SetUp() override {
        ASSERT_TRUE(gpu_.ready());
        renderer_.emplace(TesseractRenderer::create(gpu_.device(), 1, kSize, kSize, GetParam().source()));
    }

    // Shades every pixel (a screen-filling quad at z = 0 is rasterised) with
    // the given triangles in Tris; unused triangles are all zero and never hit.
    // No tile masks are uploaded, so every triangle is a candidate.
    Pixels trace(const std::vector<Triangle>& triangles) {
        Tris tris;
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            const auto& tri = triangles[t];
            tris.vertices[3 * t] = {tri.a.x, tri.a.y, tri.a.z};
            tris.vertices[3 * t + 1] = {tri.b.x, tri.b.y, tri.b.z};
            tris.vertices[3 * t + 2] = {tri.c.x, tri.c.y, tri.c.z};
            tris.colors[t] = {tri.colour.r, tri.colour.g, tri.colour.b};
        }
        const Data data = make_tesseract_data(1.0f, 1.0f);
        auto& device = gpu_.device();
        device.queue().write_buffer(renderer_->uniform_buffer(), 0, std::as_bytes(std::span(&data, 1)));
        device.queue().write_buffer(renderer_->storage_buffer(), 0, std::as_bytes(std::span(&tris, 1)));

        const float quad[] = {-3, -3, 0, 3, -3, 0, 3, 3, 0, -3, -3, 0, 3, 3, 0, -3, 3, 0};
        const gpu::Buffer vertices =
            device.create_buffer_init({"screen quad", gpu::bytes_of(quad), gpu::BufferUsage::Vertex});
        gpu::Texture target = gpu_.colour_target(kSize, kSize);
        auto encoder = device.create_command_encoder();
        renderer_->encode_draws(encoder, target.create_view(), std::span(&vertices, 1), 6);
        device.queue().submit(encoder.finish());
        EXPECT_THAT(gpu_.errors, ::testing::IsEmpty());
        return {kSize, kSize, target.read_rgba_f32()};
    }

    testing::OffscreenGpu gpu_;
    std::optional<TesseractRenderer> renderer_;
};

const glm::vec3 kLightBlue{0.41789f, 0.68669f, 0.79130f};
const glm::vec3 kDarkRed{0.05f, 0.0f, 0.0f};

glm::vec3 composite(glm::vec3 below, glm::vec3 layer) { return layer * below + 0.15f * layer; }

void expect_colour(const Pixels& pixels, std::uint32_t x, std::uint32_t y, glm::vec3 expected, const char* what) {
    const glm::vec4 got = pixels.at(x, y);
    // RGBA16F keeps about three decimal digits.
    EXPECT_NEAR(got.r, expected.r, 2e-3f * std::max(1.0f, expected.r)) << what << " at " << x << "," << y;
    EXPECT_NEAR(got.g, expected.g, 2e-3f * std::max(1.0f, expected.g)) << what << " at " << x << "," << y;
    EXPECT_NEAR(got.b, expected.b, 2e-3f * std::max(1.0f, expected.b)) << what << " at " << x << "," << y;
    EXPECT_EQ(got.a, 1.0f) << what;
}

TEST_P(RayTracerTest, ARayThatHitsNothingIsDarkRed) {
    // Triangle 0 lies off to the side; the zero triangles are degenerate.
    const Pixels pixels = trace({{{10, 10, 0}, {11, 10, 0}, {10, 11, 0}, kLightBlue}});
    for (std::uint32_t y = 0; y < kSize; y += 8) {
        for (std::uint32_t x = 0; x < kSize; x += 8) expect_colour(pixels, x, y, kDarkRed, "miss");
    }
}

TEST_P(RayTracerTest, OneLayerAwayFromItsEdgesAndOnThem) {
    // u runs along x and v along y from the corner (-1, -1): u = (x + 1) / 2.
    const Pixels pixels = trace({{{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, kLightBlue}});
    const glm::vec3 inside = composite(kDarkRed, kLightBlue);
    expect_colour(pixels, pixel_at(-0.4f), pixel_at(-0.4f), inside, "inside");
    EXPECT_NEAR(inside.r, 0.0836f, 1e-4f);
    EXPECT_NEAR(inside.g, 0.1030f, 1e-4f);
    EXPECT_NEAR(inside.b, 0.1187f, 1e-4f);

    const glm::vec3 outline = composite(kDarkRed, kLightBlue + glm::vec3(1.0f));
    const std::uint32_t near_u_edge = pixel_at(-0.975f);  // u about 0.012
    ASSERT_LT((plane_coordinate(near_u_edge) + 1.0f) / 2.0f, 0.02f);
    expect_colour(pixels, near_u_edge, pixel_at(-0.4f), outline, "u < 0.02");
    expect_colour(pixels, pixel_at(-0.4f), near_u_edge, outline, "v < 0.02");
    // Just inside the band's end: u about 0.035.
    const std::uint32_t past_band = pixel_at(-0.93f);
    ASSERT_GT((plane_coordinate(past_band) + 1.0f) / 2.0f, 0.025f);
    expect_colour(pixels, past_band, pixel_at(-0.4f), inside, "u > 0.02");
    // Along the long edge (u + v = 1) nothing lights up.
    const std::uint32_t diagonal = pixel_at(-0.05f);
    ASSERT_GT(plane_coordinate(diagonal) * 2.0f, -0.4f);
    expect_colour(pixels, diagonal, diagonal, inside, "near u + v = 1");
    // Outside the triangle the ray misses.
    expect_colour(pixels, pixel_at(0.6f), pixel_at(0.6f), kDarkRed, "outside");
}

TEST_P(RayTracerTest, ATriangleSeenEdgeOnIsNeverHit) {
    const std::uint32_t middle = kSize / 2;  // looks straight down -z at x = y = 0
    // Around the middle ray, a triangle with edges of 0.0005: its determinant
    // is 2.5e-7, below the threshold, so the ray passes as if parallel. Four
    // times larger (1.6e-5) it is hit.
    auto small = [](float edge) {
        return Triangle{{-0.3f * edge, -0.3f * edge, 0}, {0.7f * edge, -0.3f * edge, 0},
                        {-0.3f * edge, 0.7f * edge, 0}, kLightBlue};
    };
    expect_colour(trace({small(0.0005f)}), middle, middle, kDarkRed, "determinant 2.5e-7");
    expect_colour(trace({small(0.004f)}), middle, middle, composite(kDarkRed, kLightBlue), "determinant 1.6e-5");

    // A triangle in the plane x = 0, which holds the camera, is edge-on to
    // every ray that meets it.
    const Pixels pixels = trace({{{0, -2, -2}, {0, 2, -2}, {0, -2, 2}, kLightBlue}});
    for (std::uint32_t y = 0; y < kSize; y += 4) {
        for (std::uint32_t x = middle - 2; x <= middle + 2; ++x) expect_colour(pixels, x, y, kDarkRed, "edge-on");
    }
}

TEST_P(RayTracerTest, LayersCompositeFromTheFarthestToTheNearest) {
    const glm::vec3 red{0.9f, 0.1f, 0.2f};
    const glm::vec3 green{0.1f, 0.8f, 0.3f};
    // Listed near first: the order in Tris must not matter.
    const Triangle near_green{{-2, -2, 0.5f}, {2, -2, 0.5f}, {-2, 2, 0.5f}, green};
    const Triangle far_red{{-2, -2, -1}, {2, -2, -1}, {-2, 2, -1}, red};
    const Pixels pixels = trace({near_green, far_red});
    expect_colour(pixels, pixel_at(-0.5f), pixel_at(-0.5f), composite(composite(kDarkRed, red), green), "two layers");
}

TEST_P(RayTracerTest, TrianglesAtOneDistanceCountOnceWithTheLowestIndex) {
    const glm::vec3 red{0.9f, 0.1f, 0.2f};
    const glm::vec3 green{0.1f, 0.8f, 0.3f};
    const glm::vec3 blue{0.2f, 0.3f, 0.9f};
    // The same triangle three times: only the first counts, and once.
    const Triangle first{{-2, -2, 0}, {2, -2, 0}, {-2, 2, 0}, red};
    Triangle second = first;
    second.colour = green;
    Triangle behind{{-2, -2, -1}, {2, -2, -1}, {-2, 2, -1}, blue};
    const Pixels pixels = trace({behind, first, second});
    expect_colour(pixels, pixel_at(-0.5f), pixel_at(-0.5f), composite(composite(kDarkRed, blue), red),
                  "equal distance");
}

TEST_P(RayTracerTest, HitsBehindTheCameraDoNotCount) {
    const Triangle behind{{-9, -9, 4}, {9, -9, 4}, {-9, 9, 4}, glm::vec3(0.5f)};
    const Pixels pixels = trace({behind});
    expect_colour(pixels, pixel_at(-0.5f), pixel_at(-0.5f), kDarkRed, "behind the camera");
}

INSTANTIATE_TEST_SUITE_P(BothShaders, RayTracerTest,
                         ::testing::Values(testing::kProductionTrace, testing::kLiteralTrace),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace demo
