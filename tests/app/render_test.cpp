// Drawings rendered into an offscreen frame and read back as shown on screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/testing.hpp"

namespace {

// Window size in pixels; the window's centre, pixel (160, 90), is point (0, 0), so a point (x, y)
// lands in column 160 + x and row 90 - y.
constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 180;

// Window points (origin at the centre, y up) of a pixel's centre.
struct Ink {
    // Starts inverted, so the first lit pixel sets all four bounds: one lit pixel at (3, 7) gives
    // left = right = 3 and top = bottom = 7.
    int left = kWidth, right = -1, top = kHeight, bottom = -1;  // pixel bounds, inclusive
    // Right stays -1 only when no pixel passed the threshold.
    bool any() const { return right >= 0; }
    // Centre as a pixel index: columns 10..309 give 159.5.
    double centre_x() const { return (left + right) / 2.0; }
    double centre_y() const { return (top + bottom) / 2.0; }
};

// Only the red channel is read, so white or red ink is found and pure green or blue is not; a
// threshold of 1 takes any faint edge pixel, the default 128 only pixels at least half lit.
Ink ink_of(const app::Image& image, int threshold = 128) {
    Ink ink;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (image.at(x, y).r >= threshold) {
                ink.left = std::min(ink.left, static_cast<int>(x));
                ink.right = std::max(ink.right, static_cast<int>(x));
                ink.top = std::min(ink.top, static_cast<int>(y));
                ink.bottom = std::max(ink.bottom, static_cast<int>(y));
            }
        }
    }
    return ink;
}

class Render : public ::testing::Test {
protected:
    Render() : headless_(kWidth, kHeight) {}

    // Clears to `background`, adds shapes with `shapes`, renders, reads back.
    app::Image draw(const std::function<void(const app::Draw&)>& shapes,
                    app::LinearRgba background = app::srgb8(0, 0, 0)) {
        // The shapes are added after the clear and submitted with to_frame inside capture, which
        // returns the image read back; an ASSERT inside the lambda only leaves the lambda.
        return headless_.capture([&](app::Frame frame) {
            frame.clear(background);
            const app::Draw d = headless_.app().draw();
            shapes(d);
            ASSERT_TRUE(d.to_frame(frame));
        });
    }

    app::testing::Headless headless_;
};

// The size in points equals the texture size in pixels, so one point is one pixel, which every
// pixel position in these tests takes for granted.
TEST_F(Render, FrameIsFourSampledAtTheWindowsPixelSize) {
    headless_.capture([](app::Frame frame) {
        EXPECT_EQ(frame.texture_size(), glm::uvec2(kWidth, kHeight));
        EXPECT_EQ(frame.texture_msaa_samples(), 4u);
        EXPECT_EQ(frame.size_points(), glm::vec2(kWidth, kHeight));
    });
}

TEST_F(Render, FramesFollowTheWindowSize) {
    // Now centred at (100, 50): the 10-point square at (-95, 45) spans points -100..-90 by 40..50,
    // pixel columns 0..9 and rows 0..9, so (10, 10) lies just outside.
    headless_.resize(200, 100);
    const app::Image img =
        draw([](const app::Draw& d) { d.rect().xy(-95.0f, 45.0f).wh(10.0f, 10.0f); });
    EXPECT_EQ(img.width, 200u);
    EXPECT_EQ(img.height, 100u);
    EXPECT_EQ(img.at(0, 0).r, 255);  // the corner square, in the new coordinates
    EXPECT_EQ(img.at(10, 10).r, 0);
    EXPECT_EQ(headless_.app().window(headless_.window())->rect().w, 200.0f);
}

TEST_F(Render, FilledRectangleCoversExactlyItsPixels) {
    // 100 x 50 centred at (20, 10): pixel columns 130..229, rows 55..104.
    const app::Image img = draw([](const app::Draw& d) {
        d.rect().xy(20.0f, 10.0f).wh(100.0f, 50.0f).color(app::srgb8(255, 255, 255));
    });
    // Threshold 1, so even a faintly touched neighbour would widen the bounds; they end exactly at
    // the edges.
    const Ink ink = ink_of(img, 1);
    EXPECT_EQ(ink.left, 130);
    EXPECT_EQ(ink.right, 229);
    EXPECT_EQ(ink.top, 55);
    EXPECT_EQ(ink.bottom, 104);
    EXPECT_EQ(img.at(130, 55), (app::Pixel{255, 255, 255, 255}));
    EXPECT_EQ(img.at(229, 104), (app::Pixel{255, 255, 255, 255}));
    EXPECT_EQ(img.at(0, 0), (app::Pixel{0, 0, 0, 255}));
}

TEST_F(Render, StrokedRectangleHasALitOutlineAndAnUntouchedInside) {
    // 100 x 50 at the origin, weight 4: the ring spans 48..52 points from the
    // centre horizontally and 23..27 vertically.
    const app::Image img = draw([](const app::Draw& d) {
        d.rect().wh(100.0f, 50.0f).no_fill().stroke(app::srgb8(255, 255, 255)).stroke_weight(4.0f);
    });
    const Ink ink = ink_of(img, 1);
    // The outer edge is 52 points out: left column 160 - 52 = 108; the right edge at point 52
    // closes column 211, so the last lit one is 160 + 51; rows 63 and 116 likewise.
    EXPECT_EQ(ink.left, 160 - 52);
    EXPECT_EQ(ink.right, 160 + 51);
    EXPECT_EQ(ink.top, 90 - 27);
    EXPECT_EQ(ink.bottom, 90 + 26);
    const struct {
        std::uint32_t x, y;
        std::uint8_t want;
    } probes[] = {
        {160, 90, 0},        {160 + 50, 90, 255}, {160 - 51, 90, 255}, {160 + 47, 90, 0},
        {160, 90 - 25, 255}, {160, 90 + 24, 255}, {160, 90 - 22, 0},   {160 + 50, 90 - 25, 255},
    };
    // Row r covers points 90 - r down to 89 - r: row 68 covers 22..21, inside the inner edge at
    // 23, so it stays dark, while row 65 (25..24) is on the ring.
    for (const auto& p : probes) {
        EXPECT_EQ(img.at(p.x, p.y).r, p.want) << "pixel " << p.x << "," << p.y;
    }
}

TEST_F(Render, TranslucentTriangleBlendsInLinearSpace) {
    // 20 % magenta: over black linear 0.2 (sRGB 124, not 51); over white the
    // green channel is linear 0.8 (sRGB 231).
    const auto triangle = [](const app::Draw& d) {
        const app::LinearRgba c{1.0f, 0.0f, 1.0f, 0.2f};
        d.mesh().tris({{{-200, -100, 0}, c}, {{200, -100, 0}, c}, {{0, 200, 0}, c}});
    };
    const app::Image over_black = draw(triangle);
    // Pixel (160, 100) lies well inside the triangle from (-200, -100) and (200, -100) to (0,
    // 200).
    const app::Pixel b = over_black.at(160, 100);
    EXPECT_NEAR(b.r, 124, 1);
    EXPECT_EQ(b.g, 0);
    EXPECT_NEAR(b.b, 124, 1);
    const app::Image over_white = draw(triangle, app::srgb8(255, 255, 255));
    const app::Pixel w = over_white.at(160, 100);
    // Red and blue are 1 in both the colour and the white background, so any mix of them stays
    // 255.
    EXPECT_EQ(w.r, 255);
    EXPECT_NEAR(w.g, 231, 1);
    EXPECT_EQ(w.b, 255);
}

TEST_F(Render, HsvColourIsShownAsItsSrgbValue) {
    const app::Image img = draw([](const app::Draw& d) {
        // The 400-point square covers the whole window; HSV with value 0.9 and saturation 0.8
        // gives green 0.9 and the others 0.9 x 0.2 = 0.18, and these show as those fractions of
        // 255 in the sRGB bytes read back.
        d.rect().wh(400.0f, 400.0f).color(app::hsv(120.0f, 0.8f, 0.9f));
    });
    const app::Pixel p = img.at(160, 90);
    EXPECT_NEAR(p.r, 46, 1);  // 0.18 x 255
    EXPECT_NEAR(p.g, 230, 1);
    EXPECT_NEAR(p.b, 46, 1);
}

TEST_F(Render, LaterShapesPaintOverEarlierOnesAndTheClearComesFirst) {
    const app::Image img = draw(
        [](const app::Draw& d) {
            d.rect().wh(100.0f, 100.0f).color(app::srgb8(255, 0, 0));
            d.line()
                .start(-100.0f, 0.0f)
                .end(100.0f, 0.0f)
                .weight(10.0f)
                .color(app::srgb8(0, 0, 255));
        },
        app::srgb8(0, 255, 0));
    // The centre is in both shapes; the line, added later, is on top.
    EXPECT_EQ(img.at(160, 90), (app::Pixel{0, 0, 255, 255}));
    // Row 60 is point y = 30: inside the square, outside the 10-point-wide line.
    EXPECT_EQ(img.at(160, 60), (app::Pixel{255, 0, 0, 255}));
    // Outside both shapes only the clear colour shows.
    EXPECT_EQ(img.at(5, 5), (app::Pixel{0, 255, 0, 255}));
}

TEST_F(Render, PassesOnTheFramesEncoderAndDrawingsKeepTheirOrder) {
    const app::Image img = headless_.capture([&](app::Frame frame) {
        frame.clear(app::srgb8(0, 0, 0));
        gpu::RenderPassDescriptor pass;
        // View, no resolve target, clear to opaque red, store.
        pass.color_attachments.push_back({frame.texture_view(),
                                          std::nullopt,
                                          gpu::LoadOp::Clear,
                                          {1.0, 0.0, 0.0, 1.0},
                                          gpu::StoreOp::Store});
        // This pass on the frame's own encoder clears the whole texture to red before the drawing;
        // red left at (10, 10) shows that nothing queued after it clears the texture again.
        frame.command_encoder().begin_render_pass(pass).end();
        const app::Draw d = headless_.app().draw();
        d.rect().wh(20.0f, 20.0f).color(app::srgb8(255, 255, 255));
        ASSERT_TRUE(d.to_frame(frame));
        // A pass that loads keeps the drawing.
        pass.color_attachments[0].load_op = gpu::LoadOp::Load;
        frame.command_encoder().begin_render_pass(pass).end();
    });
    EXPECT_EQ(img.at(160, 90), (app::Pixel{255, 255, 255, 255}));
    EXPECT_EQ(img.at(10, 10), (app::Pixel{255, 0, 0, 255}));
}

TEST_F(Render, TextSitsInItsBoxAsAligned) {
    // A box 300 points wide on the centre spans pixel columns 10..309.
    const struct {
        app::TextAlign align;
        const char* name;
    } cases[] = {{app::TextAlign::Left, "left"},
                 {app::TextAlign::Center, "centre"},
                 {app::TextAlign::Right, "right"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const app::Image img = draw([&](const app::Draw& d) {
            d.text("HHHH").font_size(30).box_width(300.0f).align(c.align).color(
                app::srgb8(255, 255, 255));
        });
        const Ink ink = ink_of(img);
        ASSERT_TRUE(ink.any());
        EXPECT_GE(ink.left, 10);
        EXPECT_LE(ink.right, 309);
        // Four letters at size 30 stay under 120 pixels wide, far narrower than the box, so each
        // alignment puts them in a different place.
        EXPECT_LT(ink.right - ink.left, 120);
        if (c.align == app::TextAlign::Left) {
            // Left: ink begins within 6 pixels of the box's left column; right: ends within 6 of
            // column 309; centred: around 159.5, the middle of 10..309.
            EXPECT_LE(ink.left, 16);
        } else if (c.align == app::TextAlign::Right) {
            EXPECT_GE(ink.right, 303);
        } else {
            EXPECT_NEAR(ink.centre_x(), 159.5, 3.0);
        }
        // One line: its letters straddle the middle row.
        EXPECT_LT(ink.top, 90);
        EXPECT_GT(ink.bottom, 90);
        EXPECT_NEAR(ink.centre_y(), 90.0, 4.0);
    }
}

TEST_F(Render, TrailingBlanksCountWhenALineIsRightAligned) {
    const auto right_edge = [&](const char* text) {
        return ink_of(draw([&](const app::Draw& d) {
                   d.text(text).font_size(30).box_width(300.0f).align(app::TextAlign::Right);
               }))
            .right;
    };
    // Right-aligned, the trailing spaces take their width, pushing the letters more than 20 pixels
    // left of where "HH" alone ends.
    EXPECT_LT(right_edge("HH     "), right_edge("HH") - 20);
}

TEST_F(Render, BlockOfLinesIsCentredVerticallyAndWordsWrapInTheBox) {
    const app::Image two = draw([](const app::Draw& d) {
        d.text("H\nH").font_size(30).box_width(300.0f).align(app::TextAlign::Center);
    });
    const Ink ink = ink_of(two);
    EXPECT_NEAR(ink.centre_y(), 90.0, 4.0);
    EXPECT_GT(ink.bottom - ink.top, 50);  // two lines, about 41 points apart
    // The column through the ink's middle is dark in row 90, so nothing was drawn there between
    // the two lines.
    EXPECT_EQ(two.at(static_cast<std::uint32_t>(ink.centre_x()), 90).r, 0);  // the gap between them

    // Too wide for an 80-point box (each word is about 45 points): one word a
    // line, each within the box (pixel columns 120..199).
    const app::Image wrapped = draw([](const app::Draw& d) {
        // An 80-point box centred on the window spans columns 160 - 40 = 120 to 160 + 39 = 199.
        d.text("HHH HHH HHH").font_size(20).box_width(80.0f).align(app::TextAlign::Left);
    });
    const Ink w = ink_of(wrapped);
    EXPECT_GE(w.left, 120);
    EXPECT_LE(w.right, 199);
    // Ink narrower than 50 pixels from the box's left shows no line holds two words.
    EXPECT_LT(w.right, 120 + 50);
    EXPECT_GT(w.bottom - w.top, 60);  // three lines of about 27 points
}

TEST_F(Render, WithoutABoxEachGlyphIsCentredOnItsPosition) {
    const app::Image img = draw([](const app::Draw& d) {
        // Without box_width the glyph is centred on its position: column 160 + 60, row 90 - 30.
        d.text("H").xy(60.0f, 30.0f).font_size(40).color(app::srgb8(255, 255, 255));
    });
    const Ink ink = ink_of(img);
    ASSERT_TRUE(ink.any());
    EXPECT_NEAR(ink.centre_x(), 160 + 60, 2.5);
    EXPECT_NEAR(ink.centre_y(), 90 - 30, 4.0);
}

TEST_F(Render, TextKeepsDrawingWhenTheGlyphAtlasFillsUp) {
    // A hundred large glyphs of different sizes need more room than the atlas
    // has: what is queued is drawn, the atlas starts over, drawing goes on.
    const app::Image img = draw([](const app::Draw& d) {
        // Sizes 300 to 399, each a new glyph for the atlas, all centred at x = -100.
        for (std::uint32_t size = 300; size < 400; ++size)
            d.text("M").xy(-100.0f, 0.0f).font_size(size);
        d.text("H").xy(120.0f, 0.0f).font_size(30);
    });
    const auto brightest = [&](std::uint32_t x0, std::uint32_t x1) {
        int best = 0;
        for (std::uint32_t y = 0; y < img.height; ++y) {
            for (std::uint32_t x = x0; x < x1; ++x)
                best = std::max(best, static_cast<int>(img.at(x, y).r));
        }
        return best;
    };
    EXPECT_EQ(brightest(0, 190), 255);    // the big letters end left of x = 195
    // Columns 250..319 hold only the small H centred at column 280; full brightness there shows
    // drawing went on after the atlas started over.
    EXPECT_EQ(brightest(250, 320), 255);  // the last, small glyph
}

TEST_F(Render, NonAsciiTextIsDrawn) {
    // Only checks that some ink appears for text with multi-byte characters.
    const app::Image img = draw([](const app::Draw& d) { d.text("ä–ä").font_size(40); });
    EXPECT_TRUE(ink_of(img).any());
}

}  // namespace
