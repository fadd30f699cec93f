/*
 * Plain descriptors for one render pipeline: per-buffer vertex layouts with their attributes,
 * primitive assembly, optional depth-stencil testing, multisampling and an optional fragment stage
 * with its colour targets. The descriptor is handed to Device::create_render_pipeline, which
 * returns a RenderPipeline. That handle shares one state among its copies. A default-constructed
 * handle holds no state and tests false.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/binding.hpp"
#include "gpu/shader.hpp"
#include "gpu/types.hpp"

namespace gpu {

namespace detail {
struct RenderPipelineState;
}

// One shader input read from a vertex buffer; `shader_location` is the GLSL input location it
// feeds.
struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32x3;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
    // Bytes from one element to the next in the buffer; `offset` in each attribute is counted from
    // the start of an element.
    std::uint64_t array_stride = 0;
    VertexStepMode step_mode = VertexStepMode::Vertex;
    std::vector<VertexAttribute> attributes;
};

struct VertexState {
    ShaderModule module;
    // Shader modules are GLSL with a `main` entry point, so this default is the one they use.
    std::string entry_point = "main";
    std::vector<VertexBufferLayout> buffers;
};

struct BlendComponent {
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
    // Source over destination with straight alpha.
    static BlendState alpha_blending();
    // Source × one + destination × zero: the fragment replaces what is there.
    static BlendState replace();
};

struct ColorTargetState {
    TextureFormat format = TextureFormat::Rgba16Float;
    // Left empty, the target is written without blending; unsigned-integer formats are never
    // blended.
    std::optional<BlendState> blend;
    // Defaults to all four channels.
    ColorWriteFlags write_mask = ColorWrites::All;
};

struct FragmentState {
    ShaderModule module;
    std::string entry_point = "main";
    std::vector<ColorTargetState> targets;
};

struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    // Only meaningful for strip topologies; empty for lists.
    std::optional<IndexFormat> strip_index_format;
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
    PolygonMode polygon_mode = PolygonMode::Fill;
};

struct StencilFaceState {
    CompareFunction compare = CompareFunction::Always;
    StencilOperation fail_op = StencilOperation::Keep;
    StencilOperation depth_fail_op = StencilOperation::Keep;
    StencilOperation pass_op = StencilOperation::Keep;
};

struct StencilState {
    StencilFaceState front;
    StencilFaceState back;
    std::uint32_t read_mask = 0;
    std::uint32_t write_mask = 0;
};

struct DepthBiasState {
    std::int32_t constant = 0;
    float slope_scale = 0.0f;
    float clamp = 0.0f;
};

struct DepthStencilState {
    TextureFormat format = TextureFormat::Depth32Float;
    bool depth_write_enabled = true;
    CompareFunction depth_compare = CompareFunction::Less;
    StencilState stencil;
    DepthBiasState bias;
};

struct MultisampleState {
    std::uint32_t count = 1;
    // All bits set: every sample of every pixel may be written.
    std::uint64_t mask = ~std::uint64_t{0};
    bool alpha_to_coverage_enabled = false;
};

// Without `depth_stencil` the pipeline does no depth or stencil test; without `fragment` it has no
// colour targets.
struct RenderPipelineDescriptor {
    std::string label;
    PipelineLayout layout;
    VertexState vertex;
    PrimitiveState primitive;
    std::optional<DepthStencilState> depth_stencil;
    MultisampleState multisample;
    std::optional<FragmentState> fragment;
};

// Copies share one state. Testing the handle only says that it has a state; `valid` is a separate
// query.
class RenderPipeline {
public:
    RenderPipeline() = default;
    explicit RenderPipeline(std::shared_ptr<detail::RenderPipelineState> state) : state_(std::move(state)) {}
    const std::string& label() const;
    bool valid() const;
    explicit operator bool() const { return state_ != nullptr; }
    const std::shared_ptr<detail::RenderPipelineState>& state() const { return state_; }

private:
    std::shared_ptr<detail::RenderPipelineState> state_;
};

}  // namespace gpu
