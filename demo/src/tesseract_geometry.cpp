/*
 * Builds a spinning tesseract as coloured translucent triangles from fixed tables of 16 vertices
 * and 24 square faces. Each face's corners are turned in the xy and zw planes, projected from 4D
 * by dividing by distance minus w, and placed with an instance's orientation, scale and position.
 * Faces are coloured by their position in the output, so the order from tesseract_quads decides
 * the colours. Each face then splits into two triangles, optionally pushed out from the origin,
 * which are flattened into position and colour arrays.
 */
#include "tesseract_geometry.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace demo {

// These are the faces of the cube at w = -1, vertices 0 to 7. Each quad lists its first and last
// corners as diagonal, as next_face_triangle expects.
const std::array<TesseractQuad, 6> kLowCubeQuads = {{
    {0, 1, 2, 3}, {6, 7, 4, 5}, {4, 5, 0, 1}, {7, 6, 3, 2}, {6, 4, 2, 0}, {5, 7, 1, 3},
}};

const std::array<TesseractQuad, 6> kHighCubeQuads = {{
    {8, 9, 10, 11}, {14, 15, 12, 13}, {12, 13, 8, 9}, {15, 14, 11, 10}, {14, 12, 10, 8}, {13, 15, 9, 11},
}};

// Each of these faces pairs an edge of the low cube with the same edge 8 indices up, so a corner
// and its partner differ only in w.
const std::array<TesseractQuad, 12> kConnectingQuads = {{
    {0, 1, 8, 9},
    {3, 2, 11, 10},
    {2, 0, 10, 8},
    {1, 3, 9, 11},
    {4, 5, 12, 13},
    {7, 6, 15, 14},
    {6, 4, 14, 12},
    {5, 7, 13, 15},
    {4, 12, 0, 8},
    {5, 13, 1, 9},
    {6, 14, 2, 10},
    {7, 15, 3, 11},
}};

namespace {
constexpr Srgb8 kLightBlue{173, 216, 230};
constexpr Srgb8 kMediumPurple{147, 112, 219};
constexpr Srgb8 kFloralWhite{255, 250, 240};
}  // namespace

// One colour per face in tesseract_quads order: the low cube, the high cube, then the twelve
// joining faces.
const std::array<Srgb8, kTesseractFaces> kFaceColours = {
    kLightBlue,    kLightBlue,    kLightBlue,    kLightBlue,    kLightBlue,    kLightBlue,
    kMediumPurple, kMediumPurple, kMediumPurple, kMediumPurple, kMediumPurple, kMediumPurple,
    kFloralWhite,  kFloralWhite,  kFloralWhite,  kFloralWhite,  kFloralWhite,  kFloralWhite,
    kFloralWhite,  kFloralWhite,  kFloralWhite,  kFloralWhite,  kFloralWhite,  kFloralWhite,
};

std::array<TesseractQuad, kTesseractFaces> tesseract_quads() {
    std::array<TesseractQuad, kTesseractFaces> quads{};
    auto out = quads.begin();
    for (const auto& q : kLowCubeQuads) *out++ = q;
    for (const auto& q : kHighCubeQuads) *out++ = q;
    for (const auto& q : kConnectingQuads) *out++ = q;
    return quads;
}

std::array<glm::vec4, 16> tesseract_vertices() {
    std::array<glm::vec4, 16> vertices{};
    for (std::uint32_t k = 0; k < 16; ++k) {
        // Bit i of the index gives coordinate i: index 5, binary 0101, becomes (1, -1, 1, -1).
        auto coordinate = [k](std::uint32_t bit) { return (k >> bit) & 1u ? 1.0f : -1.0f; };
        vertices[k] = {coordinate(0), coordinate(1), coordinate(2), coordinate(3)};
    }
    return vertices;
}

std::array<glm::vec4, kTesseractFaces> srgb_colours_to_linear(
    const std::array<Srgb8, kTesseractFaces>& colours) {
    auto decode = [](std::uint8_t value) {
        const double c = value / 255.0;
        // This is the sRGB decoding curve: 10 gives 10/255/12.92, about 0.003, and 128 gives about
        // 0.216.
        return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    };
    std::array<glm::vec4, kTesseractFaces> linear{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        linear[i] = {decode(colours[i].r), decode(colours[i].g), decode(colours[i].b), 1.0f};
    }
    return linear;
}

TesseractFace project_tesseract_face(const TesseractQuad& quad, std::span<const glm::vec4, 16> vertices,
                                     glm::vec4 color, float time, float distance,
                                     const TesseractInstance& instance) {
    const float a = time;
    // The zw plane turns 1.5 times as fast as the xy plane.
    const float b = 1.5f * time;
    const float cos_a = std::cos(a), sin_a = std::sin(a);
    const float cos_b = std::cos(b), sin_b = std::sin(b);
    std::array<glm::vec3, 4> corners{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (quad[i] >= 16) {
            // The quad tables are fixed; no input reaches this.
            std::fprintf(stderr, "tesseract vertex %u does not exist\n", quad[i]);
            std::abort();
        }
        const glm::vec4 v = vertices[quad[i]];
        const float x = v.x * cos_a - v.y * sin_a;
        const float y = v.x * sin_a + v.y * cos_a;
        const float z = v.z * cos_b - v.w * sin_b;
        const float w = v.z * sin_b + v.w * cos_b;
        // After the turn |w| is at most √2, so the divisor stays positive only while distance
        // exceeds √2. At time 0 with distance 3, vertex 0 maps to (-0.25, -0.25, -0.25).
        const glm::vec3 q = glm::vec3(x, y, z) / (distance - w);
        const glm::mat4& o = instance.orientation;
        // The orientation is applied to q with a w of 1, so its fourth column adds a translation
        // before scaling.
        const glm::vec4 r = q.x * o[0] + q.y * o[1] + q.z * o[2] + o[3];
        corners[i] = instance.position + instance.scale * glm::vec3(r);
    }
    return {corners[0], corners[1], corners[2], corners[3], color};
}

void project_tesseract_faces(std::vector<TesseractFace>& faces, const TesseractQuad& quad,
                             std::span<const glm::vec4, 16> vertices,
                             std::span<const glm::vec4, kTesseractFaces> colours, float time,
                             float distance, const TesseractInstance& instance) {
    // The colour depends on how many faces are already collected, so the i-th face gets colour i
    // mod 24, whatever the quad.
    const glm::vec4 color = colours[faces.size() % kTesseractFaces];
    faces.push_back(project_tesseract_face(quad, vertices, color, time, distance, instance));
}

std::vector<TesseractFace> collect_tesseract_faces(std::span<const TesseractQuad> quads,
                                                   std::span<const glm::vec4, 16> vertices,
                                                   std::span<const glm::vec4, kTesseractFaces> colours,
                                                   float time, float distance,
                                                   const TesseractInstance& instance) {
    std::vector<TesseractFace> faces;
    faces.reserve(quads.size());
    for (const auto& quad : quads) {
        project_tesseract_faces(faces, quad, vertices, colours, time, distance, instance);
    }
    return faces;
}

std::array<FaceTriangle, 2> next_face_triangle(const TesseractFace& face, float explode) {
    // explode scales the face's centre, pushing the face out from the origin: 0 leaves it in
    // place, and 1 moves it by its own centre.
    const glm::vec3 offset = explode * ((face.p0 + face.p1 + face.p2 + face.p3) / 4.0f);
    const glm::vec4 color{face.color.r, face.color.g, face.color.b, 0.5f};
    auto corner = [&](glm::vec3 p) { return TriangleVertex{p + offset, color}; };
    // The two triangles share the p1–p2 diagonal, so p0 and p3 must be opposite corners.
    return {{
        {{corner(face.p0), corner(face.p1), corner(face.p2)}},
        {{corner(face.p3), corner(face.p2), corner(face.p1)}},
    }};
}

std::vector<FaceTriangle> collect_face_triangles(std::span<const TesseractFace> faces, float explode) {
    std::vector<FaceTriangle> triangles;
    triangles.reserve(faces.size() * 2);
    for (const auto& face : faces) {
        for (const auto& triangle : next_face_triangle(face, explode)) triangles.push_back(triangle);
    }
    return triangles;
}

std::vector<PackedVec3> collect_triangle_positions(std::span<const FaceTriangle> triangles) {
    std::vector<PackedVec3> positions;
    positions.reserve(triangles.size() * 3);
    for (const auto& triangle : triangles) {
        for (const auto& v : triangle.vertices) positions.push_back({v.position.x, v.position.y, v.position.z});
    }
    return positions;
}

std::vector<PackedVec3> collect_triangle_colors(std::span<const FaceTriangle> triangles) {
    std::vector<PackedVec3> colors;
    colors.reserve(triangles.size());
    for (const auto& triangle : triangles) {
        // There is one colour per triangle, taken from its first vertex, because all three
        // vertices carry the same face colour.
        const glm::vec4& c = triangle.vertices[0].color;
        colors.push_back({c.r, c.g, c.b});
    }
    return colors;
}

}  // namespace demo
