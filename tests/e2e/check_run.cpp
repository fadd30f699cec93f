// The run as a whole: it ends by itself, cleanly, about 71 seconds after its
// first frame, and the first scenes show black wherever they draw nothing.
// Screenshot times are the programme's, counted from its first frame.
#include <gtest/gtest.h>

#include <optional>

#include "e2e/artifacts.hpp"

namespace {

TEST(Run, ExitsWithStatusZeroAboutSeventyOneSecondsAfterStart) {
    EXPECT_EQ(e2e::exit_status(), 0) << "stderr:\n" << e2e::read_text("stderr.txt");
    // The clock starts once the window is up, after the launch; the last
    // frame of the ray tracer may take a few seconds on a busy software
    // renderer.
    const double seconds = e2e::run_seconds();
    EXPECT_GE(seconds, 71.0);
    const std::optional<e2e::FirstFrame> first = e2e::first_frame();
    ASSERT_TRUE(first) << "the first frame was never seen";
    EXPECT_LE(seconds - first->after_launch, 82.0) << e2e::first_frame_note();
}

TEST(Run, WritesNothingToStandardError) { EXPECT_EQ(e2e::read_text("stderr.txt"), ""); }

TEST(Run, EarlyScreenshotsAreBlackWhereNothingIsDrawn) {
    // Before 26 s the tallest shape is the floor's skyline, whose peaks stay
    // 0.0375 scene units below the top of the 16:9 box, and the title scene
    // (before 2 s) draws only in a band 0.1 units high about the centre. Black
    // there, not the view's purple, shows the 2D scenes cleared the frame;
    // something lit elsewhere shows the screen is the program's.
    const std::vector<e2e::Screenshot> shots = e2e::screenshots();
    int early = 0;
    for (const e2e::Screenshot& shot : shots) {
        if (shot.taken >= 26.0) continue;
        ++early;
        SCOPED_TRACE("screenshot at " + std::to_string(shot.taken) + " s, " +
                     e2e::first_frame_note());
        ASSERT_EQ(shot.width, 640u);
        ASSERT_EQ(shot.height, 360u);
        const std::uint32_t unit = shot.height;
        const bool title = shot.taken < 2.0;
        const auto empty = [&](std::uint32_t y) {
            return title ? (y + unit / 10 < shot.height / 2 || y > shot.height / 2 + unit / 10)
                         : y < unit / 45;
        };
        int lit_empty = 0, lit_elsewhere = 0;
        for (std::uint32_t y = 0; y < shot.height; ++y) {
            for (std::uint32_t x = 0; x < shot.width; ++x) {
                const bool lit = !(shot.at(x, y) == e2e::Rgb{});
                (empty(y) ? lit_empty : lit_elsewhere) += lit ? 1 : 0;
            }
        }
        EXPECT_EQ(lit_empty, 0) << "pixels not black where nothing is drawn";
        EXPECT_GT(lit_elsewhere, 0) << "nothing drawn at all";
    }
    EXPECT_GE(early, 2) << "too few screenshots in the first 26 s";
}

}  // namespace
