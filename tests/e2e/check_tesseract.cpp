// The ray-traced tesseract scene (from 31 s of the programme's clock, which
// starts with its first frame) as the screen showed it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/artifacts.hpp"

namespace {

struct Census {
    int lit = 0;          // pixels not black
    int without_red = 0;  // lit pixels whose red is below the dark-red base
    int bluish = 0;       // lit pixels bluer than red: light blue or purple faces
    int credits = 0;      // pixels in the credits' colour in the bottom fifth, middle half
    int lit_corners = 0;  // lit pixels in the four 20 x 20 corners
};

Census count(const e2e::Screenshot& shot) {
    Census c;
    for (std::uint32_t y = 0; y < shot.height; ++y) {
        for (std::uint32_t x = 0; x < shot.width; ++x) {
            const e2e::Rgb p = shot.at(x, y);
            if (p == e2e::Rgb{}) continue;
            ++c.lit;
            // Every layer is composited over the dark-red base (0.05, 0, 0)
            // and every face colour has red in it: a covered pixel is at least
            // about sRGB 63 in red, less only on anti-aliased silhouette edges.
            if (p.r < 50) ++c.without_red;
            if (p.b > p.r + 10) ++c.bluish;
            // The credits rise from below the screen; at 60 s their first
            // lines cross the bottom fifth. Bright face edges elsewhere can
            // share their colour, so only that band is counted.
            const bool band =
                y >= shot.height * 4 / 5 && x >= shot.width / 4 && x < shot.width * 3 / 4;
            const bool credit_colour =
                std::abs(p.r - 176) <= 12 && std::abs(p.g - 224) <= 12 && std::abs(p.b - 230) <= 12;
            if (band && credit_colour) ++c.credits;
            const bool corner_x = x < 20 || x >= shot.width - 20;
            const bool corner_y = y < 20 || y >= shot.height - 20;
            if (corner_x && corner_y) ++c.lit_corners;
        }
    }
    return c;
}

TEST(Tesseract, OneCopyAtFortySecondsShowsFaceColoursOverTheDarkRedBase) {
    const auto shot = e2e::screenshot(40);
    ASSERT_TRUE(shot) << "no screenshot at 40 s, " << e2e::first_frame_note();
    SCOPED_TRACE("screenshot at " + std::to_string(shot->taken) + " s, " + e2e::first_frame_note());
    ASSERT_GE(shot->taken, 32.0);
    ASSERT_LT(shot->taken, 41.0) << "one copy only before 41 s";
    const Census c = count(*shot);
    const int pixels = static_cast<int>(shot->width * shot->height);
    EXPECT_GT(c.lit, pixels / 20) << "the tesseract covers part of the screen";
    EXPECT_LT(c.lit, pixels / 2) << "one copy in the middle, not the whole screen";
    EXPECT_EQ(c.lit_corners, 0) << "the first pass clears what the tesseract does not cover";
    EXPECT_LT(c.without_red, c.lit / 50) << "covered pixels show the dark-red base";
    EXPECT_GT(c.bluish, c.lit / 10) << "the light-blue and purple faces";
    EXPECT_LT(c.credits, 30) << "no credits before 56 s";
}

TEST(Tesseract, SixCopiesComeApartUnderTheCreditsAtSixtySeconds) {
    const auto shot = e2e::screenshot(60);
    ASSERT_TRUE(shot) << "no screenshot at 60 s, " << e2e::first_frame_note();
    SCOPED_TRACE("screenshot at " + std::to_string(shot->taken) + " s, " + e2e::first_frame_note());
    ASSERT_GE(shot->taken, 57.0);
    ASSERT_LT(shot->taken, 71.0);
    const Census c = count(*shot);
    const int pixels = static_cast<int>(shot->width * shot->height);
    EXPECT_GT(c.lit, pixels / 5) << "the exploded copies spread over the screen";
    // Six copies have far more silhouette edge than one: 1.3 to 2.0 % of the
    // lit pixels, by the frame on screen; a missing base would be most.
    EXPECT_LT(c.without_red, c.lit / 20) << "covered pixels show the dark-red base";
    EXPECT_GT(c.bluish, c.lit / 20);
    EXPECT_GT(c.credits, 300) << "the credits text in its light blue";
}

}  // namespace
