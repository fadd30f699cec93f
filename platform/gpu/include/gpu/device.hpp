#pragma once
// The device stands for the OpenGL context that is current when it is made.
// Every object it creates lives on that context; release them all before the
// context goes away.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gpu/types.hpp"

namespace gpu {

namespace detail {
struct DeviceState;
}

// A fault in how the layer was used (a missing usage flag, a copy out of
// range, a shader that does not compile), named by the label of the object
// that carries it.
struct Error {
    std::string label;
    std::string message;
};

using ErrorHandler = std::function<void(const Error&)>;

class Buffer;
class Texture;
class Sampler;
class ShaderModule;
class BindGroupLayout;
class BindGroup;
class PipelineLayout;
class RenderPipeline;
class CommandEncoder;
class Queue;
struct BufferDescriptor;
struct BufferInitDescriptor;
struct TextureDescriptor;
struct SamplerDescriptor;
struct ShaderModuleDescriptor;
struct BindGroupLayoutDescriptor;
struct BindGroupDescriptor;
struct PipelineLayoutDescriptor;
struct RenderPipelineDescriptor;

class Device {
public:
    // Wraps the current context. Refuses (with the reason in `why_not`) when
    // the context is not OpenGL 4.5 or newer.
    static std::optional<Device> from_current_context(std::string* why_not = nullptr);

    // The owner of the GL context calls this just before destroying it:
    // objects released afterwards free nothing instead of calling into a
    // context that is gone.
    void context_lost();

    // Errors go to standard error unless a handler is set.
    void set_error_handler(ErrorHandler handler);
    std::uint32_t max_sample_count() const;

    Buffer create_buffer(const BufferDescriptor& descriptor) const;
    Buffer create_buffer_init(const BufferInitDescriptor& descriptor) const;
    Texture create_texture(const TextureDescriptor& descriptor) const;
    // A handle on a texture made elsewhere on this context (the window
    // framework's frame target, say), described by `descriptor`. The layer
    // never deletes it; its owner must keep it alive while the handle is used.
    Texture wrap_texture(unsigned gl_name, const TextureDescriptor& descriptor) const;
    Sampler create_sampler(const SamplerDescriptor& descriptor) const;
    ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor) const;
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const;
    BindGroup create_bind_group(const BindGroupDescriptor& descriptor) const;
    PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
    RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
    CommandEncoder create_command_encoder(std::string label = {}) const;
    Queue queue() const;

    const std::shared_ptr<detail::DeviceState>& state() const { return state_; }

private:
    explicit Device(std::shared_ptr<detail::DeviceState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::DeviceState> state_;
};

}  // namespace gpu
