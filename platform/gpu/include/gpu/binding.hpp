#pragma once
// Bind group layouts, bind groups and pipeline layouts. A binding number is
// the GLSL `binding` of the block or texture it feeds: uniform blocks,
// storage blocks and textures each use GL's own binding points, so the
// shader's `layout(binding = N)` must name the entry's number.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gpu/buffer.hpp"
#include "gpu/sampler.hpp"
#include "gpu/texture.hpp"
#include "gpu/types.hpp"

namespace gpu {

namespace detail {
struct BindGroupLayoutState;
struct BindGroupState;
struct PipelineLayoutState;
}  // namespace detail

enum class BufferBindingType { Uniform, Storage, ReadOnlyStorage };

struct BufferBindingLayout {
    BufferBindingType type = BufferBindingType::Uniform;
    bool has_dynamic_offset = false;
    std::uint64_t min_binding_size = 0;  // 0: any size
};
// A sampled 2D texture with its sampler (GLSL's combined `sampler2D`);
// `multisampled` must match the bound view.
struct TextureBindingLayout {
    bool multisampled = false;
};

using BindingLayout = std::variant<BufferBindingLayout, TextureBindingLayout>;

struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    ShaderStageFlags visibility = 0;
    BindingLayout type;
};

struct BindGroupLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
};

class BindGroupLayout {
public:
    BindGroupLayout() = default;
    explicit BindGroupLayout(std::shared_ptr<detail::BindGroupLayoutState> state) : state_(std::move(state)) {}
    const std::string& label() const;
    explicit operator bool() const { return state_ != nullptr; }
    const std::shared_ptr<detail::BindGroupLayoutState>& state() const { return state_; }

private:
    std::shared_ptr<detail::BindGroupLayoutState> state_;
};

// A range of a buffer; no size means to the end of the buffer.
struct BufferBinding {
    Buffer buffer;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size;
};

// A texture view and the sampler it is read through. No sampler keeps the
// texture's own sampling state.
struct SampledTexture {
    TextureView view;
    Sampler sampler;
};

using BindingResource = std::variant<BufferBinding, SampledTexture>;

struct BindGroupEntry {
    std::uint32_t binding = 0;
    BindingResource resource;
};

struct BindGroupDescriptor {
    std::string label;
    BindGroupLayout layout;
    std::vector<BindGroupEntry> entries;
};

class BindGroup {
public:
    BindGroup() = default;
    explicit BindGroup(std::shared_ptr<detail::BindGroupState> state) : state_(std::move(state)) {}
    const std::string& label() const;
    bool valid() const;
    explicit operator bool() const { return state_ != nullptr; }
    const std::shared_ptr<detail::BindGroupState>& state() const { return state_; }

private:
    std::shared_ptr<detail::BindGroupState> state_;
};

struct PipelineLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayout> bind_group_layouts;
};

class PipelineLayout {
public:
    PipelineLayout() = default;
    explicit PipelineLayout(std::shared_ptr<detail::PipelineLayoutState> state) : state_(std::move(state)) {}
    const std::string& label() const;
    explicit operator bool() const { return state_ != nullptr; }
    const std::shared_ptr<detail::PipelineLayoutState>& state() const { return state_; }

private:
    std::shared_ptr<detail::PipelineLayoutState> state_;
};

}  // namespace gpu
