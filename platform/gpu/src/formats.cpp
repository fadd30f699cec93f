/*
 * Classifies texture formats and maps each to a readable name and to the GL internal format, pixel
 * format, pixel type and bytes per pixel. The depth, stencil and unsigned-integer tests drive the
 * checks in pipeline creation, render passes and texture writes, and gl_format gives
 * Queue::write_texture the pixel layout it needs to size its data.
 */
#include "state.hpp"

namespace gpu {

// Depth24PlusStencil8 counts as depth as well, so it can only be a depth attachment.
bool is_depth_format(TextureFormat format) {
    return format == TextureFormat::Depth24Plus || format == TextureFormat::Depth24PlusStencil8 ||
           format == TextureFormat::Depth32Float;
}

bool has_stencil(TextureFormat format) { return format == TextureFormat::Depth24PlusStencil8; }

// Only R32Uint is integer; such colour targets are cleared with integer values and cannot blend.
bool is_uint_format(TextureFormat format) { return format == TextureFormat::R32Uint; }

const char* format_name(TextureFormat format) {
    switch (format) {
        case TextureFormat::R8Unorm: return "r8unorm";
        case TextureFormat::R32Uint: return "r32uint";
        case TextureFormat::Rgba8Unorm: return "rgba8unorm";
        case TextureFormat::Rgba8UnormSrgb: return "rgba8unorm-srgb";
        case TextureFormat::Rgba16Float: return "rgba16float";
        case TextureFormat::Rgba32Float: return "rgba32float";
        case TextureFormat::Depth24Plus: return "depth24plus";
        case TextureFormat::Depth24PlusStencil8: return "depth24plus-stencil8";
        case TextureFormat::Depth32Float: return "depth32float";
    }
    // Reached only for a value outside the enumerators, since each enumerator returns above.
    return "unknown";
}

namespace detail {

GlFormat gl_format(TextureFormat format) {
    switch (format) {
        case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
        case TextureFormat::R32Uint: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4};
        case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
        case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
        // Example: Rgba16Float is four 2-byte halves, 8 bytes per pixel, so a 3 x 2 write needs 48
        // bytes.
        case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8};
        case TextureFormat::Rgba32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16};
        case TextureFormat::Depth24Plus:
            return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4};
        case TextureFormat::Depth24PlusStencil8:
            return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4};
        case TextureFormat::Depth32Float:
            return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4};
    }
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
}

}  // namespace detail
}  // namespace gpu
