// The tesseract scene's numbers over its time: zoom, copies, explosion,
// credits, and the uniform block.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tesseract_scene_values.hpp"

namespace demo {
namespace {

TEST(TesseractScene, DollyZoomRunsForTenSecondsThenHolds) {
    const DollyZoom start = dolly_zoom(0.0f);
    EXPECT_EQ(start.zoom, 0.0f);
    EXPECT_FLOAT_EQ(start.distance, 1001.1f);
    EXPECT_NEAR(start.focal, 455.045f, 0.01f);
    EXPECT_NEAR(start.focal, kStartFocal, 0.01f);

    const DollyZoom middle = dolly_zoom(5.0f);
    EXPECT_FLOAT_EQ(middle.zoom, 0.5f);
    // At five seconds the zoom is 0.5, and the distance falls by 998.9 (1001.1 − 2.2) times 1 −
    // 0.5^5 = 0.96875. That is about 967.7, which leaves a distance near 33.4.
    EXPECT_NEAR(middle.distance, 1001.1f - 998.89996f * (1.0f - std::pow(0.5f, 5.0f)), 1e-3f);

    // Ten, twenty and forty seconds all give the same held values, so the camera does not move
    // after ten seconds.
    for (float s : {10.0f, 20.0f, 40.0f}) {
        const DollyZoom held = dolly_zoom(s);
        EXPECT_EQ(held.zoom, 1.0f) << s;
        EXPECT_NEAR(held.distance, 2.2f, 1e-4f) << s;
        EXPECT_NEAR(held.focal, held.distance / 2.2f, 1e-5f) << s;
    }
}

TEST(TesseractScene, OneCopyDuringTheZoomAndSixFromTenSeconds) {
    struct Case {
        float seconds;
        std::size_t copies;
    };
    // The count follows the zoom handed in. At 9.99 seconds the zoom is still under 1 and there is
    // one copy; from ten seconds the zoom is exactly 1 and there are six. Progress is scene
    // seconds over 42.
    for (const Case c : {Case{0.0f, 1}, Case{9.99f, 1}, Case{10.0f, 6}, Case{30.0f, 6}}) {
        const auto copies = tesseract_copies(dolly_zoom(c.seconds).zoom, c.seconds / 42.0f);
        ASSERT_EQ(copies.size(), c.copies) << c.seconds;
        // Whatever the count, the first entry is the large copy: unscaled, at the origin, with the
        // large orientation.
        EXPECT_EQ(copies[0].scale, 1.0f);
        EXPECT_EQ(copies[0].position, glm::vec3(0.0f));
        EXPECT_EQ(copies[0].orientation, kLargeOrientation);
    }
}

TEST(TesseractScene, SmallCopiesOrbitFiveApartAcrossTheWideBox) {
    // A zoom of 1 and a progress of 0 put the five small copies at their starting angles.
    const auto at_start = tesseract_copies(1.0f, 0.0f);
    ASSERT_EQ(at_start.size(), 6u);
    for (int k = 0; k < 5; ++k) {
        const float angle = static_cast<float>(k) * 1.2566371f;  // 72 degrees
        const auto& copy = at_start[1 + k];
        EXPECT_EQ(copy.scale, 0.2f);
        EXPECT_EQ(copy.orientation, kSmallOrientation);
        // The ring's radius is 1.3, and x is stretched by 16/9, so the small copies lie on an
        // ellipse that is wider than it is tall.
        EXPECT_NEAR(copy.position.x, 1.3f * std::cos(angle) * 1.7777778f, 1e-5f) << k;
        EXPECT_NEAR(copy.position.y, 1.3f * std::sin(angle), 1e-5f) << k;
        EXPECT_EQ(copy.position.z, 0.0f);
    }
    // One turn per ten scene seconds: at s = 12.5 the first small copy has
    // gone a quarter turn past its start.
    const auto later = tesseract_copies(1.0f, 12.5f / 42.0f);
    // A quarter turn puts the first copy at 90 degrees. The cosine is 0 there, so the x stretch
    // has no effect, and y equals the whole radius of 1.3.
    EXPECT_NEAR(later[1].position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(later[1].position.y, 1.3f, 1e-4f);
}

TEST(TesseractScene, TheOrientationsTurnByFortyFiveDegreesAboutY) {
    const glm::vec4 x_axis{1, 0, 0, 0};
    // A 45-degree turn about y sends the x axis to z = ∓0.7071. The opposite signs show that the
    // two orientations turn in opposite directions.
    EXPECT_NEAR((kLargeOrientation * x_axis).z, -0.70710677f, 1e-7f);
    EXPECT_NEAR((kSmallOrientation * x_axis).z, 0.70710677f, 1e-7f);
    // A point on the y axis, with w = 1, comes back unchanged: the matrix has no translation and
    // does not touch y.
    EXPECT_EQ(kLargeOrientation * glm::vec4(0, 1, 0, 1), glm::vec4(0, 1, 0, 1));
}

TEST(TesseractScene, FacesComeApartFromTwentySeconds) {
    // The amount is zero up to and including twenty seconds. The values at 30 and 40 seconds fit
    // 0.02 × (s − 20)²: 0.02 × 100 = 2 and 0.02 × 400 = 8.
    EXPECT_EQ(explode_amount(0.0f), 0.0f);
    EXPECT_EQ(explode_amount(20.0f), 0.0f);
    EXPECT_FLOAT_EQ(explode_amount(30.0f), 2.0f);
    EXPECT_FLOAT_EQ(explode_amount(40.0f), 8.0f);
}

TEST(TesseractScene, CreditsRiseFromOneUnitBelowTheCentreAfterTwentyFiveSeconds) {
    const float unit = 1080.0f;
    // Exactly 25 seconds, earlier times and NaN all give no placement, so the test is strictly
    // after 25, and a NaN time fails it.
    EXPECT_FALSE(credits_placement(25.0f, unit));
    EXPECT_FALSE(credits_placement(10.0f, unit));
    EXPECT_FALSE(credits_placement(std::numeric_limits<float>::quiet_NaN(), unit));

    const auto start = credits_placement(25.001f, unit);
    ASSERT_TRUE(start);
    EXPECT_NEAR(start->y, -unit, 0.001f * unit);
    EXPECT_EQ(start->font_size, 64u);  // 0.06 x 1080 = 64.8, truncated
    // The box width is 1080 × 16/9 = 1920.
    EXPECT_FLOAT_EQ(start->box_width, 1920.0f);

    // The credits rise 0.12 units a second. They reach the centre after 1 / 0.12 ≈ 8.33 seconds,
    // and at forty seconds they have risen 15 × 0.12 = 1.8 units, which puts them at 0.8 units.
    EXPECT_NEAR(credits_placement(25.0f + 1.0f / 0.12f, unit)->y, 0.0f, 0.01f);
    EXPECT_NEAR(credits_placement(40.0f, unit)->y, 0.8f * unit, 0.01f);
    // 0.06 × 607.5 = 36.45, which truncates to 36. A unit of zero gives size 0, and 1e12 × 0.06
    // clamps to the largest uint32 value instead of wrapping.
    EXPECT_EQ(credits_placement(30.0f, 607.5f)->font_size, 36u);
    EXPECT_EQ(credits_placement(30.0f, 0.0f)->font_size, 0u);
    EXPECT_EQ(credits_placement(30.0f, 1e12f)->font_size, std::numeric_limits<std::uint32_t>::max());
}

TEST(TesseractScene, CreditsTextIsTheFixed141Bytes) {
    EXPECT_EQ(kCreditsText.size(), 141u);
    // Six line feeds, one of them leaving an empty line after "squared".
    EXPECT_EQ(std::count(kCreditsText.begin(), kCreditsText.end(), '\n'), 6);
    EXPECT_NE(kCreditsText.find("\n5\xe2\x80\x93"
                                "7 June 2026 Vumlo\nBe there"),
              std::string_view::npos);
    EXPECT_NE(kCreditsText.find("squared\n\na small"), std::string_view::npos);
    // The text does not end with a line feed.
    EXPECT_NE(kCreditsText.back(), '\n');
}

TEST(TesseractScene, UniformBlockHoldsTheCameraAndPerspective) {
    const Data data = make_tesseract_data(kStartFocal, 16.0f / 9.0f);
    EXPECT_EQ(data.world, glm::mat4(1.0f));
    EXPECT_EQ(data.iworld, glm::mat4(1.0f));
    // The view only translates: the world moves −2.5 along z, which puts the camera at z = 2.5
    // looking down −z.
    EXPECT_EQ(data.view[3], glm::vec4(0.0f, 0.0f, -2.5f, 1.0f));
    EXPECT_EQ(glm::mat3(data.view), glm::mat3(1.0f));
    // The x scale is the focal divided by the aspect; the y scale is the focal unchanged.
    EXPECT_FLOAT_EQ(data.proj[0][0], kStartFocal / (16.0f / 9.0f));
    EXPECT_FLOAT_EQ(data.proj[1][1], kStartFocal);
    // These are the entries of an OpenGL-style perspective with near 0.01 and far 10000. −(f + n)
    // / (f − n) = −1.000002, −2fn / (f − n) = −200 / 9999.99 ≈ −0.02000002, and the −1 copies −z
    // into w.
    EXPECT_FLOAT_EQ(data.proj[2][2], -1.000002f);
    EXPECT_FLOAT_EQ(data.proj[2][3], -1.0f);
    EXPECT_FLOAT_EQ(data.proj[3][2], -0.02000002f);
    EXPECT_EQ(data.proj[3][3], 0.0f);
    // Near and far land on the ends of the clip depth.
    auto depth = [&](float z) {
        const glm::vec4 clip = data.proj * glm::vec4(0.0f, 0.0f, z, 1.0f);
        return clip.z / clip.w;
    };
    // The near plane maps to clip depth −1 and the far plane to +1.
    EXPECT_NEAR(depth(-0.01f), -1.0f, 1e-4f);
    EXPECT_NEAR(depth(-10000.0f), 1.0f, 1e-4f);
}

}  // namespace
}  // namespace demo
