// Draws through the layer: buffers, bind groups, pipelines, vertex input,
// blending, depth, copies between buffers, and the errors each reports.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include <glm/glm.hpp>

#include "gpu_fixture.hpp"

using gpu::TextureFormat;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Draws a triangle list of 2D positions; the colour comes from a uniform
// block (binding 0) times a storage block (binding 1); depth is the vertex's z.
constexpr const char* kVertex = R"(#version 450 core
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
)";
// Multiplies the two blocks component by component. Their bindings 0 and 1 match the two entries
// of layout_ made in SetUp.
constexpr const char* kFragment = R"(#version 450 core
layout(std140, binding = 0) uniform Tint { vec4 tint; } u;
layout(std430, binding = 1) readonly buffer Scale { vec4 scale; } s;
layout(location = 0) out vec4 colour;
void main() { colour = u.tint * s.scale; }
)";

// Two triangles covering x0..x1 across the full height at depth z: 6 vertices of 3 floats each.
// This 12-byte stride is the one the pipelines declare.
std::vector<float> quad(float x0, float x1, float z) {
    return {x0, -1, z, x1, -1, z, x1, 1, z, x0, -1, z, x1, 1, z, x0, 1, z};
}

// SetUp builds the shaders and the bind group layout that every test's pipelines and groups share.
class PipelineTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        auto& d = device();
        vertex_ = d.create_shader_module({"test.vert", gpu::ShaderKind::Vertex, kVertex});
        fragment_ = d.create_shader_module({"test.frag", gpu::ShaderKind::Fragment, kFragment});
        layout_ = d.create_bind_group_layout(
            {"tint layout",
             {{0, gpu::ShaderStage::Fragment, gpu::BufferBindingLayout{gpu::BufferBindingType::Uniform}},
              {1, gpu::ShaderStage::Fragment, gpu::BufferBindingLayout{gpu::BufferBindingType::ReadOnlyStorage}}}});
        // The assertion in SetUp stops the test if either shader or the layout reported an error.
        ASSERT_THAT(errors, IsEmpty());
    }

    // Stores the floats as their bytes, 4 per value. Four floats make the 16 bytes of one vec4
    // block.
    gpu::Buffer buffer(std::string label, std::vector<float> values, gpu::BufferUsageFlags usage) {
        return device().create_buffer_init({std::move(label), gpu::bytes_of(values), usage});
    }

    // Binds both buffers from offset 0 with no size given, to the uniform slot and the storage
    // slot in that order.
    gpu::BindGroup group(const gpu::Buffer& tint, const gpu::Buffer& scale) {
        return device().create_bind_group({"tint group", layout_, {{0, gpu::BufferBinding{tint, 0, std::nullopt}}, {1, gpu::BufferBinding{scale, 0, std::nullopt}}}});
    }

    // Builds a fresh layout and pipeline on each call. The colour target is always Rgba16Float, so
    // only targets of that format may be drawn into. The sample count must match the attachment's.
    gpu::RenderPipeline pipeline(std::optional<gpu::BlendState> blend, bool depth, std::uint32_t samples = 1) {
        gpu::RenderPipelineDescriptor d;
        d.label = "test pipeline";
        d.layout = device().create_pipeline_layout({"test layout", {layout_}});
        d.vertex = {vertex_, "main", {{12, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}}}};
        d.fragment = gpu::FragmentState{fragment_, "main", {{TextureFormat::Rgba16Float, blend, gpu::ColorWrites::All}}};
        // With LessEqual, a later fragment at the same depth still passes; a farther one is
        // dropped.
        if (depth) {
            gpu::DepthStencilState ds;
            ds.format = TextureFormat::Depth32Float;
            ds.depth_compare = gpu::CompareFunction::LessEqual;
            d.depth_stencil = ds;
        }
        d.multisample.count = samples;
        return device().create_render_pipeline(d);
    }

    // One pass drawing `vertices` with the pipeline and group.
    void draw(const gpu::Texture& target, gpu::LoadOp load, const gpu::RenderPipeline& p, const gpu::BindGroup& g,
              const gpu::Buffer& vertices, std::uint32_t count, const gpu::Texture* depth = nullptr,
              gpu::LoadOp depth_load = gpu::LoadOp::Clear) {
        // Records one pass, sets the bind group before the pipeline, draws count vertices from
        // vertex 0, ends the pass and submits it. Each call is a separate submission.
        auto encoder = device().create_command_encoder("test encoder");
        gpu::RenderPassDescriptor pass{"test pass", {{target.create_view(), std::nullopt, load, {0, 0, 0, 0}}}, {}};
        if (depth) pass.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{depth->create_view(), depth_load};
        auto rp = encoder.begin_render_pass(pass);
        rp.set_bind_group(0, g);
        rp.set_pipeline(p);
        rp.set_vertex_buffer(0, vertices);
        rp.draw(0, count);
        rp.end();
        device().queue().submit(encoder.finish());
    }

    // Indexes a tightly packed RGBA float image by row. For width 8, pixel (1, 4) starts at float
    // (4 * 8 + 1) * 4 = 132.
    static glm::vec4 pixel(const std::vector<float>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }

    gpu::ShaderModule vertex_, fragment_;
    gpu::BindGroupLayout layout_;
};

// Copy-destination is included so the scale buffer can be refilled by copies, as the strip test
// does.
constexpr auto kUniform = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst;
constexpr auto kStorage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst;

// The left-half quad covers x from -1 to 0. In the 8-pixel-wide target, column 1 is inside it and
// column 6 is outside.
TEST_F(PipelineTest, DrawsWithItsBindGroupAndReplacesWhatIsThere) {
    auto target = texture("target", 8, 8, TextureFormat::Rgba16Float);
    auto tint = buffer("tint", {0.5f, 1.0f, 0.25f, 1.0f}, kUniform);
    auto scale = buffer("scale", {1.0f, 0.5f, 1.0f, 1.0f}, kStorage);
    auto left = buffer("left half", quad(-1, 0, 0), gpu::BufferUsage::Vertex);
    draw(target, gpu::LoadOp::Clear, pipeline(gpu::BlendState::replace(), false), group(tint, scale), left, 6);
    ASSERT_THAT(errors, IsEmpty());
    const auto rgba = target.read_rgba_f32();
    // Tint (0.5, 1, 0.25, 1) times scale (1, 0.5, 1, 1) gives (0.5, 0.5, 0.25, 1).
    EXPECT_EQ(pixel(rgba, 8, 1, 4), glm::vec4(0.5f, 0.5f, 0.25f, 1.0f));
    // Outside the quad the cleared value of zero remains.
    EXPECT_EQ(pixel(rgba, 8, 6, 4), glm::vec4(0.0f));
}

TEST_F(PipelineTest, AlphaBlendingMixesWithTheLoadedColour) {
    auto target = texture("target", 4, 4, TextureFormat::Rgba16Float);
    auto encoder = device().create_command_encoder();
    encoder.begin_render_pass({"white", {{target.create_view(), std::nullopt, gpu::LoadOp::Clear, {1, 1, 1, 1}}}, {}}).end();
    auto tint = buffer("tint", {0.0f, 0.0f, 0.0f, 0.25f}, kUniform);
    auto scale = buffer("scale", {1, 1, 1, 1}, kStorage);
    draw(target, gpu::LoadOp::Load, pipeline(gpu::BlendState::alpha_blending(), false), group(tint, scale),
         buffer("all", quad(-1, 1, 0), gpu::BufferUsage::Vertex), 6);
    EXPECT_THAT(errors, IsEmpty());
    // Black at alpha 0.25 over white gives 0 * 0.25 + 1 * (1 - 0.25) = 0.75 in the red channel.
    EXPECT_THAT(target.read_rgba_f32()[0], FloatNear(0.75f, 1e-3f));
}

TEST_F(PipelineTest, DepthTestKeepsTheNearerOfTwoDraws) {
    auto target = texture("target", 4, 4, TextureFormat::Rgba16Float);
    auto depth = texture("depth", 4, 4, TextureFormat::Depth32Float);
    auto scale = buffer("scale", {1, 1, 1, 1}, kStorage);
    auto p = pipeline(gpu::BlendState::replace(), true);
    auto red = buffer("red", {1, 0, 0, 1}, kUniform);
    auto green = buffer("green", {0, 1, 0, 1}, kUniform);
    // The near quad is drawn first and clears depth, so the depth buffer then holds its value.
    draw(target, gpu::LoadOp::Clear, p, group(red, scale), buffer("near", quad(-1, 1, -0.5f), gpu::BufferUsage::Vertex), 6,
         &depth, gpu::LoadOp::Clear);
    // The second draw loads that depth rather than clearing it. The farther green quad fails
    // LessEqual, so red remains.
    draw(target, gpu::LoadOp::Load, p, group(green, scale), buffer("far", quad(-1, 1, 0.5f), gpu::BufferUsage::Vertex), 6,
         &depth, gpu::LoadOp::Load);
    EXPECT_THAT(errors, IsEmpty());
    EXPECT_EQ(pixel(target.read_rgba_f32(), 4, 2, 2), glm::vec4(1, 0, 0, 1));
    // Index 5 of the 4-wide depth image is pixel (1, 1).
    EXPECT_FLOAT_EQ(depth.read_depth_f32()[5], 0.25f);  // z = -0.5 maps to depth 0.25
}

TEST_F(PipelineTest, MultisampledDrawResolvesToTheAverage) {
    // Four samples per pixel are drawn into this texture and resolved into the single-sampled one
    // named in the same attachment.
    auto samples = texture("msaa", 8, 8, TextureFormat::Rgba16Float, 4);
    auto resolved = texture("resolved", 8, 8, TextureFormat::Rgba16Float);
    auto tint = buffer("tint", {1, 1, 1, 1}, kUniform);
    auto scale = buffer("scale", {1, 1, 1, 1}, kStorage);
    auto p = pipeline(gpu::BlendState::replace(), false, 4);
    auto encoder = device().create_command_encoder();
    auto rp = encoder.begin_render_pass(
        {"msaa pass", {{samples.create_view(), resolved.create_view(), gpu::LoadOp::Clear, {0, 0, 0, 1}}}, {}});
    rp.set_bind_group(0, group(tint, scale));
    rp.set_pipeline(p);
    // A triangle whose long edge crosses pixel centres diagonally.
    rp.set_vertex_buffer(0, buffer("diagonal", {-1, -1, 0, 1, -1, 0, -1, 1, 0}, gpu::BufferUsage::Vertex));
    rp.draw(0, 3);
    rp.end();
    EXPECT_THAT(errors, IsEmpty());
    const auto rgba = resolved.read_rgba_f32();
    // The test expects corner (0, 0) fully inside the triangle and (7, 7) fully outside it.
    EXPECT_EQ(pixel(rgba, 8, 0, 0).r, 1.0f);
    EXPECT_EQ(pixel(rgba, 8, 7, 7).r, 0.0f);
    bool partial = false;
    for (std::uint32_t x = 0; x < 8; ++x) {
        // The pixels with x + y = 7 lie along the triangle's long edge. At least one of them must
        // resolve to a fractional coverage, between 0.1 and 0.9.
        const float r = pixel(rgba, 8, x, 7 - x).r;
        partial = partial || (r > 0.1f && r < 0.9f);
    }
    EXPECT_TRUE(partial) << "the diagonal's pixels are partly covered";
}

// Each pass must see the storage bytes copied in just before it, even when
// the driver still has the previous pass queued.
TEST_F(PipelineTest, EachPassSeesTheBufferContentsCopiedBeforeIt) {
    constexpr std::uint32_t size = 256;
    auto target = texture("target", size, size, TextureFormat::Rgba16Float);
    auto tint = buffer("tint", {1, 1, 1, 1}, kUniform);
    // The scale starts at zero, so a strip drawn without seeing its own copy would come out black.
    auto scale = buffer("scale", {0, 0, 0, 0}, kStorage);
    auto g = group(tint, scale);
    auto p = pipeline(gpu::BlendState::replace(), false);
    auto encoder = device().create_command_encoder();
    const float strips = 8;
    // Each strip copies a new scale of (i/8, 1 - i/8, 0, 1), then draws a strip an eighth of the
    // width. Only the first pass clears; the rest load, so earlier strips stay in place.
    for (int i = 0; i < int(strips); ++i) {
        auto staging = buffer("staging", {i / strips, 1 - i / strips, 0, 1}, gpu::BufferUsage::CopySrc);
        encoder.copy_buffer_to_buffer(staging, 0, scale, 0, 16);
        const float x0 = -1 + 2 * i / strips;
        auto vertices = buffer("strip", quad(x0, x0 + 2 / strips, 0), gpu::BufferUsage::Vertex);
        auto rp = encoder.begin_render_pass(
            {"strip", {{target.create_view(), std::nullopt, i == 0 ? gpu::LoadOp::Clear : gpu::LoadOp::Load, {}}}, {}});
        rp.set_bind_group(0, g);
        rp.set_pipeline(p);
        rp.set_vertex_buffer(0, vertices);
        rp.draw(0, 6);
    }
    device().queue().submit(encoder.finish());
    EXPECT_THAT(errors, IsEmpty());
    const auto rgba = target.read_rgba_f32();
    for (int i = 0; i < int(strips); ++i) {
        // Samples the middle of strip i: (i + 0.5) * 256 / 8 = 32i + 16. For strip 3 that is
        // column 112, which should hold 3/8 = 0.375.
        const auto x = static_cast<std::uint32_t>((i + 0.5f) * size / strips);
        EXPECT_THAT(pixel(rgba, size, x, size / 2).r, FloatNear(i / strips, 1e-3f)) << "strip " << i;
    }
}

// An unsigned-integer target: cleared to a number, written by one pass, read
// in the next through an integer texture, sample by sample when it has
// several.
TEST_F(PipelineTest, AnIntegerTargetIsClearedWrittenAndReadSampleBySample) {
  // Runs once multisampled and once single-sampled.
  for (const std::uint32_t kSamples : {4u, 1u}) {
    SCOPED_TRACE(std::to_string(kSamples) + " samples");
    // Errors are cleared at the start of each run. Otherwise the refused pipeline from the first
    // run would still be listed when the second run checks for none, and the count of one would be
    // wrong.
    errors.clear();
    auto& d = device();
    // The target needs both usages: it is written as an attachment in one pass and read as a
    // texture in the next.
    auto ids = texture("ids", 8, 8, TextureFormat::R32Uint, kSamples,
                       gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding);
    const auto write_module = d.create_shader_module({"write.frag", gpu::ShaderKind::Fragment, R"(#version 450 core
layout(location = 0) out uint id;
void main() { id = 42u; }
)"});
    // The write shader uses no resources, but the pass still sets a group made from this empty
    // layout.
    const auto empty_layout = d.create_bind_group_layout({"empty layout", {}});
    gpu::RenderPipelineDescriptor write;
    write.label = "write ids";
    write.layout = d.create_pipeline_layout({"write layout", {empty_layout}});
    write.vertex = {vertex_, "main", {{12, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}}}};
    write.fragment = gpu::FragmentState{write_module, "main", {{TextureFormat::R32Uint, std::nullopt, gpu::ColorWrites::All}}};
    write.multisample.count = kSamples;
    const auto write_pipeline = d.create_render_pipeline(write);

    // Each id is divided by 100, so 42 reads as 0.42 and the cleared 7 as 0.07. The multisampled
    // shader puts samples 0 and 3 in red and green and the sample count in blue; the
    // single-sampled one repeats the id in red and green and puts 1.0 in blue.
    const std::string read_text = kSamples > 1 ? R"(#version 450 core
layout(binding = 0) uniform usampler2DMS ids;
layout(location = 0) out vec4 colour;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    colour = vec4(float(texelFetch(ids, at, 0).r) / 100.0, float(texelFetch(ids, at, 3).r) / 100.0,
                  float(textureSamples(ids)), 1.0);
}
)" : R"(#version 450 core
layout(binding = 0) uniform usampler2D ids;
layout(location = 0) out vec4 colour;
void main() {
    uint id = texelFetch(ids, ivec2(gl_FragCoord.xy), 0).r;
    colour = vec4(float(id) / 100.0, float(id) / 100.0, 1.0, 1.0);
}
)";
    const auto read_module = d.create_shader_module({"read.frag", gpu::ShaderKind::Fragment, read_text});
    const auto read_layout = d.create_bind_group_layout(
        {"read layout", {{0, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{kSamples > 1}}}});
    // The copy keeps the write pipeline's vertex state. Layout, fragment and sample count are
    // replaced, because the output target is single-sampled Rgba16Float.
    gpu::RenderPipelineDescriptor read = write;
    read.label = "read ids";
    read.layout = d.create_pipeline_layout({"read layout", {read_layout}});
    read.fragment = gpu::FragmentState{read_module, "main", {{TextureFormat::Rgba16Float, std::nullopt, gpu::ColorWrites::All}}};
    read.multisample.count = 1;
    const auto read_pipeline = d.create_render_pipeline(read);
    const auto read_group = d.create_bind_group({"read group", read_layout, {{0, gpu::SampledTexture{ids.create_view(), {}}}}});

    auto out = texture("out", 8, 8, TextureFormat::Rgba16Float);
    auto encoder = d.create_command_encoder();
    {
        auto pass = encoder.begin_render_pass(
            {"write", {{ids.create_view(), std::nullopt, gpu::LoadOp::Clear, {7, 0, 0, 0}}}, {}});
        pass.set_bind_group(0, d.create_bind_group({"empty group", empty_layout, {}}));
        pass.set_pipeline(write_pipeline);
        // Only the left half is written with 42; the right half keeps the cleared 7.
        pass.set_vertex_buffer(0, buffer("left half", quad(-1, 0, 0), gpu::BufferUsage::Vertex));
        pass.draw(0, 6);
    }
    {
        auto pass = encoder.begin_render_pass({"read", {{out.create_view(), std::nullopt, gpu::LoadOp::Clear, {}}}, {}});
        pass.set_bind_group(0, read_group);
        pass.set_pipeline(read_pipeline);
        pass.set_vertex_buffer(0, buffer("all", quad(-1, 1, 0), gpu::BufferUsage::Vertex));
        pass.draw(0, 6);
    }
    d.queue().submit(encoder.finish());
    ASSERT_THAT(errors, IsEmpty());
    const auto rgba = out.read_rgba_f32();
    // Column 1 lies in the written half and column 6 in the cleared half. Blue must equal the
    // sample count: 4, or the 1.0 the single-sampled shader writes.
    for (const auto& [x, value] : {std::pair{1u, 0.42f}, std::pair{6u, 0.07f}}) {
        const glm::vec4 p = pixel(rgba, 8, x, 4);
        EXPECT_NEAR(p.r, value, 1e-3f) << x;
        EXPECT_NEAR(p.g, value, 1e-3f) << x;
        EXPECT_EQ(p.b, float(kSamples)) << x;
    }

    // Integers do not blend: such a pipeline is refused by its label.
    write.label = "blended ids";
    // Turns on blending for the R32Uint target, reusing the otherwise valid descriptor.
    write.fragment->targets[0].blend = gpu::BlendState::replace();
    EXPECT_FALSE(d.create_render_pipeline(write).valid());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].label, "blended ids");
    EXPECT_THAT(errors[0].message, HasSubstr("cannot blend"));
  }
}

TEST_F(PipelineTest, ABufferMadeWithoutContentsStartsZeroed) {
    // Leave used memory behind for the driver to hand out again.
    for (int i = 0; i < 4; ++i) {
        // Four buffers filled with a non-zero pattern are created and dropped at once.
        const std::vector<std::byte> used(4096, std::byte{0xab});
        device().create_buffer_init({"used", used, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
    }
    const auto fresh = device().create_buffer({"fresh", 4096, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
    const auto bytes = fresh.read(0, 4096);
    // All 4096 bytes of the buffer made without contents must read as zero.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), std::byte{0}), 4096);
    EXPECT_THAT(errors, IsEmpty());
}

TEST_F(PipelineTest, BufferCopiesAndWritesLandWhereAskedOrAreRefused) {
    auto source = buffer("source", {1, 2, 3, 4}, gpu::BufferUsage::CopySrc);
    auto destination = buffer("destination", {0, 0, 0, 0, 0, 0}, gpu::BufferUsage::CopyDst | gpu::BufferUsage::Vertex);
    auto encoder = device().create_command_encoder();
    // The source holds 1, 2, 3, 4. Copying 8 bytes from offset 4 takes floats 2 and 3, and writing
    // them at byte 8 puts them in slots 2 and 3 of the six-float destination.
    encoder.copy_buffer_to_buffer(source, 4, destination, 8, 8);
    auto read = [&] {
        const auto bytes = destination.read(0, 24);
        std::vector<float> values(6);
        std::memcpy(values.data(), bytes.data(), 24);
        return values;
    };
    EXPECT_THAT(read(), ElementsAre(0, 0, 2, 3, 0, 0));
    const float five = 5;
    // Byte offset 20 is float slot 5.
    device().queue().write_buffer(destination, 20, std::as_bytes(std::span(&five, 1)));
    EXPECT_THAT(read(), ElementsAre(0, 0, 2, 3, 0, 5));
    ASSERT_THAT(errors, IsEmpty());

    struct Case {
        const char* name;
        std::function<void()> act;
        const char* label;
        const char* says;
    };
    // Past the source: 8 + 12 = 20 is more than its 16 bytes. Past the destination: 12 + 16 = 28
    // is more than 24. Offset 2 is not a multiple of 4. The destination lacks copy-source usage,
    // and the source lacks copy-destination usage both as a copy target and for a write. Writing 4
    // bytes at offset 24 ends at 28. Each case names the label its one error must carry and a
    // fragment of the message.
    const Case cases[] = {
        {"past the source", [&] { encoder.copy_buffer_to_buffer(source, 8, destination, 0, 12); }, "source", "outside"},
        {"past the destination", [&] { encoder.copy_buffer_to_buffer(source, 0, destination, 12, 16); }, "destination", "outside"},
        {"unaligned", [&] { encoder.copy_buffer_to_buffer(source, 2, destination, 0, 4); }, "source", "multiples of 4"},
        {"no copy-source usage", [&] { encoder.copy_buffer_to_buffer(destination, 0, source, 0, 4); }, "destination", "copy-source"},
        {"same buffer", [&] { encoder.copy_buffer_to_buffer(source, 0, source, 8, 4); }, "source", "copy-destination"},
        {"write without copy-destination", [&] { device().queue().write_buffer(source, 0, std::as_bytes(std::span(&five, 1))); }, "source", "copy-destination"},
        {"write past the end", [&] { device().queue().write_buffer(destination, 24, std::as_bytes(std::span(&five, 1))); }, "destination", "outside"},
    };
    // Errors are cleared for each case, so every case must add exactly one.
    for (const auto& c : cases) {
        errors.clear();
        c.act();
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].label, c.label) << c.name;
        EXPECT_THAT(errors[0].message, HasSubstr(c.says)) << c.name;
    }
    // After all seven refusals, the destination still holds what the successful copy and write put
    // there.
    EXPECT_THAT(read(), ElementsAre(0, 0, 2, 3, 0, 5)) << "refused commands change nothing";
}

TEST_F(PipelineTest, FaultyObjectsAreReportedByLabelAndTheirDrawsSkipped) {
    auto target = texture("target", 4, 4, TextureFormat::Rgba16Float);
    auto tint = buffer("tint", {1, 1, 1, 1}, kUniform);
    auto scale = buffer("scale", {1, 1, 1, 1}, kStorage);
    auto vertices = buffer("quad", quad(-1, 1, 0), gpu::BufferUsage::Vertex);

    errors.clear();
    // A shader that fails to compile is reported under its module label, and the returned module
    // is invalid.
    auto broken = device().create_shader_module({"shaders/broken.frag", gpu::ShaderKind::Fragment, "#version 450 core\nvoid main() { nonsense; }\n"});
    EXPECT_FALSE(broken.valid());
    ASSERT_THAT(error_labels(), ElementsAre("shaders/broken.frag"));
    EXPECT_THAT(errors[0].message, HasSubstr("does not compile"));

    errors.clear();
    // A storage-only buffer put in the uniform slot makes the group invalid. The error names the
    // group, not the buffer.
    auto not_uniform = buffer("storage only", {1, 1, 1, 1}, gpu::BufferUsage::Storage);
    auto bad_group = group(not_uniform, scale);
    EXPECT_FALSE(bad_group.valid());
    ASSERT_THAT(error_labels(), ElementsAre("tint group"));
    EXPECT_THAT(errors[0].message, HasSubstr("lacks the uniform usage"));

    errors.clear();
    // Drawing with the invalid group is reported against the pass and the draw does not happen, so
    // the cleared target stays 0.
    draw(target, gpu::LoadOp::Clear, pipeline(gpu::BlendState::replace(), false), bad_group, vertices, 6);
    ASSERT_THAT(error_labels(), ElementsAre("test pass"));
    EXPECT_THAT(errors[0].message, HasSubstr("no usable bind group"));
    EXPECT_EQ(target.read_rgba_f32()[0], 0.0f) << "the draw was skipped";

    errors.clear();
    // The quad buffer holds 72 bytes, 6 vertices of 12 bytes. Asking for 7 is reported against the
    // vertex buffer's label.
    draw(target, gpu::LoadOp::Clear, pipeline(gpu::BlendState::replace(), false), group(tint, scale), vertices, 7);
    ASSERT_THAT(error_labels(), ElementsAre("quad"));
    EXPECT_THAT(errors[0].message, HasSubstr("do not fit"));

    errors.clear();
    // A pipeline made for four samples in a single-sampled pass, and one with
    // depth in a pass without a depth attachment.
    draw(target, gpu::LoadOp::Clear, pipeline(gpu::BlendState::replace(), false, 4), group(tint, scale), vertices, 6);
    draw(target, gpu::LoadOp::Clear, pipeline(gpu::BlendState::replace(), true), group(tint, scale), vertices, 6);
    // Each of the two bad draws is expected to report twice, once against the pipeline and then
    // once against the pass, in that order.
    ASSERT_THAT(error_labels(), ElementsAre("test pipeline", "test pass", "test pipeline", "test pass"));
    EXPECT_THAT(errors[0].message, HasSubstr("samples"));
    EXPECT_THAT(errors[2].message, HasSubstr("depth"));
    // Both passes clear to zero and neither draw happens, so the first channel stays 0.
    EXPECT_EQ(target.read_rgba_f32()[0], 0.0f);
}

}  // namespace
