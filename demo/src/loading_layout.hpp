#pragma once

#include <glm/vec2.hpp>
#include <string_view>

namespace demo {

// Where the loading-bar scenes put their shapes, in scene units (one unit is
// the height of the 16:9 box; the box spans x in [-8/9, 8/9], y in [-0.5, 0.5]).

inline constexpr float box_aspect = 1.7777778f;  // 16/9
inline constexpr glm::vec2 box_x_axis{box_aspect, 0.0f};
inline constexpr glm::vec2 box_y_axis{0.0f, 1.0f};
inline constexpr glm::vec2 bar_size = 0.8f * box_x_axis + 0.1f * box_y_axis;  // 1.4222223 x 0.1
inline constexpr float outline_weight = 0.01f;

// Seventeen bytes: the title and five blanks, which keep it off the bar's
// right end when it is right-aligned.
inline constexpr std::string_view title_text = "the game ;-)     ";

struct SceneRect {
    glm::vec2 centre;
    glm::vec2 size;
    float rotation = 0.0f;  // radians about z, counter-clockwise
};

// The white fill of the title scene: left edge pinned to the bar's left end,
// width growing with p squared.
SceneRect title_fill(float p);

// The falling bar of the slide scene (outline and fill share it) and the grey
// of its fill, 1 at p = 0 down to 0.
SceneRect slide_bar(float p);
float slide_grey(float p);

// The outlined bar of the swing scene shrinking into the 0.11 square while it
// turns a quarter turn onto the floor.
SceneRect swing_square(float p);

// A font size of `scale` scene units for a scene unit of `unit` points,
// truncated toward zero and saturating (NaN and negatives give 0).
unsigned font_points(float scale, float unit);

}  // namespace demo
