/*
 * Builds and drives the tesseract's ray-tracing GPU objects. `create` makes the shaders, the
 * shared Data uniform, the bind group layout, the frame-sized depth and nearest-triangle targets,
 * and the first copy slot. It then makes one or two pipelines that share everything but their
 * fragment stage. Each frame, `encode_copies` refits the targets to the colour target, recomputes
 * Data and each copy's triangles and tile masks on the CPU, and records copies from staging
 * buffers into the slots. It then hands per-copy vertex buffers to `encode_draws`. Slots only
 * grow, and every slot's bind group refers to the current nearest-triangle view, so replacing the
 * targets rebuilds them all.
 */
#include "tesseract_renderer.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tesseract_geometry.hpp"
#include "tesseract_scene_values.hpp"
#include "tesseract_tiles.hpp"

namespace demo {

namespace {

// Prints the message to stderr and aborts, so a broken renderer invariant ends the program at once
// instead of unwinding.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Views one object as raw bytes for a buffer upload; the static_asserts on Data and Tris pin the
// sizes these uploads copy.
template <typename T>
std::span<const std::byte> bytes_of_value(const T& value) {
    return std::as_bytes(std::span<const T, 1>(&value, 1));
}

// One mip level at the frame's size and sample count, used only as a depth attachment.
gpu::TextureDescriptor depth_descriptor_for(gpu::Extent3d size, std::uint32_t sample_count) {
    return {"tesseract depth", size, 1, sample_count, gpu::TextureFormat::Depth32Float,
            gpu::TextureUsage::RenderAttachment};
}

// The shader with `define` set right after its #version line.
std::string with_define(std::string_view text, std::string_view define) {
    // For "#version 450\nvoid main" and "X" the result is "#version 450\n#define X\nvoid main";
    // text without a newline keeps all of it, gets a newline, then the define.
    const std::size_t line_end = text.find('\n');
    const std::size_t split = line_end == std::string_view::npos ? text.size() : line_end + 1;
    std::string result(text.substr(0, split));
    if (line_end == std::string_view::npos) result += '\n';
    result += "#define ";
    result += define;
    result += '\n';
    result += text.substr(split);
    return result;
}

}  // namespace

// The flag is cleared only by the Borrow's destructor, so each borrow must end before the next
// begins; returning the prvalue needs no copy, which the deleted copy constructor would forbid.
RendererCell::Borrow RendererCell::borrow_mut() {
    if (!renderer_) broken("the tesseract renderer was never made");
    if (borrowed_) broken("the tesseract renderer is already borrowed");
    borrowed_ = true;
    return Borrow(*this);
}

TesseractRenderer TesseractRenderer::create(const gpu::Device& device, std::uint32_t sample_count,
                                            std::uint32_t width, std::uint32_t height,
                                            shaders::ShaderSource fragment, bool nearest_first) {
    TesseractRenderer renderer(device);
    const shaders::ShaderSource vertex = shaders::tesseract_vertex();
    const gpu::ShaderModule vertex_module = device.create_shader_module(
        {std::string(vertex.label), gpu::ShaderKind::Vertex, vertex.text});
    // The nearest-triangle numbers are read through a multisampled texture
    // exactly when the frame has several samples.
    const std::string fragment_text =
        sample_count > 1 ? with_define(fragment.text, "NEAREST_MULTISAMPLED") : std::string(fragment.text);
    const gpu::ShaderModule fragment_module = device.create_shader_module(
        {std::string(fragment.label), gpu::ShaderKind::Fragment, fragment_text});

    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // Data starts at kStartFocal, the focal that dolly_zoom gives at second 0, so the first frames
    // match before encode_copies rewrites it.
    const Data data = make_tesseract_data(kStartFocal, aspect);
    renderer.uniform_buffer_ = device.create_buffer_init(
        {"tesseract Data", bytes_of_value(data), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});

    // The fragment shader declares Tris read-only; GL needs no matching flag.
    // Binding 2 holds the per-tile triangle masks and binding 3 the
    // nearest-triangle numbers, both sized with the frame.
    renderer.bind_group_layout_ = device.create_bind_group_layout(
        {"tesseract bind group layout",
         {{0, gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment,
           gpu::BufferBindingLayout{gpu::BufferBindingType::Uniform, false, 0}},
          {1, gpu::ShaderStage::Fragment, gpu::BufferBindingLayout{gpu::BufferBindingType::Storage, false, 0}},
          {2, gpu::ShaderStage::Fragment, gpu::BufferBindingLayout{gpu::BufferBindingType::ReadOnlyStorage, false, 0}},
          {3, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{sample_count > 1}}}});
    // Must run after the layout exists and before ensure_slots, since it makes the targets whose
    // size and nearest view the first slot's tile buffer and bind group use; slots_ is still empty
    // here, so no slot is refitted.
    renderer.fit_frame_size({width, height, 1}, sample_count);
    renderer.ensure_slots(1);
    const gpu::PipelineLayout pipeline_layout =
        device.create_pipeline_layout({"tesseract pipeline layout", {renderer.bind_group_layout_}});

    gpu::RenderPipelineDescriptor pipeline;
    pipeline.label = "tesseract pipeline";
    pipeline.layout = pipeline_layout;
    pipeline.vertex.module = vertex_module;
    // Stride 12 matches PackedVec3, the element of each copy's vertex buffer: one Float32x3 at
    // offset 0, shader location 0.
    pipeline.vertex.buffers = {
        {12, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}}};
    pipeline.primitive = {gpu::PrimitiveTopology::TriangleList, std::nullopt, gpu::FrontFace::Ccw,
                          gpu::CullMode::None, gpu::PolygonMode::Fill};
    pipeline.fragment = gpu::FragmentState{
        fragment_module, "main", {{gpu::TextureFormat::Rgba16Float, gpu::BlendState::replace(), gpu::ColorWrites::All}}};
    gpu::DepthStencilState depth;
    depth.format = gpu::TextureFormat::Depth32Float;
    depth.depth_write_enabled = true;
    // LessEqual, not Less, lets the ray-traced pass keep fragments lying exactly at the depth the
    // nearest pass stored; with Less each of them would fail against its own depth.
    depth.depth_compare = gpu::CompareFunction::LessEqual;
    pipeline.depth_stencil = depth;
    // All sample-mask bits are set and alpha-to-coverage is off.
    pipeline.multisample = {sample_count, ~std::uint64_t{0}, false};
    renderer.pipeline_ = device.create_render_pipeline(pipeline);
    // The first slot's bind group is checked too, as it depends on the layout, the uniform and the
    // nearest view made above.
    if (!renderer.pipeline_.valid() || !renderer.slots_[0].bind_group.valid()) {
        broken("cannot build the tesseract's ray-tracing pipeline");
    }
    // The nearest pipeline reuses this descriptor, so its layout, vertex stage, depth test and
    // multisampling equal the main pipeline's and both passes rasterize the same depths; only the
    // label and fragment stage change.
    if (nearest_first) {
        const shaders::ShaderSource nearest_source = shaders::tesseract_nearest_fragment();
        pipeline.label = "tesseract nearest-triangle pipeline";
        // Writes one 32-bit unsigned number per sample into the nearest-triangle target, with no
        // blend state.
        pipeline.fragment = gpu::FragmentState{
            device.create_shader_module(
                {std::string(nearest_source.label), gpu::ShaderKind::Fragment, nearest_source.text}),
            "main",
            {{gpu::TextureFormat::R32Uint, std::nullopt, gpu::ColorWrites::All}}};
        renderer.nearest_pipeline_ = device.create_render_pipeline(pipeline);
        if (!renderer.nearest_pipeline_.valid()) broken("cannot build the tesseract's nearest-triangle pipeline");
    }
    return renderer;
}

void TesseractRenderer::fit_frame_size(gpu::Extent3d size, std::uint32_t sample_count) {
    // state() is false before the first texture exists, so the first call always builds; later
    // calls rebuild only when size or sample count changes.
    if (depth_texture_.state() && depth_descriptor_.size == size && depth_descriptor_.sample_count == sample_count) {
        return;
    }
    depth_descriptor_ = depth_descriptor_for(size, sample_count);
    depth_texture_ = device_.create_texture(depth_descriptor_);
    depth_view_ = depth_texture_.create_view();
    // Matches the depth target's size and sample count so both can be attached to one pass;
    // TextureBinding lets binding 3 read it in the ray-traced pass.
    nearest_texture_ = device_.create_texture({"tesseract nearest triangles", size, 1, sample_count,
                                               gpu::TextureFormat::R32Uint,
                                               gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding});
    nearest_view_ = nearest_texture_.create_view();
    // The tile masks follow the frame's size, and the bind groups them.
    for (CopySlot& slot : slots_) fit_slot(slot);
}

// Only grows, keeping existing slots. A new slot's Tris starts zeroed, and its tile buffer takes
// the depth target's current size, so fit_frame_size must have run first.
void TesseractRenderer::ensure_slots(std::size_t count) {
    while (slots_.size() < count) {
        CopySlot slot;
        const Tris zeros{};
        slot.storage = device_.create_buffer_init(
            {"tesseract Tris", bytes_of_value(zeros), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
        fit_slot(slot);
        slots_.push_back(std::move(slot));
    }
}

// Sizes the tile buffer by tile_block_bytes for the depth target's extent. Rebinds it with the
// shared Data, the slot's Tris and the current nearest view.
void TesseractRenderer::fit_slot(CopySlot& slot) {
    const gpu::Extent3d size = depth_descriptor_.size;
    const std::size_t tile_bytes = tile_block_bytes(size.width, size.height);
    slot.tiles = device_.create_buffer(
        {"tesseract tiles", tile_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    slot.bind_group = device_.create_bind_group(
        {"tesseract bind group",
         bind_group_layout_,
         {{0, gpu::BufferBinding{uniform_buffer_, 0, sizeof(Data)}},
          {1, gpu::BufferBinding{slot.storage, 0, sizeof(Tris)}},
          {2, gpu::BufferBinding{slot.tiles, 0, tile_bytes}},
          {3, gpu::SampledTexture{nearest_view_, {}}}}});
}

void TesseractRenderer::encode_copies(gpu::CommandEncoder& encoder, const gpu::TextureView& colour, float time,
                                      float progress) {
    const gpu::Extent3d size = colour.size();
    // Runs first so the tile masks built below match the colour target's size.
    fit_frame_size(size, colour.sample_count());

    // Scene time spans 42 seconds over progress 0 to 1: progress 0.5 gives 21 s, for which
    // explode_amount returns 0.02.
    const float scene_seconds = 42.0f * progress;
    const DollyZoom zoom = dolly_zoom(scene_seconds);
    const float aspect = static_cast<float>(size.width) / static_cast<float>(size.height);
    const Data data = make_tesseract_data(zoom.focal, aspect);
    // The same column-major product the shader applies, used on the CPU to find which tiles each
    // triangle covers.
    const glm::mat4 to_clip = data.proj * data.view * data.world;
    // Data goes through a staging copy recorded in this encoder ahead of the passes, rather than
    // being written straight into the uniform.
    const gpu::Buffer data_staging =
        device_.create_buffer_init({"tesseract Data staging", bytes_of_value(data), gpu::BufferUsage::CopySrc});
    encoder.copy_buffer_to_buffer(data_staging, 0, uniform_buffer_, 0, sizeof(Data));

    // These tables are built once, on the first call, and shared by every later frame.
    static const auto quads = tesseract_quads();
    static const auto vertices = tesseract_vertices();
    static const auto colours = srgb_colours_to_linear(kFaceColours);
    const float explode = explode_amount(scene_seconds);
    // One copy until the zoom reaches 1, then six; the slots grow to match.
    const std::vector<TesseractInstance> copies = tesseract_copies(zoom.zoom, progress);
    ensure_slots(copies.size());

    // Every copy's triangles go to buffers of its own, so that no copy has
    // to wait for the draws of the one before to finish reading them.
    std::vector<gpu::Buffer> vertex_buffers;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // Per copy: 24 faces, 48 triangles, 144 positions and 48 colours, the counts make_tris
        // checks.
        const auto faces = collect_tesseract_faces(quads, vertices, colours, time, zoom.distance, copies[i]);
        const auto triangles = collect_face_triangles(faces, explode);
        const auto positions = collect_triangle_positions(triangles);
        const Tris tris = make_tris(positions, collect_triangle_colors(triangles));
        const gpu::Buffer tris_staging =
            device_.create_buffer_init({"tesseract Tris staging", bytes_of_value(tris), gpu::BufferUsage::CopySrc});
        // The masks come from the same positions uploaded as vertices, using this frame's to_clip
        // and size.
        const TileMasks masks =
            triangle_tile_masks(positions, to_clip, size.width, size.height, static_cast<std::uint32_t>(i));
        const gpu::Buffer tiles_staging = device_.create_buffer_init(
            {"tesseract tiles staging", std::as_bytes(std::span(masks.words)), gpu::BufferUsage::CopySrc});
        vertex_buffers.push_back(
            device_.create_buffer_init({"tesseract vertices", gpu::bytes_of(positions), gpu::BufferUsage::Vertex}));
        // Copy i fills slot i, whose bind group encode_draws sets for draw i.
        encoder.copy_buffer_to_buffer(tris_staging, 0, slots_[i].storage, 0, sizeof(Tris));
        encoder.copy_buffer_to_buffer(tiles_staging, 0, slots_[i].tiles, 0, masks.words.size() * sizeof(std::uint32_t));
    }
    // 144 vertices, three for each of the 48 triangles.
    encode_draws(encoder, colour, vertex_buffers, static_cast<std::uint32_t>(kTesseractPositions));
}

void TesseractRenderer::encode_draws(gpu::CommandEncoder& encoder, const gpu::TextureView& colour,
                                     std::span<const gpu::Buffer> vertex_buffers, std::uint32_t vertex_count) {
    // Direct callers may pass more buffers than there are slots so far.
    ensure_slots(vertex_buffers.size());
    // Draws copies first to end - 1, each as one instance of vertex_count vertices, using its own
    // slot's bind group and vertex buffer.
    auto draw_copies = [&](gpu::RenderPass& pass, const gpu::RenderPipeline& pipeline, std::size_t first,
                           std::size_t end) {
        pass.set_pipeline(pipeline);
        for (std::size_t i = first; i < end; ++i) {
            pass.set_bind_group(0, slots_[i].bind_group);
            pass.set_vertex_buffer(0, vertex_buffers[i]);
            pass.draw(0, vertex_count, 0, 1);
        }
    };
    // An empty nearest pipeline, as create leaves it without nearest_first, selects one pass per
    // copy.
    if (!nearest_pipeline_) {
        // One pass per copy; the first clears colour and depth, the others
        // load them.
        for (std::size_t i = 0; i < vertex_buffers.size(); ++i) {
            // With no vertex buffers no pass is encoded, and the colour target keeps its contents.
            const gpu::LoadOp load = i == 0 ? gpu::LoadOp::Clear : gpu::LoadOp::Load;
            gpu::RenderPassDescriptor descriptor;
            descriptor.label = "tesseract copy";
            descriptor.color_attachments.push_back(
                {colour, std::nullopt, load, gpu::Color{0.0, 0.0, 0.0, 0.0}, gpu::StoreOp::Store});
            descriptor.depth_stencil_attachment =
                gpu::RenderPassDepthStencilAttachment{depth_view_, load, 1.0f, gpu::StoreOp::Store};
            gpu::RenderPass pass = encoder.begin_render_pass(descriptor);
            draw_copies(pass, pipeline_, i, i + 1);
            pass.end();
        }
        return;
    }
    // Drawing every copy in order into one pass and then again into the next
    // keeps, at each sample, the fragment the passes copy by copy would keep:
    // the last one drawn at the nearest depth of all the copies. So the first
    // pass finds it for every copy at once, and fragments hidden by a later
    // copy never trace.
    {
        // Clears the numbers to 0 and depth to 1.0, the far end of clip depth, and leaves both
        // stored for the next pass.
        gpu::RenderPassDescriptor descriptor;
        descriptor.label = "tesseract nearest triangles";
        descriptor.color_attachments.push_back(
            {nearest_view_, std::nullopt, gpu::LoadOp::Clear, gpu::Color{0.0, 0.0, 0.0, 0.0}, gpu::StoreOp::Store});
        descriptor.depth_stencil_attachment =
            gpu::RenderPassDepthStencilAttachment{depth_view_, gpu::LoadOp::Clear, 1.0f, gpu::StoreOp::Store};
        gpu::RenderPass pass = encoder.begin_render_pass(descriptor);
        draw_copies(pass, nearest_pipeline_, 0, vertex_buffers.size());
        pass.end();
    }
    // Loads the depth left by the nearest pass and clears only colour; binding 3 reads the numbers
    // just written.
    gpu::RenderPassDescriptor descriptor;
    descriptor.label = "tesseract copies";
    descriptor.color_attachments.push_back(
        {colour, std::nullopt, gpu::LoadOp::Clear, gpu::Color{0.0, 0.0, 0.0, 0.0}, gpu::StoreOp::Store});
    descriptor.depth_stencil_attachment =
        gpu::RenderPassDepthStencilAttachment{depth_view_, gpu::LoadOp::Load, 1.0f, gpu::StoreOp::Store};
    gpu::RenderPass pass = encoder.begin_render_pass(descriptor);
    draw_copies(pass, pipeline_, 0, vertex_buffers.size());
    pass.end();
}

}  // namespace demo
