/*
 * Pins the easing curves and the loading scenes' layout to exact float values, so a changed
 * constant shows as a failed case. The doubled easings run 0 to 2 through 1, the bounce arcs meet
 * at their breakpoints, the title fill grows from a fixed left end, the slide bar falls to -0.45
 * as it fades, the swing turns the bar into a square, and font sizes truncate to whole points with
 * saturation at both ends.
 */
#include "loading_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "easing.hpp"

namespace {

TEST(Easing, DoubledEasingsRunFromZeroToTwoThroughOne) {
    const struct {
        // d is the input; cubic and back are the expected outputs of the two doubled easings.
        float d, cubic, back;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, 1.0f},  // second branch at the half-way point
        {2.0f, 2.0f, 2.0f},
        {0.5f, 0.125f, -0.19936365f},  // the back easing dips below the start...
        {1.5f, 1.875f, 2.19936365f},   // ...and overshoots the end
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(demo::cubic_in_out_doubled(c.d), c.cubic, 1e-6f) << "d = " << c.d;
        EXPECT_NEAR(demo::back_in_out_doubled(c.d), c.back, 1e-6f) << "d = " << c.d;
    }
    // Both halves meet: no jump at d = 1.
    EXPECT_NEAR(demo::back_in_out_doubled(0.9999f), demo::back_in_out_doubled(1.0f), 1e-3f);
    EXPECT_NEAR(demo::cubic_in_out_doubled(0.9999f), demo::cubic_in_out_doubled(1.0f), 1e-3f);
    // 4 × 0.25³ = 0.0625, half of the doubled curve's 0.125 at d = 0.5.
    EXPECT_FLOAT_EQ(demo::cubic_in_out(0.25f), 0.0625f);
    EXPECT_FLOAT_EQ(demo::cubic_in_out(1.0f), 1.0f);
}

TEST(Easing, BounceArcsMeetAtTheirBreakpoints) {
    EXPECT_FLOAT_EQ(demo::bounce_out(0.0f), 0.0f);
    EXPECT_NEAR(demo::bounce_out(1.0f), 1.0f, 1e-6f);
    // The arcs touch 1, 0.75, 0.9375 and 0.984375 at their ends and
    // vertices; a wrong constant would show as a jump at a breakpoint.
    for (const float at : {0.36363637f, 0.72727275f, 0.90909094f}) {
        // nextafter gives the float just below the breakpoint, so the arc on each side is compared
        // one step apart.
        EXPECT_NEAR(demo::bounce_out(std::nextafter(at, 0.0f)), demo::bounce_out(at), 1e-5f)
            << "at " << at;
        EXPECT_NEAR(demo::bounce_out(at), 1.0f, 1e-5f) << "at " << at;
    }
    // Each of these inputs lies midway between two neighbouring breakpoints: (0.36363637 +
    // 0.72727275) / 2 = 0.54545456.
    EXPECT_FLOAT_EQ(demo::bounce_out(0.54545456f), 0.75f);
    EXPECT_FLOAT_EQ(demo::bounce_out(0.8181818f), 0.9375f);
}

TEST(LoadingLayout, TitleFillGrowsFromTheBarsLeftEnd) {
    const demo::SceneRect empty = demo::title_fill(0.0f);
    EXPECT_FLOAT_EQ(empty.size.x, 0.0f);
    const demo::SceneRect full = demo::title_fill(1.0f);
    EXPECT_FLOAT_EQ(full.size.x, 1.4222223f);
    EXPECT_FLOAT_EQ(full.size.y, 0.1f);
    EXPECT_FLOAT_EQ(full.centre.x, 0.0f);
    // Width grows as p² with the left end held at -0.7111111: p = 0.3 gives 1.4222223 × 0.09 =
    // 0.128.
    for (const float p : {0.0f, 0.3f, 0.7f, 1.0f}) {
        const demo::SceneRect fill = demo::title_fill(p);
        EXPECT_NEAR(fill.centre.x - fill.size.x / 2.0f, -0.7111111f, 1e-6f) << "p = " << p;
        EXPECT_FLOAT_EQ(fill.size.x, 1.4222223f * p * p);
    }
}

TEST(LoadingLayout, SlideBarFallsAndFades) {
    EXPECT_FLOAT_EQ(demo::slide_bar(0.0f).centre.y, 0.0f);
    EXPECT_FLOAT_EQ(demo::slide_grey(0.0f), 1.0f);
    // The largest float below 1, so the scene's end is probed without passing p = 1 itself.
    const float last = std::nextafter(1.0f, 0.0f);
    EXPECT_NEAR(demo::slide_bar(last).centre.y, -0.45f, 1e-6f);
    EXPECT_NEAR(demo::slide_grey(last), 0.0f, 1e-6f);
    EXPECT_EQ(demo::slide_bar(0.5f).size, demo::bar_size);
}

TEST(LoadingLayout, SwingTakesTheBarToTheRollingSquare) {
    const demo::SceneRect start = demo::swing_square(0.0f);
    EXPECT_FLOAT_EQ(start.centre.x, 0.0f);
    EXPECT_FLOAT_EQ(start.centre.y, -0.45f);  // where the slide scene left the bar
    EXPECT_FLOAT_EQ(start.size.x, 1.4222223f);
    EXPECT_FLOAT_EQ(start.size.y, 0.1f);
    EXPECT_FLOAT_EQ(start.rotation, 0.0f);

    const demo::SceneRect half = demo::swing_square(0.5f);
    EXPECT_FLOAT_EQ(half.rotation, 0.7853982f);  // g = 1
    EXPECT_FLOAT_EQ(half.centre.x, -0.2775f);    // f = 1

    const demo::SceneRect end = demo::swing_square(1.0f);
    // The same centre the rolling square starts from in the scroll scene.
    EXPECT_FLOAT_EQ(end.centre.x, -0.555f);
    EXPECT_FLOAT_EQ(end.centre.y, -0.14500001f);
    // The width shrinks from 1.4222223 to the height's 0.11, making the bar a square.
    EXPECT_NEAR(end.size.x, 0.1100001f, 1e-7f);
    EXPECT_FLOAT_EQ(end.size.y, 0.11f);
    EXPECT_FLOAT_EQ(end.rotation, 1.5707964f);  // a quarter turn
}

TEST(LoadingLayout, FontPointsTruncateAndSaturate) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float scale, unit;
        unsigned points;
    } cases[] = {
        {0.06f, 1080.0f, 64},  // 64.8
        {0.05f, 1080.0f, 54}, {0.06f, 607.5f, 36},
        {0.06f, 0.0f, 0},     {0.06f, -100.0f, 0},
        {0.06f, nan, 0},      {0.06f, 1e30f, std::numeric_limits<unsigned>::max()},
    };
    // 0.06 × 607.5 = 36.45 truncates to 36; zero, negative and NaN units give 0, and 0.06 × 1e30
    // is beyond unsigned's range, so it saturates to the maximum.
    for (const auto& c : cases) {
        EXPECT_EQ(demo::font_points(c.scale, c.unit), c.points) << "unit " << c.unit;
    }
}

}  // namespace
