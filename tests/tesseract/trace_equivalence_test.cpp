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

// The production renderer (all copies in a nearest-triangle pass, then in the
// ray-traced pass, where only each sample's kept fragment traces, over the
// triangles listed for its tile) against the literal one (a pass per copy,
// every fragment and every layer testing every triangle). They share the
// intersection code, so every pixel is proved bit-for-bit equal, not merely
// within a step of the 8-bit display value; the second frame does not divide
// into whole tiles, the third has four samples a pixel, as the window does.
TEST(TraceEquivalence, ProductionTraceGivesTheLiteralPixelsAcrossTheScene) {
    testing::OffscreenGpu gpu;
    ASSERT_TRUE(gpu.ready());
    struct Frame {
        std::uint32_t width, height, samples;
    };
    for (const Frame frame : {Frame{320, 180, 1}, Frame{250, 130, 1}, Frame{192, 108, 4}}) {
        const std::uint32_t width = frame.width, height = frame.height;
        auto production =
            TesseractRenderer::create(gpu.device(), frame.samples, width, height, testing::kProductionTrace.source());
        auto literal = TesseractRenderer::create(gpu.device(), frame.samples, width, height,
                                                 testing::kLiteralTrace.source(), false);

        // Scene seconds: the zoom, six copies from 10, apart from 20, the end.
        for (float seconds : {0.0f, 4.0f, 9.0f, 10.0f, 15.5f, 20.0f, 23.0f, 28.0f, 34.0f, 39.9f}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " x " +
                         std::to_string(frame.samples) + ", scene second " + std::to_string(seconds));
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

// Whatever the frame's colour and the renderer's depth held before, the
// frame's first pass clears both: a frame drawn over a green frame and a depth
// of 0 everywhere (nearer than anything) equals one drawn on fresh targets.
// The copies drawn after the first keep what the earlier ones drew.
TEST(TraceEquivalence, TheFirstPassClearsColourAndDepthAndLaterCopiesKeepTheEarlierOnes) {
    testing::OffscreenGpu gpu;
    ASSERT_TRUE(gpu.ready());
    constexpr std::uint32_t width = 160, height = 90;
    for (const testing::TraceShader* shader : {&testing::kProductionTrace, &testing::kLiteralTrace}) {
        SCOPED_TRACE(shader->name);
        auto renderer =
            TesseractRenderer::create(gpu.device(), 1, width, height, shader->source(), shader == &testing::kProductionTrace);
        const float seconds = 15.0f;  // six copies
        const auto fresh = gpu.render_scene(renderer, width, height, 31.0f + seconds, seconds / 42.0f);

        gpu::Texture target = gpu.colour_target(width, height);
        auto encoder = gpu.device().create_command_encoder("dirty targets");
        encoder
            .begin_render_pass({"dirty",
                                {{target.create_view(), std::nullopt, gpu::LoadOp::Clear, {0.0, 1.0, 0.0, 1.0}}},
                                gpu::RenderPassDepthStencilAttachment{renderer.depth_view(), gpu::LoadOp::Clear, 0.0f}})
            .end();
        renderer.encode_copies(encoder, target.create_view(), 31.0f + seconds, seconds / 42.0f);
        gpu.device().queue().submit(encoder.finish());
        const testing::Pixels dirty{width, height, target.read_rgba_f32()};

        EXPECT_EQ(compare(fresh, dirty).differing, 0u);
        EXPECT_EQ(dirty.at(0, 0), glm::vec4(0.0f)) << "a corner no copy covers";
        EXPECT_EQ(dirty.at(width / 2, height / 2).a, 1.0f) << "the large copy, drawn first, at the centre";
    }
    EXPECT_THAT(gpu.errors, ::testing::IsEmpty());
}

// A frame of another size rebuilds the depth target, the nearest-triangle
// target and the tile masks before its first pass: the resized renderer draws
// what one made at that size draws, growing and shrinking.
TEST(TraceEquivalence, AFrameOfAnotherSizeIsDrawnAsByARendererMadeForIt) {
    testing::OffscreenGpu gpu;
    ASSERT_TRUE(gpu.ready());
    auto resized = TesseractRenderer::create(gpu.device(), 1, 160, 90);
    const float seconds = 15.0f;
    gpu.render_scene(resized, 160, 90, 31.0f + seconds, seconds / 42.0f);
    struct Size {
        std::uint32_t width, height;
    };
    for (const Size size : {Size{250, 130}, Size{97, 61}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const auto drawn = gpu.render_scene(resized, size.width, size.height, 31.0f + seconds, seconds / 42.0f);
        EXPECT_EQ(resized.depth_descriptor().size, (gpu::Extent3d{size.width, size.height, 1}));
        auto made_for_it = TesseractRenderer::create(gpu.device(), 1, size.width, size.height);
        const auto expected = gpu.render_scene(made_for_it, size.width, size.height, 31.0f + seconds, seconds / 42.0f);
        const Difference d = compare(drawn, expected);
        EXPECT_GT(d.covered, 0u);
        EXPECT_EQ(d.differing, 0u);
    }
    EXPECT_THAT(gpu.errors, ::testing::IsEmpty());
}

}  // namespace
}  // namespace demo
