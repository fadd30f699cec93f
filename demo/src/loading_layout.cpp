/*
 * Turns a scene's progress p into plain rectangles, a grey level or a font size, so the loading
 * scenes only draw what they get back.
 */
#include "loading_layout.hpp"

#include <cmath>
#include <limits>

#include "easing.hpp"

namespace demo {

SceneRect title_fill(float p) {
    const float fill = p * p;
    // The centre sits at 0.4·box_aspect·(fill − 1), so the left edge stays at −0.4·box_aspect. At
    // p = 0.5: fill = 0.25, width 0.3556, centre −0.5333, left edge −0.7111.
    return {{0.4f * (fill - 1.0f) * box_aspect, 0.0f}, {bar_size.x * fill, bar_size.y}};
}

SceneRect slide_bar(float p) { return {{0.0f, -0.45f * p * p}, bar_size}; }

float slide_grey(float p) { return 1.0f - p; }

SceneRect swing_square(float p) {
    const float d = 2.0f * p;
    const float f = cubic_in_out_doubled(d);
    const float g = back_in_out_doubled(d);
    const float rest = 1.0f - p;
    return {
        {-0.2775f * f, -0.30499998f * rest * rest - 0.14500001f},
        {1.4222223f - 0.65611112f * f, 0.1f + 0.004999999f * f},
        g * 0.7853982f,
    };
}

unsigned font_points(float scale, float unit) {
    const float points = scale * unit;
    // Written as a negated test so that NaN also lands here and gives 0.
    if (!(points > 0.0f)) return 0;
    if (points >= static_cast<float>(std::numeric_limits<unsigned>::max())) {
        return std::numeric_limits<unsigned>::max();
    }
    return static_cast<unsigned>(points);
}

}  // namespace demo
