#include "scroller_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <map>
#include <numbers>
#include <string>
#include <utility>

namespace {

constexpr float pi = std::numbers::pi_v<float>;

glm::vec2 through(const glm::mat4& frame, glm::vec2 local) {
    return glm::vec2{frame * glm::vec4{local, 0.0f, 1.0f}};
}

TEST(InvitationText, FinnishLineSplitsIntoCharacters) {
    EXPECT_EQ(demo::english_invitation.size(), 141u);
    EXPECT_EQ(demo::finnish_invitation.size(), 151u);
    const auto characters = demo::utf8_characters(demo::finnish_invitation);
    ASSERT_EQ(characters.size(), 141u);
    EXPECT_EQ(characters[0], "v");
    EXPECT_EQ(characters[26], "\u2013");  // the en dash
    EXPECT_EQ(characters[27], " ");
    EXPECT_EQ(characters[56], "\u00e4");
    std::string joined;
    for (const auto& c : characters) joined += c;
    EXPECT_EQ(joined, demo::finnish_invitation);
}

TEST(InvitationText, MalformedBytesBecomeReplacementCharacters) {
    const std::string replacement = "\uFFFD";
    const struct {
        std::string text;
        std::vector<std::string> characters;
    } cases[] = {
        {"", {}},
        {"a\xffz", {"a", replacement, "z"}},
        {"\xc3", {replacement}},                                    // cut short at the end
        {"\xc3z", {replacement, "z"}},                              // continuation missing
        {"\xc0\xaf", {replacement, replacement}},                   // overlong
        {"\xed\xa0\x80", {replacement, replacement, replacement}},  // surrogate
        {"\xf0\x9f\x98\x80!", {"\U0001F600", "!"}},
    };
    for (const auto& c : cases) EXPECT_EQ(demo::utf8_characters(c.text), c.characters);
}

TEST(ScrollerClock, QuarterTurnsAndAngle) {
    const struct {
        float v, secs, m, n;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f},
        {0.025f, 0.5f, pi / 4.0f, 0.0f},
        {0.05f, 1.0f, 0.0f, 1.0f},
        {0.0875f, 1.75f, 3.0f * pi / 8.0f, 1.0f},
    };
    for (const auto& c : cases) {
        const demo::ScrollerClock clock = demo::scroller_clock(c.v);
        EXPECT_FLOAT_EQ(clock.secs, c.secs) << "v = " << c.v;
        EXPECT_NEAR(clock.m, c.m, 1e-6f) << "v = " << c.v;
        EXPECT_FLOAT_EQ(clock.n, c.n) << "v = " << c.v;
    }
    EXPECT_FLOAT_EQ(demo::scroller_clock(0.5f).sway, std::sin(0.5f * pi / 7.0f));
}

TEST(RollingSquare, StartsWhereTheSwingEndsAndRollsAboutItsCorner) {
    const glm::vec4 centre = demo::rolling_square_frame(0.0f) * glm::vec4{0, 0, 0, 1};
    EXPECT_FLOAT_EQ(centre.x, -0.555f);
    EXPECT_FLOAT_EQ(centre.y, -0.145f);
    EXPECT_FLOAT_EQ(centre.z, 1.0f);

    // Half-way through the first quarter turn: the lower right corner stays on
    // the pivot and the centre stands straight above it.
    const float v = 0.025f;
    const float drift = std::sin(v * pi / 7.0f) * 0.9f * 0.5f * -0.11f;
    const glm::mat4 frame = demo::rolling_square_frame(v);
    const glm::vec2 pivot = through(frame, {0.055f, -0.055f});
    EXPECT_NEAR(pivot.x, -0.5f + drift, 1e-6f);
    EXPECT_NEAR(pivot.y, -0.2f, 1e-6f);
    const glm::vec2 mid = through(frame, {0.0f, 0.0f});
    EXPECT_NEAR(mid.x, pivot.x, 1e-6f);
    EXPECT_NEAR(mid.y, -0.2f + 0.055f * std::sqrt(2.0f), 1e-6f);

    // Each completed quarter turn hands the pivot on 0.11 to the right without
    // a jump: just before and at a step the square covers the same place.
    for (const float step : {0.05f, 0.1f, 0.5f}) {
        const glm::vec2 before =
            through(demo::rolling_square_frame(std::nextafter(step, 0.0f)), {0.0f, 0.0f});
        const glm::vec2 after = through(demo::rolling_square_frame(step), {0.0f, 0.0f});
        EXPECT_NEAR(before.x, after.x, 1e-4f) << "v = " << step;
        EXPECT_NEAR(before.y, after.y, 1e-4f) << "v = " << step;
        EXPECT_NEAR(after.y, -0.145f, 1e-4f) << "v = " << step;
    }
}

TEST(WireCube, ReplacesTheSquareForAnyExitProgress) {
    EXPECT_FALSE(demo::draws_wire_cube(0.0f));
    EXPECT_TRUE(demo::draws_wire_cube(std::numeric_limits<float>::denorm_min()));
    EXPECT_TRUE(demo::draws_wire_cube(1.0f));

    // At x = 0 the cube's frame is the square's, at x = 1 the origin.
    for (const float v : {0.0f, 0.3f, 1.0f}) {
        const glm::mat4 cube = demo::wire_cube_frame(v, 0.0f);
        const glm::mat4 square = demo::rolling_square_frame(v);
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) EXPECT_NEAR(cube[c][r], square[c][r], 1e-6f) << v;
        }
    }
    const glm::vec4 origin = demo::wire_cube_frame(1.0f, 1.0f) * glm::vec4{0, 0, 0, 1};
    EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(origin.z, 1.0f);

    EXPECT_FLOAT_EQ(2.0f * demo::wire_cube_half_edge(0.0f), 0.11f);
    EXPECT_FLOAT_EQ(2.0f * demo::wire_cube_half_edge(1.0f), 0.33f);
}

TEST(WireCube, QuadsDrawEveryEdgeTwice) {
    std::map<std::pair<int, int>, int> seen;
    for (const auto& edge : demo::wire_cube_edges()) {
        const int differing = edge[0] ^ edge[1];
        EXPECT_TRUE(differing == 1 || differing == 2 || differing == 4)
            << edge[0] << "-" << edge[1] << " is no edge of the cube";
        ++seen[std::minmax(edge[0], edge[1])];
    }
    EXPECT_EQ(seen.size(), 12u);
    for (const auto& [edge, count] : seen) EXPECT_EQ(count, 2) << edge.first << "-" << edge.second;
}

// At x = 0 and x = 1 the turn is a signed permutation of the axes, so the
// flattened cube is a square of the edge: 16 lines of the edge's length and 8
// that point at the viewer.
TEST(WireCube, FlattenedEdgesAtTheEnds) {
    for (const auto& [x, edge] : {std::pair{0.0f, 0.11f}, {1.0f, 0.33f}}) {
        int full = 0;
        int collapsed = 0;
        for (const auto& line : demo::wire_cube_lines(x)) {
            const float length = glm::length(line.end - line.start);
            if (std::abs(length - edge) < 1e-5f) ++full;
            if (length < 1e-5f) ++collapsed;
        }
        EXPECT_EQ(full, 16) << "x = " << x;
        EXPECT_EQ(collapsed, 8) << "x = " << x;
    }
    // In between it tumbles: some edge neither full nor collapsed.
    int slanted = 0;
    for (const auto& line : demo::wire_cube_lines(0.3f)) {
        const float length = glm::length(line.end - line.start);
        const float edge = 2.0f * demo::wire_cube_half_edge(0.3f);
        if (length > 1e-3f && length < edge - 1e-3f) ++slanted;
    }
    EXPECT_GT(slanted, 0);
}

TEST(Floor, DropsOutAndSlides) {
    EXPECT_EQ(demo::floor_drop(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(demo::floor_drop(0.25f), -0.125f);
    EXPECT_FLOAT_EQ(demo::floor_drop(0.5f), -4.0f);
    EXPECT_FLOAT_EQ(demo::floor_drop(1.0f), -4.0f);
    EXPECT_FLOAT_EQ(demo::floor_camera_x(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(demo::floor_camera_x(1.0f), 6.6f);
}

TEST(InvitationLayout, GlyphsStartInsideTheRightEdgeAndLeaveToTheLeft) {
    for (const float unit : {1080.0f, 607.5f, 360.0f}) {
        const demo::InvitationLayout start = demo::invitation_layout(0.0f, 0.0f, unit);
        ASSERT_EQ(start.glyphs.size(), 141u);
        EXPECT_EQ(start.font_size, demo::font_points(0.05f, unit));
        const demo::InvitationGlyph& g = start.glyphs[0];
        EXPECT_EQ(g.english, "g");
        EXPECT_EQ(g.finnish, "v");
        EXPECT_FLOAT_EQ(g.english_at.x, 0.7111111f * unit);
        EXPECT_NEAR(g.english_at.y, (0.1f * std::sin(0.007111111f * unit) - 0.35f) * unit, 1e-3f);
        // The Finnish wave is the English one scaled by 1.1 at v = 0, 0.08 higher.
        EXPECT_NEAR(g.finnish_at.y, (0.1f * std::sin(0.007111111f * unit) * 1.1f - 0.27f) * unit,
                    1e-3f);
        EXPECT_EQ(start.glyphs[26].finnish, "\u2013");
        EXPECT_EQ(start.glyphs[27].finnish, " ");
        EXPECT_EQ(start.glyphs[140].english, "r");
        EXPECT_EQ(start.glyphs[140].finnish, "i");

        // End of the scroll scene: the last glyph near the centre.
        const demo::InvitationLayout end = demo::invitation_layout(1.0f, 0.0f, unit);
        EXPECT_NEAR(end.glyphs[140].english_at.x, 0.01f * unit, 0.005f * unit);
        // End of the cube scene: every glyph beyond the 16:9 box's left edge.
        const demo::InvitationLayout gone = demo::invitation_layout(1.0f, 1.0f, unit);
        for (const auto& glyph : gone.glyphs) EXPECT_LT(glyph.english_at.x, -8.0f / 9.0f * unit);
    }
}

TEST(InvitationLayout, ThreeRainbowsAlongTheLine) {
    const demo::InvitationLayout layout = demo::invitation_layout(0.3f, 0.0f, 1080.0f);
    EXPECT_FLOAT_EQ(layout.glyphs[0].hue_degrees, 0.0f);
    EXPECT_NEAR(layout.glyphs[47].hue_degrees, 360.0f, 1e-3f);
    EXPECT_NEAR(layout.glyphs[94].hue_degrees, 720.0f, 1e-3f);
    // Glyphs are 0.03 units apart whatever the time.
    for (std::size_t i = 1; i < layout.glyphs.size(); ++i) {
        EXPECT_NEAR(layout.glyphs[i].english_at.x - layout.glyphs[i - 1].english_at.x, 32.4f,
                    1e-3f);
        EXPECT_EQ(layout.glyphs[i].english_at.x, layout.glyphs[i].finnish_at.x);
    }
}

}  // namespace
