// The five 2D scenes rendered without a display and read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <glm/glm.hpp>

#include "app/testing.hpp"
#include "model.hpp"
#include "scene_frame.hpp"
#include "scenes.hpp"
#include "scroller_layout.hpp"

namespace {

using SceneCall = std::function<void(const app::App&, demo::Model&, app::Frame)>;

struct Shot {
    app::Image image;
    float unit;  // H in points
    glm::vec2 points;

    // The pixel under a point in scene units (origin at the centre, y up).
    glm::ivec2 pixel(glm::vec2 scene) const {
        const glm::vec2 scale{image.width / points.x, image.height / points.y};
        const glm::vec2 at = scene * unit * scale;
        return {static_cast<int>(image.width / 2.0f + at.x),
                static_cast<int>(image.height / 2.0f - at.y)};
    }

    // Counts the pixels of the scene-unit rectangle [lo, hi] that satisfy `test`.
    int count(glm::vec2 lo, glm::vec2 hi, const std::function<bool(app::Pixel)>& test) const {
        const glm::ivec2 a = pixel({lo.x, hi.y});
        const glm::ivec2 b = pixel({hi.x, lo.y});
        int n = 0;
        for (int y = std::max(a.y, 0); y <= std::min(b.y, static_cast<int>(image.height) - 1);
             ++y) {
            for (int x = std::max(a.x, 0); x <= std::min(b.x, static_cast<int>(image.width) - 1);
                 ++x) {
                if (test(image.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))))
                    ++n;
            }
        }
        return n;
    }
    int area(glm::vec2 lo, glm::vec2 hi) const {
        return count(lo, hi, [](app::Pixel) { return true; });
    }
};

bool white(app::Pixel p) { return p.r > 200 && p.g > 200 && p.b > 200; }
bool dark(app::Pixel p) { return p.r < 60 && p.g < 60 && p.b < 60; }
bool black(app::Pixel p) { return p.r < 8 && p.g < 8 && p.b < 8; }
bool magenta(app::Pixel p) { return p.r > 30 && p.b > 30 && p.g < p.r / 3 && p.g < p.b / 3; }
bool reddish(app::Pixel p) { return p.r > 120 && p.g < p.r / 2 && p.b < p.r / 2; }

Shot render(const SceneCall& scene, std::uint32_t width = 640, std::uint32_t height = 360) {
    app::testing::Headless headless(width, height);
    demo::Model model;
    model.window = headless.window();
    Shot shot;
    shot.image =
        headless.capture([&](app::Frame frame) { scene(headless.app(), model, std::move(frame)); });
    shot.points = {static_cast<float>(width), static_cast<float>(height)};
    shot.unit = demo::scene_unit(shot.points.x, shot.points.y);
    return shot;
}

SceneCall at(demo::SceneFn fn, float p) {
    return [fn, p](const app::App& a, demo::Model& m, app::Frame f) { fn(a, m, std::move(f), p); };
}

TEST(TitleScene, FullBarIsWhiteAcrossItsWidthWithBlackLettersAtTheRight) {
    // A wide window and a square one: the bar is sized by the 16:9 box either way.
    for (const auto& [w, h] : {std::pair{640u, 360u}, {400u, 400u}}) {
        const Shot shot = render(at(demo::draw_title_scene, 1.0f), w, h);
        const glm::vec2 inner_lo{-0.69f, -0.035f};
        const glm::vec2 inner_hi{-0.02f, 0.035f};
        EXPECT_EQ(shot.count(inner_lo, inner_hi, white), shot.area(inner_lo, inner_hi))
            << w << "x" << h << ": the left half of the bar is not all white";
        // The letters sit right-aligned: the right half has black pixels in it.
        EXPECT_GT(shot.count({0.1f, -0.035f}, {0.69f, 0.035f}, dark), 20) << w << "x" << h;
        // Beyond the bar's ends and above and below it: black.
        EXPECT_EQ(shot.count({-0.88f, -0.02f}, {-0.74f, 0.02f}, white), 0) << w << "x" << h;
        EXPECT_EQ(shot.count({0.74f, -0.02f}, {0.88f, 0.02f}, white), 0) << w << "x" << h;
        EXPECT_EQ(shot.count({-0.6f, 0.08f}, {0.6f, 0.3f}, black),
                  shot.area({-0.6f, 0.08f}, {0.6f, 0.3f}))
            << w << "x" << h;
    }
}

TEST(TitleScene, EmptyBarIsAnOutlineOnly) {
    const Shot shot = render(at(demo::draw_title_scene, 0.0f));
    // The outline's top edge at y = 0.05, the inside black (black letters on black).
    EXPECT_GT(shot.count({-0.6f, 0.049f}, {0.6f, 0.051f}, white), 300);
    EXPECT_EQ(shot.count({-0.69f, -0.035f}, {0.69f, 0.035f}, black),
              shot.area({-0.69f, -0.035f}, {0.69f, 0.035f}));
}

TEST(SlideScene, BarFadesToBlackAsItFalls) {
    const Shot start = render(at(demo::draw_slide_scene, 0.0f));
    EXPECT_EQ(start.count({-0.69f, -0.035f}, {0.69f, 0.035f}, white),
              start.area({-0.69f, -0.035f}, {0.69f, 0.035f}));

    const Shot end = render(at(demo::draw_slide_scene, 0.999f));
    // Black where the bar was...
    EXPECT_EQ(end.count({-0.75f, -0.06f}, {0.75f, 0.06f}, black),
              end.area({-0.75f, -0.06f}, {0.75f, 0.06f}));
    // ...its outline now at y = -0.45 (top edge at -0.4) around a black fill.
    EXPECT_GT(end.count({-0.6f, -0.401f}, {0.6f, -0.399f}, white), 300);
    EXPECT_EQ(end.count({-0.69f, -0.48f}, {0.69f, -0.42f}, dark),
              end.area({-0.69f, -0.48f}, {0.69f, -0.42f}));
}

TEST(SwingScene, FloorGrowsInAndTheSquareLandsWhereTheScrollerStarts) {
    // At the start only the far line of the floor: no magenta well below the horizon.
    const Shot start = render(at(demo::draw_swing_scene, 0.0f));
    EXPECT_EQ(start.count({-0.8f, -0.35f}, {0.8f, -0.2f}, magenta), 0);

    const Shot landed = render(at(demo::draw_swing_scene, 0.9999f));
    const Shot rolling = render(at(demo::draw_scroll_scene, 0.0f));
    EXPECT_GT(landed.count({-0.8f, -0.45f}, {0.8f, -0.2f}, magenta), 200);
    // Around the square (centre (-0.555, -0.145), edge 0.11) both frames agree.
    const glm::vec2 lo{-0.63f, -0.22f};
    const glm::vec2 hi{-0.48f, -0.07f};
    const int outline = rolling.count(lo, hi, white);
    EXPECT_GT(outline, 100);
    const glm::ivec2 a = rolling.pixel({lo.x, hi.y});
    const glm::ivec2 b = rolling.pixel({hi.x, lo.y});
    int differing = 0;
    for (int y = a.y; y <= b.y; ++y) {
        for (int x = a.x; x <= b.x; ++x) {
            const auto ux = static_cast<std::uint32_t>(x);
            const auto uy = static_cast<std::uint32_t>(y);
            if (white(landed.image.at(ux, uy)) != white(rolling.image.at(ux, uy))) ++differing;
        }
    }
    EXPECT_LT(differing, outline / 10);
}

TEST(ScrollScene, FloorBelowTheHorizonAndTheEnglishLineStartingAtTheRight) {
    const Shot shot = render(at(demo::draw_scroll_scene, 0.0f));
    // The floor's far edge projects to y = -4/36; below it, magenta lines.
    EXPECT_GT(shot.count({-0.85f, -0.5f}, {0.4f, -0.12f}, magenta), 500);
    // The square's outline and the floor: nothing white outside the square.
    EXPECT_GT(shot.count({-0.62f, -0.21f}, {-0.49f, -0.08f}, white), 100);
    EXPECT_EQ(shot.count({-0.3f, -0.5f}, {0.3f, -0.15f}, white), 0);

    // The first English glyph, a red "g", at x = 0.7111111 H, y = (0.1 sin(0.0071 H) - 0.35) H;
    // the Finnish "v" above it, also red.
    const float y = 0.1f * std::sin(0.007111111f * shot.unit) - 0.35f;
    EXPECT_GT(shot.count({0.69f, y - 0.025f}, {0.735f, y + 0.025f}, reddish), 10);
    EXPECT_GT(shot.count({0.69f, y + 0.055f}, {0.735f, y + 0.115f}, reddish), 10);
    // Left of it, where no glyph has arrived yet, no glyph colours.
    EXPECT_EQ(shot.count({-0.4f, y - 0.025f}, {0.3f, y + 0.115f}, reddish), 0);
}

TEST(CubeScene, SquareAtTheStartCubeAfterwards) {
    // p = 0 is the scroll scene's last frame.
    const Shot first = render(at(demo::draw_cube_scene, 0.0f));
    const Shot last_scroll = render(at(demo::draw_scroll_scene, 0.99999f));
    int differing = 0;
    for (std::size_t k = 0; k < first.image.rgba.size(); ++k) {
        if (std::abs(int{first.image.rgba[k]} - int{last_scroll.image.rgba[k]}) > 48) ++differing;
    }
    EXPECT_LT(differing, 200);

    // Half-way the floor and the lines have gone; the cube tumbles on its way
    // from the square's place to the centre, and is all there is.
    const Shot half = render(at(demo::draw_cube_scene, 0.5f));
    EXPECT_EQ(half.count({-1.0f, -0.5f}, {1.0f, 0.5f}, magenta), 0);
    EXPECT_EQ(half.count({-1.0f, -0.5f}, {1.0f, 0.5f}, reddish), 0);
    const glm::vec2 cube{demo::wire_cube_frame(1.0f, 0.5f) * glm::vec4{0.0f, 0.0f, 0.0f, 1.0f}};
    const glm::vec2 reach{2.0f * demo::wire_cube_half_edge(0.5f)};
    const int drawn = half.count({-1.0f, -0.5f}, {1.0f, 0.5f}, white);
    EXPECT_GT(drawn, 200);
    EXPECT_EQ(half.count(cube - reach, cube + reach, white), drawn);

    // At the end an upright square of edge 0.33 at the centre: the flattened cube.
    const Shot end = render(at(demo::draw_cube_scene, 1.0f));
    EXPECT_GT(end.count({-0.15f, 0.16f}, {0.15f, 0.17f}, white), 100);
    EXPECT_GT(end.count({0.16f, -0.15f}, {0.17f, 0.15f}, white), 100);
    EXPECT_EQ(end.count({-0.14f, -0.14f}, {0.14f, 0.14f}, white), 0);
    EXPECT_EQ(end.count({0.19f, -0.3f}, {0.5f, 0.3f}, white), 0);
}

}  // namespace
