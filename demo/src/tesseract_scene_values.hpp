#pragma once
// The numbers of the tesseract scene as functions of its time, apart from
// any GPU work: the dolly zoom, the copies, the explosion and the credits.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "tesseract_geometry.hpp"

namespace demo {

// The uniform block of the ray tracer: four column-major 4 x 4 matrices.
struct Data {
    glm::mat4 world{1.0f};
    glm::mat4 iworld{1.0f};
    glm::mat4 view{1.0f};
    glm::mat4 proj{1.0f};
};
static_assert(sizeof(Data) == 256);

// The storage block: the corners and the linear colours of the 48 triangles.
struct Tris {
    std::array<PackedVec3, kTesseractPositions> vertices{};
    std::array<PackedVec3, kTesseractTriangles> colors{};
};
static_assert(sizeof(Tris) == 2304);

// The focal factor the ray tracer starts with: 1001.1 / 2.2.
inline constexpr float kStartFocal = 455.04544f;

// world the identity, iworld its inverse, view the camera at z = 2.5 looking
// down -z, proj a right-handed perspective with clip depth -1 to 1 between
// near 0.01 and far 10000.
Data make_tesseract_data(float focal, float aspect);

// A Tris image from exactly 144 positions and 48 colours; any other count is
// a broken invariant and stops the program.
Tris make_tris(const std::vector<PackedVec3>& positions, const std::vector<PackedVec3>& colors);

struct DollyZoom {
    float zoom = 0.0f;      // z: 0 at the start, 1 from ten seconds on
    float distance = 0.0f;  // D: the 4D viewing distance, 1001.1 down to 2.2
    float focal = 0.0f;     // f = 1 / tan(fov / 2), about D / 2.2
};
DollyZoom dolly_zoom(float scene_seconds);

extern const glm::mat4 kLargeOrientation;  // +45 degrees about y
extern const glm::mat4 kSmallOrientation;  // -45 degrees about y

// One large copy while the zoom runs, then five small ones orbiting it.
std::vector<TesseractInstance> tesseract_copies(float zoom, float progress);

// How far the faces have moved apart: 0 until twenty seconds in.
float explode_amount(float scene_seconds);

// The six lines of the credits.
inline constexpr std::string_view kCreditsText =
    "Zendivarus demoparty-hackathon\n5\xe2\x80\x93"
    "7 June 2026 Vumlo\nBe there or get squared\n\na small invitation by Varsolimpe\nvoiceover "
    "Ulvix\nthe rest tavik";

struct CreditsPlacement {
    float y = 0.0f;              // points from the centre, y up
    std::uint32_t font_size = 0;  // points
    float box_width = 0.0f;      // points
};
// Where the credits stand, once more than 25 seconds have passed; `unit` is
// the scene unit H in points.
std::optional<CreditsPlacement> credits_placement(float scene_seconds, float unit);

}  // namespace demo
