#pragma once
// Renders the ray tracer without a display: a hidden GL context, a
// single-sampled RGBA16F target read back as floats.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu/gpu.hpp"
#include "gpu/offscreen_context.hpp"
#include "literal_trace_shader.hpp"
#include "tesseract_renderer.hpp"
#include "tesseract_scene_values.hpp"

namespace demo::testing {

struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> rgba;  // bottom row first
    glm::vec4 at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

// The two ray tracers under test: the program's and the literal fixture.
struct TraceShader {
    const char* name;
    shaders::ShaderSource (*source)();
};
inline const TraceShader kProductionTrace{"production", shaders::tesseract_fragment};
inline const TraceShader kLiteralTrace{"literal", fixtures::literal_trace_fragment};

class OffscreenGpu {
public:
    OffscreenGpu() {
        std::string why;
        context_ = gpu::OffscreenContext::create(&why);
        if (!context_) ADD_FAILURE() << why;
        if (context_) {
            context_->device().set_error_handler([this](const gpu::Error& e) {
                errors.push_back(e.label + ": " + e.message);
            });
        }
    }
    bool ready() const { return context_ != nullptr; }
    gpu::Device& device() { return context_->device(); }

    gpu::Texture colour_target(std::uint32_t width, std::uint32_t height, std::uint32_t samples = 1) {
        return device().create_texture({"test frame", {width, height, 1}, 1, samples,
                                        gpu::TextureFormat::Rgba16Float, gpu::TextureUsage::RenderAttachment});
    }

    // One scene frame of the tesseract copies at application time `time`,
    // drawn with the renderer's sample count and resolved to one sample.
    Pixels render_scene(TesseractRenderer& renderer, std::uint32_t width, std::uint32_t height, float time,
                        float progress) {
        const std::uint32_t samples = renderer.depth_descriptor().sample_count;
        gpu::Texture target = colour_target(width, height, samples);
        auto encoder = device().create_command_encoder("test frame");
        renderer.encode_copies(encoder, target.create_view(), time, progress);
        if (samples == 1) {
            device().queue().submit(encoder.finish());
            return {width, height, target.read_rgba_f32()};
        }
        gpu::Texture resolved = colour_target(width, height);
        encoder
            .begin_render_pass(
                {"resolve", {{target.create_view(), resolved.create_view(), gpu::LoadOp::Load, {}}}, {}})
            .end();
        device().queue().submit(encoder.finish());
        return {width, height, resolved.read_rgba_f32()};
    }

    std::vector<std::string> errors;

private:
    std::unique_ptr<gpu::OffscreenContext> context_;
};

}  // namespace demo::testing
