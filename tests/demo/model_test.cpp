/*
 * Checks three demo functions. update_app asks the app to quit only for times strictly past 71
 * seconds. on_mouse_wheel moves and prints the scroll value for line deltas and ignores pixel
 * deltas. format_f32 prints floats as their shortest round-trip text without an exponent.
 */
#include "model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Exactly 71.0 stays, and the next float above it quits. NaN does not quit, since it is not past
// 71.
TEST(UpdateApp, QuitsOnlyOnceThePastSeventyOneSeconds) {
    const struct {
        float t;
        bool quits;
    } cases[] = {
        {0.0f, false},  {70.9f, false},
        {71.0f, false}, {std::nextafter(71.0f, 100.0f), true},
        {75.0f, true},  {std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        app::App app;
        demo::Model model;
        app.set_time(c.t);
        demo::update_app(app, model, app::Update{0.0f, c.t});
        EXPECT_EQ(app.quit_requested(), c.quits) << c.t;
    }
}

TEST(MouseWheel, LineDeltasMoveTheScrollAndPrintItPixelDeltasDoNothing) {
    app::App app;
    demo::Model model;
    // The model's scroll starts at 14.
    EXPECT_FLOAT_EQ(model.scroll, 14.0f);

    testing::internal::CaptureStdout();
    // A pixel delta neither prints nor moves the scroll.
    demo::on_mouse_wheel(app, model, app::PixelDelta{0.0, -30.0}, app::TouchPhase::Moved);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FLOAT_EQ(model.scroll, 14.0f);

    testing::internal::CaptureStdout();
    // The line y is added to the scroll: 14 + (-1) = 13, then 13 + 1.5 = 14.5. Each change prints
    // through format_f32, whatever the touch phase.
    demo::on_mouse_wheel(app, model, app::LineDelta{5.0f, -1.0f},
                         app::TouchPhase::Moved);  // x is ignored
    demo::on_mouse_wheel(app, model, app::LineDelta{0.0f, 1.5f}, app::TouchPhase::Started);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "scroll 13\nscroll 14.5\n");
    EXPECT_FLOAT_EQ(model.scroll, 14.5f);
}

// Shortest round trip means 13.1f prints "13.1" rather than its longer exact value. No exponent
// means 1e20f prints all 21 digits.
TEST(FormatF32, ShortestRoundTripWithoutExponent) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {13.0f, "13"},
        {14.5f, "14.5"},
        {-1.0f, "-1"},
        {0.1f, "0.1"},
        {0.0f, "0"},
        {1e20f, "100000000000000000000"},
        {13.1f, "13.1"},
        {1.5e-5f, "0.000015"},
        {-0.0f, "-0"},
        {123456.78f, "123456.78"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(demo::format_f32(c.value), c.text);
}

}  // namespace
