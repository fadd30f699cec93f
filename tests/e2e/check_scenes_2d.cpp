// The 2D scenes on the real screen: the loading bar in the first two seconds,
// the magenta floor while the invitation scrolls (6 to 26 s). Times are the
// programme's, counted from its first frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "e2e/artifacts.hpp"

namespace {

bool white(e2e::Rgb p) { return p.r > 200 && p.g > 200 && p.b > 200; }

bool all_black(const e2e::Screenshot& shot) {
    for (std::uint8_t v : shot.rgb) {
        if (v > 16) return false;
    }
    return true;
}
bool magenta(e2e::Rgb p) {
    return p.r > 100 && p.b > 100 && p.g < 30 && p.r / 4 < p.b && p.b / 4 < p.r;
}
bool black(e2e::Rgb p) { return p == e2e::Rgb{}; }

// Pixel coordinates of a point in scene units; a 640 x 360 screen is a 16:9
// box, so one unit is its height.
struct Screen {
    const e2e::Screenshot& shot;
    std::uint32_t col(float x) const {
        return static_cast<std::uint32_t>(shot.width / 2.0f + x * shot.height);
    }
    std::uint32_t row(float y) const {
        return static_cast<std::uint32_t>(shot.height / 2.0f - y * shot.height);
    }
};

TEST(Scenes2d, LoadingBarInTheFirstTwoSeconds) {
    int seen = 0;
    for (const e2e::Screenshot& shot : e2e::screenshots()) {
        if (shot.taken >= 2.0) continue;
        ++seen;
        SCOPED_TRACE("screenshot at " + std::to_string(shot.taken) + " s, " +
                     e2e::first_frame_note());
        ASSERT_FALSE(all_black(shot)) << "nothing on the screen after the first frame";
        ASSERT_EQ(shot.width, 640u);
        ASSERT_EQ(shot.height, 360u);
        const Screen s{shot};
        // The outline 1.4222223 x 0.1 about the centre: its long edges are
        // white along the width of the bar. (Not every column is demanded: the
        // screen may be grabbed while a frame is being copied to it.)
        for (const float edge : {0.05f, -0.05f}) {
            int lit = 0;
            int span = 0;
            for (std::uint32_t x = s.col(-0.69f); x <= s.col(0.69f); ++x, ++span) {
                bool any = false;
                for (std::uint32_t y = s.row(edge) - 2; y <= s.row(edge) + 2; ++y)
                    any = any || white(shot.at(x, y));
                lit += any ? 1 : 0;
            }
            EXPECT_GE(lit * 10, span * 9)
                << "edge at y = " << edge << ": " << lit << " of " << span << " columns white";
        }
        // The fill grows from the bar's left end: if anything inside is white,
        // the inside of the left end is.
        int white_inside = 0;
        for (std::uint32_t x = s.col(-0.69f); x <= s.col(0.69f); ++x)
            white_inside += white(shot.at(x, s.row(0.02f)));
        if (white_inside > 0) {
            EXPECT_TRUE(white(shot.at(s.col(-0.695f), s.row(0.02f))));
        }
        // Outside the bar: black.
        EXPECT_TRUE(black(shot.at(s.col(0.0f), s.row(0.2f))));
        EXPECT_TRUE(black(shot.at(s.col(-0.8f), s.row(0.0f))));
    }
    EXPECT_GE(seen, 1) << "nothing shown in the first two seconds";
}

TEST(Scenes2d, MagentaFloorWhileTheInvitationScrolls) {
    int seen = 0;
    for (const e2e::Screenshot& shot : e2e::screenshots()) {
        if (shot.taken < 6.5 || shot.taken >= 25.5) continue;
        ++seen;
        SCOPED_TRACE("screenshot at " + std::to_string(shot.taken) + " s, " +
                     e2e::first_frame_note());
        const Screen s{shot};
        // Below the horizon (the floor's far edge projects to y = -4/36) thin
        // magenta lines on black: many line pixels, yet mostly black between.
        int lines = 0;
        int bright = 0;
        int dark = 0;
        int area = 0;
        for (std::uint32_t y = s.row(-0.14f); y < shot.height; ++y) {
            for (std::uint32_t x = 0; x < shot.width; ++x, ++area) {
                const e2e::Rgb p = shot.at(x, y);
                lines += magenta(p) ? 1 : 0;
                bright += magenta(p) && p.r > 180 ? 1 : 0;
                dark += black(p) ? 1 : 0;
            }
        }
        EXPECT_GT(lines, area / 20) << "too little of the floor";
        EXPECT_GT(bright, 200) << "no bright magenta lines";
        EXPECT_GT(dark, area / 2) << "the floor is not lines on black";
        // The top of the screen, above the skyline, is black.
        for (std::uint32_t x = 0; x < shot.width; x += 7)
            EXPECT_TRUE(black(shot.at(x, 2))) << "x = " << x;
    }
    EXPECT_GE(seen, 1) << "no screenshot between 6 and 26 s";
}

}  // namespace
