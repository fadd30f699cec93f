#pragma once
// The shared state behind every handle of the layer.

#include <epoxy/gl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/binding.hpp"
#include "gpu/buffer.hpp"
#include "gpu/command.hpp"
#include "gpu/device.hpp"
#include "gpu/pipeline.hpp"
#include "gpu/sampler.hpp"
#include "gpu/shader.hpp"
#include "gpu/texture.hpp"

namespace gpu::detail {

struct DeviceState {
    ErrorHandler handler;
    bool context_alive = true;
    std::uint32_t max_samples = 1;
    GLint max_texture_size = 0;
    GLint uniform_offset_alignment = 256;
    GLint storage_offset_alignment = 256;
    // Draws issued so far, and how many of them a barrier has waited for.
    // Some drivers (llvmpipe) run draws after the call returns and let a later
    // buffer copy or write land before a queued draw has read the old bytes.
    std::uint64_t draws = 0;
    std::uint64_t draws_before_barrier = 0;

    void report(std::string_view label, std::string message) const;
    // Drains GL's error flags; each one is reported against `label`.
    void check_gl(std::string_view label, std::string_view doing) const;
};

struct BufferState {
    std::shared_ptr<DeviceState> device;
    std::string label;
    std::uint64_t size = 0;
    BufferUsageFlags usage = 0;
    GLuint name = 0;
    std::uint64_t last_draw = 0;  // the device's draw count when a draw last read it
    ~BufferState();
};

struct TextureState {
    std::shared_ptr<DeviceState> device;
    TextureDescriptor descriptor;
    GLuint name = 0;
    bool owned = true;
    ~TextureState();
};

struct TextureViewState {
    std::shared_ptr<TextureState> texture;  // null for the window's framebuffer
    Extent3d window_size;
    std::string label;
};

struct SamplerState {
    std::shared_ptr<DeviceState> device;
    std::string label;
    GLuint name = 0;
    ~SamplerState();
};

struct ShaderModuleState {
    std::shared_ptr<DeviceState> device;
    std::string label;
    ShaderKind kind = ShaderKind::Vertex;
    GLuint name = 0;
    bool valid = false;
    ~ShaderModuleState();
};

struct BindGroupLayoutState {
    std::shared_ptr<DeviceState> device;
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
};

struct BindGroupState {
    std::shared_ptr<DeviceState> device;
    std::string label;
    std::shared_ptr<BindGroupLayoutState> layout;
    std::vector<BindGroupEntry> entries;  // sorted by binding
    bool valid = false;
};

struct PipelineLayoutState {
    std::shared_ptr<DeviceState> device;
    std::string label;
    std::vector<std::shared_ptr<BindGroupLayoutState>> layouts;
};

struct RenderPipelineState {
    std::shared_ptr<DeviceState> device;
    std::string label;
    RenderPipelineDescriptor descriptor;
    GLuint program = 0;
    GLuint vertex_array = 0;
    bool valid = false;
    ~RenderPipelineState();
};

struct EncoderState {
    std::shared_ptr<DeviceState> device;
    std::string label;
    bool pass_open = false;
    bool finished = false;
};

struct VertexBinding {
    std::shared_ptr<BufferState> buffer;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct IndexBinding {
    std::shared_ptr<BufferState> buffer;
    IndexFormat format = IndexFormat::Uint16;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct GroupBinding {
    std::shared_ptr<BindGroupState> group;
    std::vector<std::uint32_t> dynamic_offsets;
};

struct RenderPassState {
    std::shared_ptr<EncoderState> encoder;
    std::string label;
    RenderPassDescriptor descriptor;
    bool valid = false;
    bool ended = false;
    bool holds_encoder = false;  // this pass is the encoder's open pass
    GLuint framebuffer = 0;
    Extent3d size;
    std::uint32_t sample_count = 1;
    std::vector<TextureFormat> color_formats;
    std::optional<TextureFormat> depth_format;

    std::shared_ptr<RenderPipelineState> pipeline;
    std::vector<GroupBinding> groups;
    std::vector<VertexBinding> vertex_buffers;
    IndexBinding index_buffer;
};

// GL names of the formats.
struct GlFormat {
    GLenum internal_format;
    GLenum pixel_format;
    GLenum pixel_type;
    std::uint32_t bytes_per_pixel;
};
GlFormat gl_format(TextureFormat format);

void set_object_label(GLenum kind, GLuint name, const std::string& label);

// Called before a buffer's bytes change: waits until every draw that read the
// buffer has read it, so that the change only affects later draws.
void before_buffer_change(DeviceState& device, BufferState& buffer);

}  // namespace gpu::detail
