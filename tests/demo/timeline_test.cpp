/*
 * Checks how the demo maps time onto its six-scene timeline. choose_scene gives a slot and its
 * progress, kTimeline holds the scene functions in order, and scene_unit sizes the largest 16:9
 * box. A 320×180 headless window renders frames at chosen times, so pixel colours and the scene
 * frame's transforms can be checked.
 */
#include "timeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/testing.hpp"
#include "model.hpp"
#include "scene_frame.hpp"

namespace {

// The slots read from the cases are [0,2), [2,3.5), [3.5,6), [6,26), [26,31) and [31,73). Progress
// is (t − start) / length, for example (4.75 − 3.5) / 2.5 = 0.5 and (71 − 31) / 42 = 40/42.
TEST(Timeline, SlotsAndProgressAtTheirEdges) {
    const struct {
        float t;
        std::size_t slot;
        float progress;
    } cases[] = {
        {0.0f, 0, 0.0f},
        {1.0f, 0, 0.5f},
        {2.0f, 1, 0.0f},
        {3.5f, 2, 0.0f},
        {4.75f, 2, 0.5f},
        {6.0f, 3, 0.0f},
        {16.0f, 3, 0.5f},
        {26.0f, 4, 0.0f},
        {31.0f, 5, 0.0f},
        {71.0f, 5, 40.0f / 42.0f},
        {72.99f, 5, 41.99f / 42.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const auto choice = demo::choose_scene(c.t);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->slot, c.slot);
        EXPECT_FLOAT_EQ(choice->progress, c.progress);
    }
    // Just before an end the earlier slot still holds, with p just under 1.
    const auto before = demo::choose_scene(1.9999f);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->slot, 0u);
    EXPECT_LT(before->progress, 1.0f);
    EXPECT_GT(before->progress, 0.9999f);

    // From 73 seconds on there is no scene, and infinity and NaN give no scene either.
    for (float t : {73.0f, 100.0f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_FALSE(demo::choose_scene(t)) << t;
    }
}

// Slot i must run the i-th of these six scene functions.
TEST(Timeline, SlotsRunTheScenesInOrder) {
    const demo::SceneFn order[] = {demo::draw_title_scene, demo::draw_slide_scene,
                                   demo::draw_swing_scene, demo::draw_scroll_scene,
                                   demo::draw_cube_scene,  demo::draw_tesseract_scene};
    for (std::size_t i = 0; i < demo::kTimeline.size(); ++i)
        EXPECT_EQ(demo::kTimeline[i].scene, order[i]) << i;
}

// The unit is min(h, w·9/16). A 1080×1080 window gives 607.5, and 640×480 gives 360.
TEST(SceneFrame, UnitIsTheHeightOfTheLargest16By9Box) {
    const struct {
        float w, h, unit;
    } cases[] = {
        {1920, 1080, 1080}, {2560, 1080, 1080}, {1080, 1080, 607.5f},
        {640, 360, 360},    {640, 480, 360},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(demo::scene_unit(c.w, c.h), c.unit) << c.w << "x" << c.h;
}

class TimelineFrames : public ::testing::Test {
protected:
    // The model draws into the headless window, so every frame in the fixture renders at 320×180.
    TimelineFrames() : headless_(320, 180) { model_.window = headless_.window(); }

    // The clock is set before capturing, so view_timeline reads time t for this one frame.
    app::Image frame_at(float t) {
        headless_.set_time(t);
        return headless_.capture(
            [&](app::Frame f) { demo::view_timeline(headless_.app(), model_, std::move(f)); });
    }

    app::testing::Headless headless_;
    demo::Model model_;
};

// Every 7th pixel in each direction is sampled, and all must be purple (128, 0, 128) once no scene
// is chosen.
TEST_F(TimelineFrames, PastTheProgrammeTheFrameIsPlainPurple) {
    for (float t : {73.0f, 80.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const app::Image img = frame_at(t);
        for (std::uint32_t y = 0; y < img.height; y += 7) {
            for (std::uint32_t x = 0; x < img.width; x += 7) {
                ASSERT_EQ(img.at(x, y), (app::Pixel{128, 0, 128, 255}))
                    << "t " << t << " at " << x << "," << y;
            }
        }
    }
}

// These times fall in the first five slots, and their corner pixels are black instead of the
// purple shown past the programme.
TEST_F(TimelineFrames, TwoDimensionalScenesHideThePurple) {
    // The corners lie outside every shape of the first five scenes.
    for (float t : {0.5f, 2.5f, 4.0f, 10.0f, 28.0f}) {
        const app::Image img = frame_at(t);
        for (auto [x, y] : {std::pair{0u, 0u}, {319u, 0u}, {0u, 5u}, {319u, 3u}}) {
            EXPECT_EQ(img.at(x, y), (app::Pixel{0, 0, 0, 255}))
                << "t " << t << " at " << x << "," << y;
        }
    }
}

// A 320×180 window gives unit 180 and an x axis of 16/9. The scaled transform multiplies by the
// unit, while the draw transform keeps scale 1.
TEST_F(TimelineFrames, SceneFrameScalesByTheWindowsUnit) {
    headless_.capture([&](app::Frame) {
        const demo::SceneFrame sf = demo::scene_frame(headless_.app(), model_.window);
        EXPECT_FLOAT_EQ(sf.unit, 180.0f);
        EXPECT_FLOAT_EQ(sf.x_axis.x, 1.7777778f);
        EXPECT_EQ(sf.y_axis, glm::vec2(0.0f, 1.0f));
        EXPECT_FLOAT_EQ(sf.scaled.transform()[0][0], 180.0f);
        EXPECT_FLOAT_EQ(sf.draw.transform()[0][0], 1.0f);
    });
}

}  // namespace
