#pragma once
// The tesseract as triangles: its 24 square faces rotated in two planes of 4D
// space, projected to 3D along w, placed by one drawn copy, optionally pushed
// apart face by face, and flattened into the layout of the GPU block `Tris`.
// Rebuilt on the CPU for every copy of every frame.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/glm.hpp>

namespace demo {

// Three f32 without padding, as the shaders' PackedVec3.
struct PackedVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const PackedVec3&, const PackedVec3&) = default;
};
static_assert(sizeof(PackedVec3) == 12);

// One drawn copy: orientation, then scale, then position.
struct TesseractInstance {
    float scale = 1.0f;
    glm::vec3 position{0.0f};
    glm::mat4 orientation{1.0f};  // four columns
};

// One projected quad; p0-p1 and p2-p3 are opposite edges, p0 and p3 diagonal.
struct TesseractFace {
    glm::vec3 p0{0.0f};
    glm::vec3 p1{0.0f};
    glm::vec3 p2{0.0f};
    glm::vec3 p3{0.0f};
    glm::vec4 color{0.0f};  // linear RGBA
};

struct TriangleVertex {
    glm::vec3 position{0.0f};
    glm::vec4 color{0.0f};
};

struct FaceTriangle {
    std::array<TriangleVertex, 3> vertices;
};

using TesseractQuad = std::array<std::uint32_t, 4>;

struct Srgb8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

inline constexpr std::size_t kTesseractFaces = 24;
inline constexpr std::size_t kTesseractTriangles = 48;
inline constexpr std::size_t kTesseractPositions = 144;

// The cube at w = -1, the cube at w = +1, and the squares joining them.
extern const std::array<TesseractQuad, 6> kLowCubeQuads;
extern const std::array<TesseractQuad, 6> kHighCubeQuads;
extern const std::array<TesseractQuad, 12> kConnectingQuads;
// The three lists chained, in face order.
std::array<TesseractQuad, kTesseractFaces> tesseract_quads();

// Vertex k has x, y, z, w from bits 0 to 3 of k: a clear bit is -1, a set bit +1.
std::array<glm::vec4, 16> tesseract_vertices();

// Light blue for the low cube, medium purple for the high one, floral white
// for the connecting squares.
extern const std::array<Srgb8, kTesseractFaces> kFaceColours;

// Each 8-bit sRGB colour decoded to linear RGBA with alpha 1.
std::array<glm::vec4, kTesseractFaces> srgb_colours_to_linear(
    const std::array<Srgb8, kTesseractFaces>& colours);

// The four corners of one quad after rotation (angles T and 1.5 T), the
// perspective divide by D - w and the copy's placement.
TesseractFace project_tesseract_face(const TesseractQuad& quad, std::span<const glm::vec4, 16> vertices,
                                     glm::vec4 color, float time, float distance,
                                     const TesseractInstance& instance);

// Appends the next face; its colour is the entry at its face number modulo 24.
void project_tesseract_faces(std::vector<TesseractFace>& faces, const TesseractQuad& quad,
                             std::span<const glm::vec4, 16> vertices,
                             std::span<const glm::vec4, kTesseractFaces> colours, float time,
                             float distance, const TesseractInstance& instance);

std::vector<TesseractFace> collect_tesseract_faces(std::span<const TesseractQuad> quads,
                                                   std::span<const glm::vec4, 16> vertices,
                                                   std::span<const glm::vec4, kTesseractFaces> colours,
                                                   float time, float distance,
                                                   const TesseractInstance& instance);

// The face's two triangles (p0, p1, p2) and (p3, p2, p1), both moved by
// `explode` times the face centre and coloured (r, g, b, 0.5).
std::array<FaceTriangle, 2> next_face_triangle(const TesseractFace& face, float explode);
std::vector<FaceTriangle> collect_face_triangles(std::span<const TesseractFace> faces, float explode);

// The three corners of each triangle, in order.
std::vector<PackedVec3> collect_triangle_positions(std::span<const FaceTriangle> triangles);
// The r, g, b of each triangle's first corner.
std::vector<PackedVec3> collect_triangle_colors(std::span<const FaceTriangle> triangles);

}  // namespace demo
