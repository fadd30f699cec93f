#pragma once
// The ray tracer's GPU objects, made once at start-up, and the per-frame
// encoding of the tesseract copies: a pass that finds, for every sample, the
// triangle whose fragment is kept there, then the ray-traced pass into the
// frame's colour target, both drawing every copy, with a depth target of the
// frame's size.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/gpu.hpp"
#include "shaders/tesseract_shaders.hpp"

namespace demo {

class TesseractRenderer {
public:
    // Stops the program when the pipeline's parts cannot be made. With
    // `nearest_first` the copies are drawn in two passes: the first leaves the
    // depth and, per sample, the number of the triangle whose fragment the
    // second, ray-traced one keeps there, so that only those fragments trace
    // (the program's fragment shader relies on it). Without, each copy gets a
    // single pass of its own, as the literal shader of the tests needs.
    static TesseractRenderer create(const gpu::Device& device, std::uint32_t sample_count, std::uint32_t width,
                                    std::uint32_t height,
                                    shaders::ShaderSource fragment = shaders::tesseract_fragment(),
                                    bool nearest_first = true);

    // Encodes the copies of the tesseract at application time `time` and scene
    // progress `progress` into `colour` (the frame's target, whose size gives
    // the aspect): the first pass clears colour and depth, later ones load
    // them. Each copy also uploads which triangles meet each tile of the
    // frame, so the ray tracer tests only those.
    void encode_copies(gpu::CommandEncoder& encoder, const gpu::TextureView& colour, float time, float progress);
    // Encodes the passes that draw copy i's triangles from `vertex_buffers[i]`
    // with copy i's buffers (Data, Tris and the tile masks already written),
    // the first clearing colour and depth.
    void encode_draws(gpu::CommandEncoder& encoder, const gpu::TextureView& colour,
                      std::span<const gpu::Buffer> vertex_buffers, std::uint32_t vertex_count);

    // Replaces the depth target, the nearest-triangle target and every copy's
    // tile-mask buffer, with the bind groups that hold them, when `size` or
    // `sample_count` differ from the depth target's.
    void fit_frame_size(gpu::Extent3d size, std::uint32_t sample_count);

    const gpu::Device& device() const { return device_; }
    const gpu::TextureDescriptor& depth_descriptor() const { return depth_descriptor_; }
    const gpu::TextureView& depth_view() const { return depth_view_; }
    const gpu::Buffer& uniform_buffer() const { return uniform_buffer_; }
    // The first copy's Tris.
    const gpu::Buffer& storage_buffer() const { return slots_.front().storage; }

private:
    explicit TesseractRenderer(gpu::Device device) : device_(std::move(device)) {}

    gpu::Device device_;
    gpu::TextureDescriptor depth_descriptor_;
    gpu::Texture depth_texture_;
    gpu::TextureView depth_view_;
    // One drawn copy's Tris and tile masks, bound with the shared Data and
    // the nearest-triangle numbers.
    struct CopySlot {
        gpu::Buffer storage;
        gpu::Buffer tiles;
        gpu::BindGroup bind_group;
    };
    void ensure_slots(std::size_t count);
    void fit_slot(CopySlot& slot);

    gpu::Buffer uniform_buffer_;
    gpu::BindGroupLayout bind_group_layout_;  // kept to rebind the resized targets
    gpu::Texture nearest_texture_;
    gpu::TextureView nearest_view_;
    std::vector<CopySlot> slots_;
    gpu::RenderPipeline pipeline_;
    gpu::RenderPipeline nearest_pipeline_;  // empty unless nearest_first
};

// The model's single-threaded cell around the renderer: the tesseract scene
// borrows it for one frame; a second borrow at the same time, or a borrow of
// an empty cell, is a broken invariant and stops the program.
class RendererCell {
public:
    class Borrow {
    public:
        explicit Borrow(RendererCell& cell) : cell_(cell) {}
        ~Borrow() { cell_.borrowed_ = false; }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        TesseractRenderer& operator*() { return *cell_.renderer_; }
        TesseractRenderer* operator->() { return &*cell_.renderer_; }

    private:
        RendererCell& cell_;
    };

    void put(TesseractRenderer renderer) { renderer_.emplace(std::move(renderer)); }
    bool has_value() const { return renderer_.has_value(); }
    Borrow borrow_mut();

private:
    std::optional<TesseractRenderer> renderer_;
    bool borrowed_ = false;
};

}  // namespace demo
