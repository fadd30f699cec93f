/*
 * Turns colours written in sRGB encoding (bytes, floats, or hue, saturation and value) into
 * LinearRgba with linear-light channels. Each channel is clamped to 0..1 before it is converted.
 * Alpha is clamped but never put through the curve. hsv builds an encoded triple and passes it
 * through srgb, so every path ends in srgb_to_linear.
 */
#include "app/color.hpp"

#include <algorithm>
#include <cmath>

namespace app {

// This is the piecewise sRGB curve: straight below 0.04045 and a 2.4 power above it. For example,
// 0.5 gives about 0.214.
float srgb_to_linear(float encoded) {
    const float c = std::clamp(encoded, 0.0f, 1.0f);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

LinearRgba srgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return srgb(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

LinearRgba srgb(float r, float g, float b, float a) {
    return {srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), std::clamp(a, 0.0f, 1.0f)};
}

LinearRgba hsv(float hue_degrees, float saturation, float value, float a) {
    // Hue wraps into [0, 360). For example, -30 gives -30 from fmod, and adding 360 makes it 330.
    // A NaN or infinite hue counts as 0.
    float h = std::isfinite(hue_degrees) ? std::fmod(hue_degrees, 360.0f) : 0.0f;
    if (h < 0.0f) h += 360.0f;
    const float s = std::clamp(saturation, 0.0f, 1.0f);
    const float v = std::clamp(value, 0.0f, 1.0f);
    const float chroma = v * s;
    const float sector = h / 60.0f;
    const float x = chroma * (1.0f - std::fabs(std::fmod(sector, 2.0f) - 1.0f));
    float r = 0, g = 0, b = 0;
    // Each 60-degree sector sets which channel gets chroma and which gets x. For example, h=330
    // with s=v=1 gives sector 5.5, x=1-|1.5-1|=0.5, and the default case, so r=1 and b=0.5.
    switch (static_cast<int>(sector) % 6) {
        case 0:
            r = chroma;
            g = x;
            break;
        case 1:
            r = x;
            g = chroma;
            break;
        case 2:
            g = chroma;
            b = x;
            break;
        case 3:
            g = x;
            b = chroma;
            break;
        case 4:
            r = x;
            b = chroma;
            break;
        default:
            r = chroma;
            b = x;
            break;
    }
    // m lifts every channel so that the largest one equals v.
    const float m = v - chroma;
    return srgb(r + m, g + m, b + m, a);
}

}  // namespace app
