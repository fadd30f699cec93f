/*
 * Computes the tesseract scene's per-frame numbers on the CPU from its time alone: the ray
 * tracer's matrices, the packed triangle block, the dolly-zoom distance and focal factor, the
 * copies' placements, the explosion and the credits' placement.
 */
#include "tesseract_scene_values.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace demo {

Data make_tesseract_data(float focal, float aspect) {
    constexpr float near = 0.01f;
    constexpr float far = 10000.0f;
    Data data;
    data.world = glm::mat4(1.0f);
    data.iworld = glm::inverse(data.world);
    data.view = glm::mat4(1.0f);
    data.view[3] = glm::vec4(0.0f, 0.0f, -2.5f, 1.0f);
    data.proj = glm::mat4(0.0f);
    // With aspect 16/9, x gets focal × 0.5625, so a square stays square on a wide frame.
    data.proj[0][0] = focal / aspect;
    data.proj[1][1] = focal;
    data.proj[2][2] = (far + near) / (near - far);
    // Puts -z of eye space into w; proj[2][2] ≈ -1.000002 and proj[3][2] ≈ -0.02 map z = -0.01 to
    // -1 and z = -10000 to +1.
    data.proj[2][3] = -1.0f;
    data.proj[3][2] = 2.0f * far * near / (near - far);
    return data;
}

Tris make_tris(const std::vector<PackedVec3>& positions, const std::vector<PackedVec3>& colors) {
    // Guards the sizes before copying; with these counts both copies fill the arrays exactly.
    if (positions.size() != kTesseractPositions || colors.size() != kTesseractTriangles) {
        // The face tables fix both counts; no input reaches this.
        std::fprintf(stderr, "tesseract geometry has %zu positions and %zu colours\n", positions.size(),
                     colors.size());
        std::abort();
    }
    Tris tris;
    tris.vertices.fill({0.0f, 0.0f, 0.0f});
    tris.colors.fill({1.0f, 0.0f, 0.0f});
    std::copy(positions.begin(), positions.end(), tris.vertices.begin());
    std::copy(colors.begin(), colors.end(), tris.colors.begin());
    return tris;
}

DollyZoom dolly_zoom(float scene_seconds) {
    DollyZoom zoom;
    zoom.zoom = std::min(0.1f * scene_seconds, 1.0f);
    // At 0 s distance is 1001.1; at 5 s zoom 0.5 gives 1 - 0.5⁵ = 0.96875, so distance ≈ 33.42;
    // from 10 s it is ≈ 2.2.
    zoom.distance = 1001.1f - 998.89996f * (1.0f - std::pow(1.0f - zoom.zoom, 5.0f));
    const float fov = 2.0f * std::atan(2.2f / zoom.distance);
    // Reduces to distance / 2.2: 455.045 at 0 s, ≈ 15.19 at 5 s, ≈ 1 from 10 s.
    zoom.focal = 1.0f / std::tan(fov / 2.0f);
    return zoom;
}

const glm::mat4 kLargeOrientation{{0.70710677f, 0.0f, -0.70710677f, 0.0f},
                                  {0.0f, 1.0f, 0.0f, 0.0f},
                                  {0.70710677f, 0.0f, 0.70710677f, 0.0f},
                                  {0.0f, 0.0f, 0.0f, 1.0f}};
const glm::mat4 kSmallOrientation{{0.70710677f, 0.0f, 0.70710677f, 0.0f},
                                  {0.0f, 1.0f, 0.0f, 0.0f},
                                  {-0.70710677f, 0.0f, 0.70710677f, 0.0f},
                                  {0.0f, 0.0f, 0.0f, 1.0f}};

std::vector<TesseractInstance> tesseract_copies(float zoom, float progress) {
    std::vector<TesseractInstance> copies;
    copies.push_back({1.0f, glm::vec3(0.0f), kLargeOrientation});
    // Zoom below 1 keeps only the large copy.
    if (zoom < 1.0f) return copies;
    constexpr float kTwoPi = 6.2831855f;
    constexpr float kCos72 = 0.30901697f;
    constexpr float kSin72 = 0.95105654f;
    // At progress 0.25, q0 is 1.05 turns, so the five copies stand at 18°, 90°, 162°, 234° and
    // 306°.
    const float q0 = 4.2000003f * progress * kTwoPi;
    float c = std::cos(q0);
    float s = std::sin(q0);
    for (int k = 0; k < 5; ++k) {
        copies.push_back({0.2f, glm::vec3(1.3f * c * 1.7777778f, 1.3f * s, 0.0f), kSmallOrientation});
        // Advances the angle by 72° with the angle-sum formulas; next_c holds the new cosine
        // because s is updated from the old c.
        const float next_c = c * kCos72 - s * kSin72;
        s = s * kCos72 + c * kSin72;
        c = next_c;
    }
    return copies;
}

float explode_amount(float scene_seconds) {
    // Grows with the square of time past 20 s: 30 s gives 0.02 × 10² = 2.
    const float past = std::max(scene_seconds - 20.0f, 0.0f);
    return 0.02f * past * past;
}

std::optional<CreditsPlacement> credits_placement(float scene_seconds, float unit) {
    // Written as a negated comparison so a NaN time also returns nothing.
    if (!(scene_seconds > 25.0f)) return std::nullopt;
    CreditsPlacement placement;
    // Starts one unit below the centre at 25 s and rises 0.12 units per second, reaching the
    // centre near 33.3 s.
    placement.y = ((scene_seconds - 25.0f) * 0.12f - 1.0f) * unit;
    const float size = 0.06f * unit;
    // A non-positive or NaN size gives 0, and sizes of 2³² or more saturate; otherwise it
    // truncates, so unit 600 gives 36.
    if (!(size > 0.0f)) {
        placement.font_size = 0;
    } else if (size >= 4294967296.0f) {
        placement.font_size = std::numeric_limits<std::uint32_t>::max();
    } else {
        placement.font_size = static_cast<std::uint32_t>(size);
    }
    placement.box_width = 1.7777778f * unit;
    return placement;
}

}  // namespace demo
