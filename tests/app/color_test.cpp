/*
 * Checks that sRGB bytes, sRGB floats and HSV each convert to linear RGBA within a small
 * tolerance, and that encoding back to sRGB returns every 8-bit value.
 */
#include "app/color.hpp"

#include <gtest/gtest.h>

namespace {

// Holds one conversion with its result already computed, plus a name that SCOPED_TRACE attaches to
// any failure.
struct ColorCase {
    const char* name;
    app::LinearRgba got;
    app::LinearRgba want;
};

TEST(Color, ConversionsToLinear) {
    // Expected values follow the sRGB transfer curve, so grey 0.5 is about 0.214 linear; hue is
    // taken modulo 360, which makes 480 and -240 equal to 120.
    const ColorCase cases[] = {
        {"purple sRGB 8-bit", app::srgb8(128, 0, 128), {0.2158605f, 0.0f, 0.2158605f, 1.0f}},
        {"white", app::srgb8(255, 255, 255), {1.0f, 1.0f, 1.0f, 1.0f}},
        {"alpha stays linear", app::srgb8(0, 0, 0, 51), {0.0f, 0.0f, 0.0f, 0.2f}},
        {"powder blue", app::srgb8(176, 224, 230), {0.4341537f, 0.7454042f, 0.7912979f, 1.0f}},
        {"float grey 0.5", app::srgb(0.5f, 0.5f, 0.5f), {0.2140411f, 0.2140411f, 0.2140411f, 1.0f}},
        {"float out of range is clamped", app::srgb(-1.0f, 2.0f, 0.0f), {0.0f, 1.0f, 0.0f, 1.0f}},
        // HSV over sRGB: hue 120 at s 0.8, v 0.9 is sRGB (0.18, 0.9, 0.18).
        {"hsv green", app::hsv(120.0f, 0.8f, 0.9f), {0.0273209f, 0.7874123f, 0.0273209f, 1.0f}},
        {"hsv hue wraps past 360",
         app::hsv(480.0f, 0.8f, 0.9f),
         {0.0273209f, 0.7874123f, 0.0273209f, 1.0f}},
        {"hsv negative hue",
         app::hsv(-240.0f, 0.8f, 0.9f),
         {0.0273209f, 0.7874123f, 0.0273209f, 1.0f}},
        {"hsv red at 0", app::hsv(0.0f, 1.0f, 1.0f), {1.0f, 0.0f, 0.0f, 1.0f}},
        {"hsv 300 is magenta", app::hsv(300.0f, 1.0f, 1.0f), {1.0f, 0.0f, 1.0f, 1.0f}},
        {"hsv 359.9 stays red-ish", app::hsv(359.9f, 1.0f, 1.0f), {1.0f, 0.0f, 0.0f, 1.0f}},
        {"hsv no saturation is grey",
         app::hsv(200.0f, 0.0f, 0.5f),
         {0.2140411f, 0.2140411f, 0.2140411f, 1.0f}},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.got.r, c.want.r, 2e-4f);
        EXPECT_NEAR(c.got.g, c.want.g, 2e-4f);
        EXPECT_NEAR(c.got.b, c.want.b, 2e-4f);
        // Alpha passes through unencoded, as in 51 / 255 = 0.2, so it gets a far tighter bound.
        EXPECT_NEAR(c.got.a, c.want.a, 1e-6f);
    }
}

TEST(Color, EncodingRoundTripsEveryByte) {
    for (int v = 0; v <= 255; ++v) {
        const float linear = app::srgb_to_linear(v / 255.0f);
        // Adding 0.5 before truncating rounds to the nearest byte, so a small float error does not
        // drop a value by one.
        EXPECT_EQ(static_cast<int>(app::linear_to_srgb(linear) * 255.0f + 0.5f), v);
    }
}

}  // namespace
