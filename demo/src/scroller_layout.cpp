/*
 * Computes the geometry of the scroller scenes: the rolling square's and the wire cube's
 * transforms from the scene progress v, the cube's flat edges from its own progress x, and each
 * glyph of the two invitation lines. scroller_clock turns v into seconds and quarter turns, and
 * both transforms read it. At c = 1 the cube therefore starts from the square's transform. Text is
 * split into UTF-8 characters, so each glyph can be placed on its own.
 */
#include "scroller_layout.hpp"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <numbers>

#include "easing.hpp"

namespace demo {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float quarter_turn = pi / 2.0f;

void append_utf8(std::string& out, char32_t c) {
    // Chooses 1 to 4 bytes by the code point's range. For example, é (0xE9) becomes 0xC3 0xA9.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes the character starting at text[at]; advances `at` past it.
char32_t decode_one(std::string_view text, std::size_t& at) {
    constexpr char32_t replacement = 0xFFFD;
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    int continuation = 0;
    char32_t c = 0;
    char32_t least = 0;
    // 0xC0 and 0xC1 are refused as lead bytes, as are 0xF5 and above, and these return the
    // replacement at once.
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return replacement;
    }
    // Continuation bytes are read through a separate index. On a failure `at` stays just past the
    // lead, so each bad lead yields one U+FFFD and decoding resumes at the following byte.
    std::size_t next = at;
    for (int k = 0; k < continuation; ++k, ++next) {
        if (next >= text.size()) return replacement;
        const auto byte = static_cast<unsigned char>(text[next]);
        if ((byte & 0xC0) != 0x80) return replacement;
        c = (c << 6) | (byte & 0x3F);
    }
    // Refuses overlong forms (below `least`), values past 0x10FFFF and UTF-16 surrogates. For
    // example, E0 80 80 decodes to 0, which is under 0x800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return replacement;
    at = next;
    return c;
}

glm::mat4 rotate_z(const glm::mat4& frame, float angle) {
    return glm::rotate(frame, angle, glm::vec3{0.0f, 0.0f, 1.0f});
}

glm::mat4 move(const glm::mat4& frame, float x, float y, float z) {
    return glm::translate(frame, glm::vec3{x, y, z});
}

// Rotations with column vectors, written out so their sign conventions are plain.
glm::mat3 rotation_z(float t) {
    // Each brace is a column, as glm's constructors take them, so rotation_z(t) maps (1, 0, 0) to
    // (cos t, sin t, 0).
    return {
        {std::cos(t), std::sin(t), 0.0f}, {-std::sin(t), std::cos(t), 0.0f}, {0.0f, 0.0f, 1.0f}};
}
glm::mat3 rotation_x(float t) {
    return {
        {1.0f, 0.0f, 0.0f}, {0.0f, std::cos(t), std::sin(t)}, {0.0f, -std::sin(t), std::cos(t)}};
}
glm::mat3 rotation_y(float t) {
    return {
        {std::cos(t), 0.0f, -std::sin(t)}, {0.0f, 1.0f, 0.0f}, {std::sin(t), 0.0f, std::cos(t)}};
}

// The w = -1 cube of the tesseract: bits 0, 1, 2 of k give x, y, z.
glm::vec3 cube_vertex(int k) {
    return {(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f};
}

// In each quad, the pairs (0,1), (2,3), (0,2) and (1,3) are the face's edges, as wire_cube_edges
// reads them. The six faces give 24 entries, with each of the 12 cube edges appearing twice.
constexpr std::array<std::array<int, 4>, 6> cube_quads{{
    {0, 1, 2, 3},
    {6, 7, 4, 5},
    {4, 5, 0, 1},
    {7, 6, 3, 2},
    {6, 4, 2, 0},
    {5, 7, 1, 3},
}};

}  // namespace

std::vector<std::string> utf8_characters(std::string_view text) {
    std::vector<std::string> characters;
    std::size_t at = 0;
    while (at < text.size()) {
        std::string character;
        append_utf8(character, decode_one(text, at));
        characters.push_back(std::move(character));
    }
    return characters;
}

ScrollerClock scroller_clock(float v) {
    // Twenty seconds per unit of v and a quarter turn per second. At v = 0.0625: secs = 1.25,
    // angle ≈ 1.9635, m ≈ 0.3927 (the part of the current quarter turn) and n = 1 whole quarter
    // turn.
    const float secs = 20.0f * v;
    const float angle = secs * quarter_turn;
    const float m = std::fmod(angle, quarter_turn);
    return {secs, m, (angle - m) / quarter_turn, std::sin(v * pi / 7.0f)};
}

float floor_drop(float x) {
    const float t = std::min(2.0f * x, 1.0f);
    // t = 0 is returned as exactly 0 rather than −4·2^−10. At x = 0.25, t = 0.5 gives −4·2^−5 =
    // −0.125; from x = 0.5 on, the value holds at −4.
    if (t == 0.0f) return 0.0f;
    return -4.0f * std::exp2(10.0f * t - 10.0f);
}

// Moves 0.33 scene units per second of the clock; at v = 0.5, secs = 10 gives 3.3.
float floor_camera_x(float v) { return 3.0f * scroller_clock(v).secs * 0.11f; }

glm::mat4 rolling_square_frame(float v) {
    const ScrollerClock clock = scroller_clock(v);
    glm::mat4 frame{1.0f};
    // glm composes each move onto the right, so the last move is applied to the shape first. The
    // shape is shifted by (−0.055, 0.055), turned by −m about the frame's origin, then stepped
    // 0.11 per whole quarter turn from x = −0.5.
    frame = move(frame, clock.sway * 0.9f * clock.secs * -0.11f, 0.0f, 0.0f);
    frame = move(frame, clock.n * 0.11f - 0.5f, 0.0f, 0.0f);
    frame = move(frame, 0.0f, -0.2f, 0.0f);
    frame = rotate_z(frame, -clock.m);
    return move(frame, -0.055f, 0.055f, 1.0f);
}

glm::mat4 wire_cube_frame(float v, float x) {
    const ScrollerClock clock = scroller_clock(v);
    // The chain matches rolling_square_frame's when c = 1. When c = 0, only the −m turn and the z
    // move remain.
    const float c = 1.0f - cubic_in_out(x);
    glm::mat4 frame{1.0f};
    frame = move(frame, clock.sway * 0.9f * c * clock.secs * -0.11f, 0.0f, 0.0f);
    frame = move(frame, (clock.n * 0.11f - 0.5f) * c, 0.0f, 0.0f);
    frame = move(frame, 0.0f, -0.2f * c, 0.0f);
    frame = rotate_z(frame, -clock.m);
    frame = move(frame, -0.055f * c, 0.055f * c, 0.0f);
    return move(frame, 0.0f, 0.0f, 1.0f);
}

glm::mat3 wire_cube_rotation(float x) {
    // a runs from 0 at x = 0 to 1.5 at x = 1, so the cube ends turned by 1.5π, 3π and 4.5π about
    // z, x and y.
    const float a = 1.5f - 1.5f * std::cos(pi * x / 2.0f);
    return rotation_z(pi * a) * rotation_x(2.0f * pi * a) * rotation_y(3.0f * pi * a);
}

// Half of an edge of 0.11 when bounce_out gives 1, and of 0.33 when it gives 0.
float wire_cube_half_edge(float x) { return 0.5f * (0.33f - 0.22f * bounce_out(1.0f - x)); }

std::array<std::array<int, 2>, 24> wire_cube_edges() {
    std::array<std::array<int, 2>, 24> edges;
    std::size_t next = 0;
    for (const auto& q : cube_quads) {
        edges[next++] = {q[0], q[1]};
        edges[next++] = {q[2], q[3]};
        edges[next++] = {q[0], q[2]};
        edges[next++] = {q[1], q[3]};
    }
    return edges;
}

std::array<LineSegment, 24> wire_cube_lines(float x) {
    const glm::mat3 turn = wire_cube_rotation(x);
    const float s = wire_cube_half_edge(x);
    std::array<glm::vec2, 8> corners;
    for (int k = 0; k < 8; ++k) {
        const glm::vec3 turned = turn * cube_vertex(k);
        // z is dropped after turning, an orthographic view scaled by the half edge.
        corners[static_cast<std::size_t>(k)] = s * glm::vec2{turned.x, turned.y};
    }
    const auto edges = wire_cube_edges();
    std::array<LineSegment, 24> lines;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        lines[e] = {corners[static_cast<std::size_t>(edges[e][0])],
                    corners[static_cast<std::size_t>(edges[e][1])]};
    }
    return lines;
}

InvitationLayout invitation_layout(float v, float x, float unit) {
    const std::vector<std::string> finnish = utf8_characters(finnish_invitation);
    // r grows with v and x, and its negative sign moves both lines left. The glyph positions add
    // 0.3·r again, so they scroll at 1.3 times r.
    const float r = -3.7699115f * (v + 0.25f * x);
    // k lies between 1 and 1.2, so the Finnish line's wave is up to 20% taller.
    const float k = 1.0f + 0.1f * (std::sin(125.66371f * v) + 1.0f);

    InvitationLayout layout{font_points(0.05f, unit), {}};
    layout.glyphs.reserve(invitation_glyph_count);
    for (int i = 0; i < invitation_glyph_count; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        // Each glyph sits 0.03 scene units right of the previous one, with glyph 0 at 0.7111 plus
        // r. x then shifts the whole line left by x box widths.
        const float u = (0.03f * static_cast<float>(i) + 0.7111111f + r) * unit;
        const float across = u - x * unit * box_aspect + 0.3f * r * unit;
        const float wave = 0.1f * std::sin(0.01f * u);
        InvitationGlyph glyph;
        glyph.english = std::string{english_invitation.substr(slot, 1)};
        // The English text is taken one byte per slot, the Finnish one decoded character per slot.
        // Slots past the Finnish text are padded with a space.
        glyph.finnish = slot < finnish.size() ? finnish[slot] : std::string{" "};
        glyph.english_at = {across, (wave - 0.35f) * unit};
        glyph.finnish_at = {across, (wave * k - 0.35f + 0.08f) * unit};
        // The hue goes around three times over 141 glyphs; glyph 47 reaches 360°.
        glyph.hue_degrees = static_cast<float>(i) * (1.0f / 141.0f) * 3.0f * 360.0f;
        layout.glyphs.push_back(std::move(glyph));
    }
    return layout;
}

}  // namespace demo
