#pragma once

#include <array>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "floor_grid.hpp"
#include "loading_layout.hpp"

namespace demo {

// Layout of the scroller body shared by the scroll scene (v = p, x = 0) and
// the cube scene (v = 1, x = p): v is the scroll progress, x the exit progress.

// 141 ASCII bytes.
inline constexpr std::string_view english_invitation =
    "get ready for 2026-06-05 to 2026-06-07 ~ Zendivarus ~ grab snacks and hack around ~ "
    "finish a demo ~ win the compo ~ ??? ~ become an organizer";
// 141 characters in 151 bytes of UTF-8.
inline constexpr std::string_view finnish_invitation =
    "valmistauduhan 2026-06-05 \u2013 2026-06-07 ~ Zendivarus ~ ev\u00e4sleip\u00e4\u00e4 ja "
    "koodaa menem\u00e4\u00e4n ~ demo valmiiks ~ voita kompo ~ ??? ~ rupea "
    "j\u00e4rjest\u00e4j\u00e4ksi";

inline constexpr int invitation_glyph_count = 141;
inline constexpr float rolling_square_edge = 0.11f;

// Splits UTF-8 text into its characters, each re-encoded on its own. A byte
// that does not start a well-formed sequence becomes U+FFFD.
std::vector<std::string> utf8_characters(std::string_view text);

struct ScrollerClock {
    float secs;  // 20 v
    float m;     // the angle into the current quarter turn
    float n;     // completed quarter turns
    float sway;  // sin(v pi / 7)
};
ScrollerClock scroller_clock(float v);

// The floor: how far it has dropped along y, and where its camera stands.
float floor_drop(float x);
float floor_camera_x(float v);

// The frame in which the rolling 0.11 square is centred on the origin: its
// lower right corner is the pivot of the current quarter turn.
glm::mat4 rolling_square_frame(float v);

// Any exit progress other than 0 turns the square into the wire cube.
inline bool draws_wire_cube(float x) { return x != 0.0f; }

// The wire cube's frame (the square's frame at x = 0, the origin at x = 1),
// its turn and its half edge s (0.055 at x = 0, 0.165 at x = 1).
glm::mat4 wire_cube_frame(float v, float x);
glm::mat3 wire_cube_rotation(float x);
float wire_cube_half_edge(float x);

// The cube's 24 lines as pairs of vertex numbers, four per quad, so that
// every edge is drawn twice.
std::array<std::array<int, 2>, 24> wire_cube_edges();

// Those lines with the vertices turned, scaled and flattened to x and y, in
// the cube's frame.
std::array<LineSegment, 24> wire_cube_lines(float x);

struct InvitationGlyph {
    std::string english;   // one byte
    std::string finnish;   // one character
    glm::vec2 english_at;  // points on the plain draw, origin at the window centre
    glm::vec2 finnish_at;
    float hue_degrees;  // three rainbows along the line; may exceed 360
};

struct InvitationLayout {
    unsigned font_size;
    std::vector<InvitationGlyph> glyphs;
};

// `unit` is H, the points per scene unit.
InvitationLayout invitation_layout(float v, float x, float unit);

}  // namespace demo
