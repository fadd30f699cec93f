// Milliseconds per frame of the tesseract scene for the production ray
// tracer and the literal one, at 640 x 360 and 1920 x 1080, with the window's
// four samples and with one; each figure is the median of five runs. Each
// iteration renders one frame, cycling through three moments of the scene:
// one copy (s = 5), six copies (s = 15), six copies come apart (s = 28). The
// literal renderer draws each copy in a pass of its own with the literal
// shader, every fragment tracing every layer against all 48 triangles. The
// production one draws all copies in a nearest-triangle pass and then in the
// ray-traced pass, where only the fragment kept at a sample traces, testing
// only the triangles listed for its tile.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <cstdio>
#include <memory>

#include "gpu/offscreen_context.hpp"
#include "literal_trace_shader.hpp"
#include "tesseract_renderer.hpp"

namespace {

gpu::OffscreenContext& context() {
    static std::unique_ptr<gpu::OffscreenContext> made = [] {
        std::string why;
        auto c = gpu::OffscreenContext::create(&why);
        if (!c) std::fprintf(stderr, "no GL context: %s\n", why.c_str());
        return c;
    }();
    return *made;
}

void render_frames(benchmark::State& state, shaders::ShaderSource fragment, bool nearest_first = true) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    const auto samples = static_cast<std::uint32_t>(state.range(2));
    gpu::Device& device = context().device();
    auto renderer = demo::TesseractRenderer::create(device, samples, width, height, fragment, nearest_first);
    const gpu::Texture target = device.create_texture({"bench frame", {width, height, 1}, 1, samples,
                                                       gpu::TextureFormat::Rgba16Float,
                                                       gpu::TextureUsage::RenderAttachment});
    static const float only = getenv("MOMENT") ? float(atof(getenv("MOMENT"))) : -1.0f;
    const std::array<float, 3> moments = only >= 0 ? std::array<float, 3>{only, only, only} : std::array<float, 3>{5.0f, 15.0f, 28.0f};
    auto render = [&](float seconds) {
        auto encoder = device.create_command_encoder("bench frame");
        renderer.encode_copies(encoder, target.create_view(), 31.0f + seconds, seconds / 42.0f);
        device.queue().submit(encoder.finish());
        glFinish();
    };
    // The driver compiles the shaders at their first draw; keep that out.
    render(moments[0]);
    std::size_t frame = 0;
    for (auto _ : state) render(moments[frame++ % moments.size()]);
}

std::string load(const char* path) { std::ifstream f(path); std::stringstream ss; ss << f.rdbuf(); return ss.str(); }
void production(benchmark::State& state) {
  static std::string text = getenv("FRAG") ? load(getenv("FRAG")) : std::string(shaders::tesseract_fragment().text);
  render_frames(state, {"x", text}, !getenv("NODEPTH")); }
void literal(benchmark::State& state) { render_frames(state, fixtures::literal_trace_fragment(), false); }

}  // namespace

// Arguments: width, height, samples.
BENCHMARK(production)
    ->ArgsProduct({{640}, {360}, {4, 1}})
    ->ArgsProduct({{1920}, {1080}, {4, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(literal)
    ->ArgsProduct({{640}, {360}, {4, 1}})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(literal)
    ->ArgsProduct({{1920}, {1080}, {4, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
