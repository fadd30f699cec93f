#include "tesseract_renderer.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tesseract_geometry.hpp"
#include "tesseract_scene_values.hpp"
#include "tesseract_tiles.hpp"

namespace demo {

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

template <typename T>
std::span<const std::byte> bytes_of_value(const T& value) {
    return std::as_bytes(std::span<const T, 1>(&value, 1));
}

gpu::TextureDescriptor depth_descriptor_for(gpu::Extent3d size, std::uint32_t sample_count) {
    return {"tesseract depth", size, 1, sample_count, gpu::TextureFormat::Depth32Float,
            gpu::TextureUsage::RenderAttachment};
}

// The shader with `define` set right after its #version line.
std::string with_define(std::string_view text, std::string_view define) {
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
    const Data data = make_tesseract_data(kStartFocal, aspect);
    renderer.uniform_buffer_ = device.create_buffer_init(
        {"tesseract Data", bytes_of_value(data), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    const Tris zeros{};
    renderer.storage_buffer_ = device.create_buffer_init(
        {"tesseract Tris", bytes_of_value(zeros), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});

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
    renderer.fit_frame_size({width, height, 1}, sample_count);
    const gpu::PipelineLayout pipeline_layout =
        device.create_pipeline_layout({"tesseract pipeline layout", {renderer.bind_group_layout_}});

    gpu::RenderPipelineDescriptor pipeline;
    pipeline.label = "tesseract pipeline";
    pipeline.layout = pipeline_layout;
    pipeline.vertex.module = vertex_module;
    pipeline.vertex.buffers = {
        {12, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}}};
    pipeline.primitive = {gpu::PrimitiveTopology::TriangleList, std::nullopt, gpu::FrontFace::Ccw,
                          gpu::CullMode::None, gpu::PolygonMode::Fill};
    pipeline.fragment = gpu::FragmentState{
        fragment_module, "main", {{gpu::TextureFormat::Rgba16Float, gpu::BlendState::replace(), gpu::ColorWrites::All}}};
    gpu::DepthStencilState depth;
    depth.format = gpu::TextureFormat::Depth32Float;
    depth.depth_write_enabled = true;
    depth.depth_compare = gpu::CompareFunction::LessEqual;
    pipeline.depth_stencil = depth;
    pipeline.multisample = {sample_count, ~std::uint64_t{0}, false};
    renderer.pipeline_ = device.create_render_pipeline(pipeline);
    if (!renderer.pipeline_.valid() || !renderer.bind_group_.valid()) {
        broken("cannot build the tesseract's ray-tracing pipeline");
    }
    if (nearest_first) {
        const shaders::ShaderSource nearest_source = shaders::tesseract_nearest_fragment();
        pipeline.label = "tesseract nearest-triangle pipeline";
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
    if (depth_texture_.state() && depth_descriptor_.size == size && depth_descriptor_.sample_count == sample_count) {
        return;
    }
    depth_descriptor_ = depth_descriptor_for(size, sample_count);
    depth_texture_ = device_.create_texture(depth_descriptor_);
    depth_view_ = depth_texture_.create_view();

    // The tile masks and the nearest-triangle numbers follow the frame's
    // size, and the bind group them.
    tile_buffer_ = device_.create_buffer({"tesseract tiles", tile_block_bytes(size.width, size.height),
                                          gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    nearest_texture_ = device_.create_texture({"tesseract nearest triangles", size, 1, sample_count,
                                               gpu::TextureFormat::R32Uint,
                                               gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding});
    nearest_view_ = nearest_texture_.create_view();
    bind_group_ = device_.create_bind_group(
        {"tesseract bind group",
         bind_group_layout_,
         {{0, gpu::BufferBinding{uniform_buffer_, 0, sizeof(Data)}},
          {1, gpu::BufferBinding{storage_buffer_, 0, sizeof(Tris)}},
          {2, gpu::BufferBinding{tile_buffer_, 0, tile_block_bytes(size.width, size.height)}},
          {3, gpu::SampledTexture{nearest_view_, {}}}}});
}

void TesseractRenderer::encode_copies(gpu::CommandEncoder& encoder, const gpu::TextureView& colour, float time,
                                      float progress) {
    const gpu::Extent3d size = colour.size();
    fit_frame_size(size, colour.sample_count());

    const float scene_seconds = 42.0f * progress;
    const DollyZoom zoom = dolly_zoom(scene_seconds);
    const float aspect = static_cast<float>(size.width) / static_cast<float>(size.height);
    const Data data = make_tesseract_data(zoom.focal, aspect);
    const glm::mat4 to_clip = data.proj * data.view * data.world;
    const gpu::Buffer data_staging =
        device_.create_buffer_init({"tesseract Data staging", bytes_of_value(data), gpu::BufferUsage::CopySrc});

    static const auto quads = tesseract_quads();
    static const auto vertices = tesseract_vertices();
    static const auto colours = srgb_colours_to_linear(kFaceColours);
    const float explode = explode_amount(scene_seconds);
    const std::vector<TesseractInstance> copies = tesseract_copies(zoom.zoom, progress);

    for (std::size_t i = 0; i < copies.size(); ++i) {
        const auto faces = collect_tesseract_faces(quads, vertices, colours, time, zoom.distance, copies[i]);
        const auto triangles = collect_face_triangles(faces, explode);
        const auto positions = collect_triangle_positions(triangles);
        const Tris tris = make_tris(positions, collect_triangle_colors(triangles));
        const gpu::Buffer tris_staging =
            device_.create_buffer_init({"tesseract Tris staging", bytes_of_value(tris), gpu::BufferUsage::CopySrc});
        const TileMasks masks =
            triangle_tile_masks(positions, to_clip, size.width, size.height, static_cast<std::uint32_t>(i));
        const gpu::Buffer tiles_staging = device_.create_buffer_init(
            {"tesseract tiles staging", std::as_bytes(std::span(masks.words)), gpu::BufferUsage::CopySrc});
        const gpu::Buffer vertex_buffer =
            device_.create_buffer_init({"tesseract vertices", gpu::bytes_of(positions), gpu::BufferUsage::Vertex});

        encoder.copy_buffer_to_buffer(data_staging, 0, uniform_buffer_, 0, sizeof(Data));
        encoder.copy_buffer_to_buffer(tris_staging, 0, storage_buffer_, 0, sizeof(Tris));
        encoder.copy_buffer_to_buffer(tiles_staging, 0, tile_buffer_, 0, masks.words.size() * sizeof(std::uint32_t));

        encode_copy(encoder, colour, vertex_buffer, static_cast<std::uint32_t>(kTesseractPositions), i == 0);
    }
}

void TesseractRenderer::encode_copy(gpu::CommandEncoder& encoder, const gpu::TextureView& colour,
                                    const gpu::Buffer& vertices, std::uint32_t vertex_count, bool first) {
    const gpu::LoadOp load = first ? gpu::LoadOp::Clear : gpu::LoadOp::Load;
    if (nearest_pipeline_) {
        // The numbers of earlier copies differ from this one's, so only the
        // frame's first copy needs to clear them.
        gpu::RenderPassDescriptor descriptor;
        descriptor.label = "tesseract nearest triangles";
        descriptor.color_attachments.push_back(
            {nearest_view_, std::nullopt, load, gpu::Color{0.0, 0.0, 0.0, 0.0}, gpu::StoreOp::Store});
        descriptor.depth_stencil_attachment =
            gpu::RenderPassDepthStencilAttachment{depth_view_, load, 1.0f, gpu::StoreOp::Store};
        gpu::RenderPass pass = encoder.begin_render_pass(descriptor);
        pass.set_bind_group(0, bind_group_);
        pass.set_vertex_buffer(0, vertices);
        pass.set_pipeline(nearest_pipeline_);
        pass.draw(0, vertex_count, 0, 1);
        pass.end();
    }
    gpu::RenderPassDescriptor descriptor;
    descriptor.label = "tesseract copy";
    descriptor.color_attachments.push_back(
        {colour, std::nullopt, load, gpu::Color{0.0, 0.0, 0.0, 0.0}, gpu::StoreOp::Store});
    descriptor.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
        depth_view_, nearest_pipeline_ ? gpu::LoadOp::Load : load, 1.0f, gpu::StoreOp::Store};
    gpu::RenderPass pass = encoder.begin_render_pass(descriptor);
    pass.set_bind_group(0, bind_group_);
    pass.set_vertex_buffer(0, vertices);
    pass.set_pipeline(pipeline_);
    pass.draw(0, vertex_count, 0, 1);
    pass.end();
}

}  // namespace demo
