#pragma once
// Colours as the GPU receives them: linear RGB with straight (not premultiplied)
// alpha. Scenes name colours in sRGB or HSV; these helpers convert at the point
// of use so that every blend happens in linear space.
#include <cstdint>

namespace app {

struct LinearRgba {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    friend bool operator==(const LinearRgba&, const LinearRgba&) = default;
};

// One sRGB-encoded component in [0, 1] to its linear value (the exact sRGB curve).
float srgb_to_linear(float encoded);
// The inverse; values outside [0, 1] are clamped first.
float linear_to_srgb(float linear);

// 8-bit sRGB components; alpha is a plain coverage value (255 = opaque).
LinearRgba srgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);
// Float sRGB components in [0, 1] (values outside are clamped); alpha is linear.
LinearRgba srgb(float r, float g, float b, float a = 1.0f);
// HSV over the sRGB space: hue in degrees (any value, taken modulo 360),
// saturation and value in [0, 1]; the result is the sRGB colour made linear.
LinearRgba hsv(float hue_degrees, float saturation, float value, float a = 1.0f);

}  // namespace app
