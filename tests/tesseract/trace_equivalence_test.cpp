// The production ray tracer against the literal fixture over the scene:
// the zoom with one copy, six copies, and the copies coming apart.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "tesseract_gpu.hpp"

namespace demo {
namespace {

struct Difference {
    std::size_t covered = 0;    // pixels any copy was drawn on
    std::size_t differing = 0;  // pixels whose RGBA16F values differ at all
};

Difference compare(const testing::Pixels& a, const testing::Pixels& b) {
    Difference d;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        if (a.rgba[i + 3] != 0.0f || b.rgba[i + 3] != 0.0f) ++d.covered;
        for (int c = 0; c < 4; ++c) {
            if (a.rgba[i + c] != b.rgba[i + c]) {
                ++d.differing;
                break;
            }
        }
    }
    return d;
}

// The production renderer (a depth-only draw first, then the ray tracer over
// the triangles listed for each pixel's tile, layer by layer) against the
// literal one (one draw, every layer testing every triangle). They share the
// intersection code, so every pixel is proved bit-for-bit equal, not merely
// within a step of the 8-bit display value; the second frame does not divide
// into whole tiles.
TEST(TraceEquivalence, ProductionTraceGivesTheLiteralPixelsAcrossTheScene) {
    testing::OffscreenGpu gpu;
    ASSERT_TRUE(gpu.ready());
    struct Size {
        std::uint32_t width, height;
    };
    for (const Size size : {Size{320, 180}, Size{250, 130}}) {
        const std::uint32_t width = size.width, height = size.height;
        auto production = TesseractRenderer::create(gpu.device(), 1, width, height, testing::kProductionTrace.source());
        auto literal = TesseractRenderer::create(gpu.device(), 1, width, height, testing::kLiteralTrace.source(), false);

        // Scene seconds: the zoom, six copies from 10, apart from 20, the end.
        for (float seconds : {0.0f, 4.0f, 9.0f, 10.0f, 15.5f, 20.0f, 23.0f, 28.0f, 34.0f, 39.9f}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", scene second " +
                         std::to_string(seconds));
            const float progress = seconds / 42.0f;
            const float time = 31.0f + seconds;
            const auto fast = gpu.render_scene(production, width, height, time, progress);
            const auto slow = gpu.render_scene(literal, width, height, time, progress);
            const Difference d = compare(fast, slow);
            EXPECT_GT(d.covered, width * height / 50) << "the tesseract should cover part of the frame";
            EXPECT_EQ(d.differing, 0u) << "of " << d.covered << " covered pixels";
        }
    }
    EXPECT_THAT(gpu.errors, ::testing::IsEmpty());
}

}  // namespace
}  // namespace demo
