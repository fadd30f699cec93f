#pragma once
// The GLSL 4.50 sources of the ray tracer, compiled into the program.

#include <string_view>

namespace shaders {

struct ShaderSource {
    std::string_view label;  // the file's path in the source tree
    std::string_view text;
};

ShaderSource tesseract_vertex();
ShaderSource tesseract_fragment();
// The nearest-triangle pass that precedes the ray-traced one: it leaves the
// depth and, per sample, the number of the triangle whose colour is kept.
ShaderSource tesseract_nearest_fragment();

}  // namespace shaders
