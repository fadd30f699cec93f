#pragma once
// Command encoding. Commands run on the GL context in the order they are
// encoded (GL keeps that order); `Queue::submit` hands the finished work to
// the driver. A render pass is open from `begin_render_pass` until `end` (or
// until the pass object goes away); the encoder takes no other command while
// one is open.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/binding.hpp"
#include "gpu/buffer.hpp"
#include "gpu/pipeline.hpp"
#include "gpu/texture.hpp"
#include "gpu/types.hpp"

namespace gpu {

namespace detail {
struct EncoderState;
struct RenderPassState;
}  // namespace detail

struct RenderPassColorAttachment {
    TextureView view;
    // Single-sampled view of the same size and format that receives the
    // averaged samples when the pass ends.
    std::optional<TextureView> resolve_target;
    LoadOp load_op = LoadOp::Clear;
    Color clear_value{0.0, 0.0, 0.0, 0.0};
    StoreOp store_op = StoreOp::Store;
};

struct RenderPassDepthStencilAttachment {
    TextureView view;
    LoadOp depth_load_op = LoadOp::Clear;
    float depth_clear_value = 1.0f;
    StoreOp depth_store_op = StoreOp::Store;
    LoadOp stencil_load_op = LoadOp::Load;
    std::uint32_t stencil_clear_value = 0;
    StoreOp stencil_store_op = StoreOp::Store;
};

struct RenderPassDescriptor {
    std::string label;
    std::vector<RenderPassColorAttachment> color_attachments;
    std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
};

class RenderPass {
public:
    RenderPass(RenderPass&&) noexcept;
    RenderPass& operator=(RenderPass&&) noexcept;
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;
    ~RenderPass();

    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group,
                        std::span<const std::uint32_t> dynamic_offsets = {});
    // No size means to the end of the buffer.
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                           std::optional<std::uint64_t> size = std::nullopt);
    void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0,
                          std::optional<std::uint64_t> size = std::nullopt);
    // In pixels, origin at the attachment's first row (GL's bottom row).
    void set_viewport(float x, float y, float width, float height, float min_depth = 0.0f,
                      float max_depth = 1.0f);
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                          std::uint32_t height);
    void draw(std::uint32_t first_vertex, std::uint32_t vertex_count,
              std::uint32_t first_instance = 0, std::uint32_t instance_count = 1);
    void draw_indexed(std::uint32_t first_index, std::uint32_t index_count,
                      std::int32_t base_vertex = 0, std::uint32_t first_instance = 0,
                      std::uint32_t instance_count = 1);
    // Resolves and discards as the attachments ask and closes the pass.
    void end();

private:
    friend class CommandEncoder;
    explicit RenderPass(std::unique_ptr<detail::RenderPassState> state);
    std::unique_ptr<detail::RenderPassState> state_;
};

class CommandBuffer {
public:
    CommandBuffer() = default;
    const std::string& label() const { return label_; }

private:
    friend class CommandEncoder;
    explicit CommandBuffer(std::string label) : label_(std::move(label)) {}
    std::string label_;
};

class CommandEncoder {
public:
    CommandEncoder() = default;
    explicit CommandEncoder(std::shared_ptr<detail::EncoderState> state) : state_(std::move(state)) {}

    // Sizes and offsets are multiples of 4 bytes; the source needs CopySrc
    // usage, the destination CopyDst, and the two must be different buffers.
    void copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset,
                               const Buffer& destination, std::uint64_t destination_offset,
                               std::uint64_t size);
    RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
    CommandBuffer finish();

    const std::string& label() const;
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<detail::EncoderState> state_;
};

}  // namespace gpu
