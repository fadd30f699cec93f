#include <benchmark/benchmark.h>

#include "floor_grid.hpp"
#include "scroller_layout.hpp"

namespace {

// One frame's floor: up to 121 projected lines and six skyline meshes, the
// two generators seeded afresh.
void BM_FloorGrid(benchmark::State& state) {
    float a = 0.0f;
    for (auto _ : state) {
        demo::FloorGrid grid = demo::build_floor_grid(a, 1.5f);
        benchmark::DoNotOptimize(grid);
        a = a < 1.0f ? a + 0.001f : 0.0f;
    }
}
BENCHMARK(BM_FloorGrid);

void BM_InvitationLayout(benchmark::State& state) {
    float v = 0.0f;
    for (auto _ : state) {
        demo::InvitationLayout layout = demo::invitation_layout(v, 0.0f, 1080.0f);
        benchmark::DoNotOptimize(layout);
        v = v < 1.0f ? v + 0.001f : 0.0f;
    }
}
BENCHMARK(BM_InvitationLayout);

}  // namespace
