// The tesseract's triangles on the CPU: projection, face split, colours and
// the flattened layout the shaders read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "tesseract_geometry.hpp"
#include "tesseract_scene_values.hpp"

namespace demo {
namespace {

const auto kVertices = tesseract_vertices();
const auto kQuads = tesseract_quads();
const auto kColours = srgb_colours_to_linear(kFaceColours);
// Scale 1, zero offset and identity orientation, so faces come out exactly as projected.
const TesseractInstance kIdentity{1.0f, glm::vec3(0.0f), glm::mat4(1.0f)};

// Compares per component with one tolerance and labels each failure with what.
void expect_near(glm::vec3 actual, glm::vec3 expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Bit i of a vertex's number picks +1 or -1 for coordinate i: 6 is 0110 in binary, giving (-1, 1,
// 1, -1).
TEST(TesseractGeometry, VerticesComeFromTheBitsOfTheirNumber) {
    EXPECT_EQ(kVertices[0], glm::vec4(-1, -1, -1, -1));
    EXPECT_EQ(kVertices[1], glm::vec4(1, -1, -1, -1));
    EXPECT_EQ(kVertices[6], glm::vec4(-1, 1, 1, -1));
    EXPECT_EQ(kVertices[15], glm::vec4(1, 1, 1, 1));
    // Every face is a unit square of the hypercube: its four corners differ in
    // exactly two coordinates, p0 and p3 in both.
    for (const auto& q : kQuads) {
        // The vertex numbers' bits are their coordinates, so the bits set in a XOR b count the
        // coordinates the two corners differ in.
        auto differing = [](std::uint32_t a, std::uint32_t b) { return std::popcount(a ^ b); };
        EXPECT_EQ(differing(q[0], q[3]), 2);
        EXPECT_EQ(differing(q[1], q[2]), 2);
        // p0 and p1 share an edge, differing in one coordinate.
        EXPECT_EQ(differing(q[0], q[1]), 1);
    }
}

TEST(TesseractGeometry, FaceZeroAtTheStartLiesAlmostAtTheOrigin) {
    // Time 0 leaves the vertices unrotated, and the large distance shrinks the whole tesseract
    // toward the origin.
    const auto faces = collect_tesseract_faces(kQuads, kVertices, kColours, 0.0f, 1001.1f, kIdentity);
    ASSERT_EQ(faces.size(), 24u);
    const float d = 1002.1f;  // D - w with w = -1
    expect_near(faces[0].p0, glm::vec3(-1, -1, -1) / d, 1e-9f, "p0");
    expect_near(faces[0].p1, glm::vec3(1, -1, -1) / d, 1e-9f, "p1");
    expect_near(faces[0].p2, glm::vec3(-1, 1, -1) / d, 1e-9f, "p2");
    expect_near(faces[0].p3, glm::vec3(1, 1, -1) / d, 1e-9f, "p3");
    for (const auto& p : {faces[0].p0, faces[0].p1, faces[0].p2, faces[0].p3}) {
        // Dividing by about 1002 brings every corner of face 0 within 0.001 of the origin.
        EXPECT_LT(std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}), 0.001f);
    }
}

TEST(TesseractGeometry, RotatesThenDividesThenOrientsScalesAndMoves) {
    // Vertex 15 (1, 1, 1, 1) at T = pi / 2: a = pi / 2 turns (x, y) to (-y, x),
    // b = 3 pi / 4 turns (z, w) to (-sqrt 2, 0).
    const float t = 1.5707964f;
    const TesseractInstance copy{0.5f, glm::vec3(1.0f, 2.0f, 3.0f), kLargeOrientation};
    const TesseractQuad quad{15, 15, 15, 15};
    // A quad made only of vertex 15 puts that vertex's projection in p0.
    const TesseractFace face = project_tesseract_face(quad, kVertices, kColours[0], t, 2.2f, copy);
    // After rotation the point is (-1, 1, -sqrt 2, 0), so the divisor is 2.2 - 0 = 2.2.
    const glm::vec3 q = glm::vec3(-1.0f, 1.0f, -std::sqrt(2.0f)) / 2.2f;
    // The expected orientation turns x and z by 45 degrees about y, with 0.70710677 as cos 45 and
    // sin 45.
    const glm::vec3 oriented{0.70710677f * q.x + 0.70710677f * q.z, q.y, -0.70710677f * q.x + 0.70710677f * q.z};
    // The instance then scales by 0.5 and adds its offset (1, 2, 3).
    expect_near(face.p0, glm::vec3(1, 2, 3) + 0.5f * oriented, 1e-5f, "vertex 15");
}

TEST(TesseractGeometry, ColoursAreDecodedToLinearAndGoByFaceNumber) {
    const glm::vec4 light_blue = kColours[0];
    EXPECT_NEAR(light_blue.r, 0.41789f, 1e-5f);
    EXPECT_NEAR(light_blue.g, 0.68669f, 1e-5f);
    EXPECT_NEAR(light_blue.b, 0.79130f, 1e-5f);
    EXPECT_EQ(light_blue.a, 1.0f);
    const glm::vec4 floral_white = kColours[23];
    EXPECT_NEAR(floral_white.r, 1.0f, 1e-6f);
    EXPECT_NEAR(floral_white.g, 0.95597f, 1e-5f);
    EXPECT_NEAR(floral_white.b, 0.87137f, 1e-5f);
    // A value on the straight part of the curve: 10 / 255 / 12.92.
    std::array<Srgb8, 24> dark{};
    dark[0] = {10, 0, 255};
    const auto decoded = srgb_colours_to_linear(dark);
    EXPECT_NEAR(decoded[0].r, 10.0f / 255.0f / 12.92f, 1e-8f);
    EXPECT_EQ(decoded[0].g, 0.0f);
    EXPECT_EQ(decoded[0].b, 1.0f);

    const auto faces = collect_tesseract_faces(kQuads, kVertices, kColours, 1.0f, 3.0f, kIdentity);
    // Face n takes colour n, so the 24 colours and 24 faces must stay in the same order.
    for (std::size_t n = 0; n < faces.size(); ++n) EXPECT_EQ(faces[n].color, kColours[n]) << "face " << n;
    EXPECT_NE(kColours[5], kColours[6]);
    EXPECT_NE(kColours[11], kColours[12]);
}

TEST(TesseractGeometry, FacesSplitIntoTwoTrianglesSharingTheDiagonal) {
    const auto faces = collect_tesseract_faces(kQuads, kVertices, kColours, 0.7f, 2.2f, kIdentity);
    for (float explode : {0.0f, 2.0f}) {
        const auto triangles = collect_face_triangles(faces, explode);
        ASSERT_EQ(triangles.size(), 48u);
        for (std::size_t n = 0; n < faces.size(); ++n) {
            const auto& first = triangles[2 * n].vertices;
            const auto& second = triangles[2 * n + 1].vertices;
            const auto& f = faces[n];
            // Exploding moves all four corners by explode times the face's centroid; with explode
            // 0 the corners stay put.
            const glm::vec3 offset = explode * (f.p0 + f.p1 + f.p2 + f.p3) / 4.0f;
            expect_near(first[0].position, f.p0 + offset, 1e-6f, "first p0");
            expect_near(first[1].position, f.p1 + offset, 1e-6f, "first p1");
            expect_near(first[2].position, f.p2 + offset, 1e-6f, "first p2");
            expect_near(second[0].position, f.p3 + offset, 1e-6f, "second p3");
            // The second triangle runs p3, p2, p1, so the two share the p1–p2 diagonal.
            EXPECT_EQ(second[1].position, first[2].position);
            EXPECT_EQ(second[2].position, first[1].position);
            for (const auto& v : {first[0], first[1], first[2], second[0], second[1], second[2]}) {
                // Every vertex takes the face's colour with alpha set to 0.5.
                EXPECT_EQ(v.color, glm::vec4(f.color.r, f.color.g, f.color.b, 0.5f));
            }
        }
    }
}

TEST(TesseractGeometry, FlatteningKeepsTriangleOrderAndTheFirstCornersColour) {
    const auto faces = collect_tesseract_faces(kQuads, kVertices, kColours, 3.0f, 2.2f, kIdentity);
    const auto triangles = collect_face_triangles(faces, 0.5f);
    const auto positions = collect_triangle_positions(triangles);
    const auto colors = collect_triangle_colors(triangles);
    // 48 triangles of three vertices give 144 positions, and each triangle keeps one colour.
    ASSERT_EQ(positions.size(), 144u);
    ASSERT_EQ(colors.size(), 48u);
    for (int i = 0; i < 3; ++i) {
        const glm::vec3 p = triangles[0].vertices[i].position;
        EXPECT_EQ(positions[i], (PackedVec3{p.x, p.y, p.z}));
    }
    const glm::vec3 last = triangles[47].vertices[2].position;
    EXPECT_EQ(positions[143], (PackedVec3{last.x, last.y, last.z}));
    // Triangle 47 is the second half of face 23, so its colour is kColours[23].
    EXPECT_EQ(colors[47], (PackedVec3{kColours[23].r, kColours[23].g, kColours[23].b}));
    EXPECT_EQ(colors[0], (PackedVec3{kColours[0].r, kColours[0].g, kColours[0].b}));

    // make_tris copies both flattened arrays into Tris unchanged, index for index.
    const Tris tris = make_tris(positions, colors);
    EXPECT_EQ(tris.vertices[5], positions[5]);
    EXPECT_EQ(tris.colors[47], colors[47]);
}

}  // namespace
}  // namespace demo
