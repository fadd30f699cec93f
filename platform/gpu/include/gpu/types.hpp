#pragma once
// Plain descriptors and enumerations of the GPU layer. The shapes follow the
// WebGPU object model; underneath, everything is OpenGL 4.5 core.

#include <cstdint>
#include <string>

namespace gpu {

// Usage flags are plain bit sets so that descriptors read like
// `BufferUsage::Uniform | BufferUsage::CopyDst`.
using BufferUsageFlags = std::uint32_t;
namespace BufferUsage {
inline constexpr BufferUsageFlags MapRead = 1u << 0;
inline constexpr BufferUsageFlags MapWrite = 1u << 1;
inline constexpr BufferUsageFlags CopySrc = 1u << 2;
inline constexpr BufferUsageFlags CopyDst = 1u << 3;
inline constexpr BufferUsageFlags Index = 1u << 4;
inline constexpr BufferUsageFlags Vertex = 1u << 5;
inline constexpr BufferUsageFlags Uniform = 1u << 6;
inline constexpr BufferUsageFlags Storage = 1u << 7;
}  // namespace BufferUsage

using TextureUsageFlags = std::uint32_t;
namespace TextureUsage {
inline constexpr TextureUsageFlags CopySrc = 1u << 0;
inline constexpr TextureUsageFlags CopyDst = 1u << 1;
inline constexpr TextureUsageFlags TextureBinding = 1u << 2;
inline constexpr TextureUsageFlags StorageBinding = 1u << 3;
inline constexpr TextureUsageFlags RenderAttachment = 1u << 4;
}  // namespace TextureUsage

using ShaderStageFlags = std::uint32_t;
namespace ShaderStage {
inline constexpr ShaderStageFlags Vertex = 1u << 0;
inline constexpr ShaderStageFlags Fragment = 1u << 1;
}  // namespace ShaderStage

using ColorWriteFlags = std::uint32_t;
namespace ColorWrites {
inline constexpr ColorWriteFlags Red = 1u << 0;
inline constexpr ColorWriteFlags Green = 1u << 1;
inline constexpr ColorWriteFlags Blue = 1u << 2;
inline constexpr ColorWriteFlags Alpha = 1u << 3;
inline constexpr ColorWriteFlags All = Red | Green | Blue | Alpha;
}  // namespace ColorWrites

enum class TextureFormat {
    R8Unorm,
    R32Uint,
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Rgba16Float,
    Rgba32Float,
    Depth24Plus,
    Depth24PlusStencil8,
    Depth32Float,
};

bool is_depth_format(TextureFormat format);
bool has_stencil(TextureFormat format);
// Formats whose texels are unsigned integers: cleared, written and read as
// such (GLSL's uint outputs and usampler types), never blended.
bool is_uint_format(TextureFormat format);
const char* format_name(TextureFormat format);

struct Extent3d {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth_or_array_layers = 1;
    friend bool operator==(const Extent3d&, const Extent3d&) = default;
};

// A colour in linear space, as WebGPU clear values are.
struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
    friend bool operator==(const Color&, const Color&) = default;
};

enum class LoadOp { Clear, Load };
enum class StoreOp { Store, Discard };

enum class CompareFunction { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOperation { Keep, Zero, Replace, Invert, IncrementClamp, DecrementClamp, IncrementWrap, DecrementWrap };

enum class PrimitiveTopology { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class IndexFormat { Uint16, Uint32 };
enum class FrontFace { Ccw, Cw };
enum class CullMode { None, Front, Back };
enum class PolygonMode { Fill, Line, Point };

enum class VertexFormat { Float32, Float32x2, Float32x3, Float32x4, Unorm8x4, Uint32 };
enum class VertexStepMode { Vertex, Instance };

enum class BlendFactor {
    Zero,
    One,
    Src,
    OneMinusSrc,
    SrcAlpha,
    OneMinusSrcAlpha,
    Dst,
    OneMinusDst,
    DstAlpha,
    OneMinusDstAlpha,
};
enum class BlendOperation { Add, Subtract, ReverseSubtract, Min, Max };

enum class FilterMode { Nearest, Linear };
enum class AddressMode { ClampToEdge, Repeat, MirrorRepeat };

}  // namespace gpu
