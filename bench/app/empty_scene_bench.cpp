// Frames per second of an empty 2D scene at 1920 x 1080: one whole turn of
// the loop's drawing work (the view's clear, the scene's clear, an empty
// drawing rendered into the frame, the resolve, the sRGB encode into the
// window and the swap), waited for on the GPU. On a machine without a GPU
// this is the software renderer's figure.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "app/testing.hpp"

namespace {

void EmptySceneFrame(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    app::testing::Headless headless(width, height);
    app::App& app = headless.app();
    const float unit = static_cast<float>(height);
    bool ok = true;
    const auto view = [&](app::Frame frame) {
        frame.clear(app::srgb8(128, 0, 128));
        frame.clear(app::srgb8(0, 0, 0));
        const app::Draw draw = app.draw();
        const app::Draw scaled = draw.scale(unit);
        benchmark::DoNotOptimize(scaled);
        ok = ok && draw.to_frame(frame);
    };
    for (auto _ : state) {
        app.render_frame(headless.window(), view);
        app.present(headless.window());
        glFinish();
    }
    if (!ok) state.SkipWithError("draw fail");
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(EmptySceneFrame)
    ->Args({1920, 1080})
    ->Args({640, 360})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
