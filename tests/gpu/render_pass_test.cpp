// Render passes without draws: clears, loads, resolves and depth, read back.

#include <gmock/gmock.h>

#include "gpu_fixture.hpp"

using gpu::Color;
using gpu::LoadOp;
using gpu::TextureFormat;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::HasSubstr;

namespace {

// Reads the buffer four floats at a time and compares each channel to c within tolerance; the
// error names the pixel, so i = 12 reports pixel 3. The emptiness check keeps an empty readback
// from passing with no comparison at all, and ASSERT_THAT stops at the first bad pixel.
void expect_every_pixel(const std::vector<float>& rgba, Color c, float tolerance) {
    ASSERT_FALSE(rgba.empty());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_THAT((std::vector<float>{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]}),
                    ElementsAre(FloatNear(float(c.r), tolerance), FloatNear(float(c.g), tolerance),
                                FloatNear(float(c.b), tolerance), FloatNear(float(c.a), tolerance)))
            << "pixel " << i / 4;
    }
}

// Records a pass with one colour attachment and ends it at once. With no draws, the only effect is
// the load or clear, the store and, when a resolve view is given, the resolve.
void colour_pass(gpu::CommandEncoder& encoder, const gpu::TextureView& view, LoadOp load, Color clear,
                 std::optional<gpu::TextureView> resolve = std::nullopt) {
    gpu::RenderPassDescriptor pass;
    pass.label = "pass";
    pass.color_attachments.push_back({view, std::move(resolve), load, clear, gpu::StoreOp::Store});
    encoder.begin_render_pass(pass).end();
}

// Colours are given as linear values. Rgba16Float targets are expected to read back the same
// numbers within 1e-3.
constexpr Color purple{0.2158605, 0.0, 0.2158605, 1.0};
constexpr Color dark{0.05, 0.0, 0.0, 1.0};

}  // namespace

TEST_F(GpuTest, ClearWritesTheLinearColourAndLoadKeepsIt) {
    auto target = texture("frame", 8, 4, TextureFormat::Rgba16Float);
    auto encoder = device().create_command_encoder("frame encoder");
    // The first two readbacks come before finish and submit, so the test expects a readback to see
    // every pass recorded so far.
    colour_pass(encoder, target.create_view(), LoadOp::Clear, purple);
    expect_every_pixel(target.read_rgba_f32(), purple, 1e-3f);

    // With Load the clear colour is ignored, so dark must not appear.
    colour_pass(encoder, target.create_view(), LoadOp::Load, dark);
    expect_every_pixel(target.read_rgba_f32(), purple, 1e-3f);

    colour_pass(encoder, target.create_view(), LoadOp::Clear, dark);
    device().queue().submit(encoder.finish());
    expect_every_pixel(target.read_rgba_f32(), dark, 1e-3f);
    EXPECT_TRUE(errors.empty());
}

TEST_F(GpuTest, MultisampledClearResolvesIntoTheSingleSampledTarget) {
    // Four samples per pixel, resolved into a single-sampled texture of the same size and format.
    auto samples = texture("msaa colour", 6, 5, TextureFormat::Rgba16Float, 4);
    auto resolved = texture("resolved", 6, 5, TextureFormat::Rgba16Float);
    auto encoder = device().create_command_encoder();
    colour_pass(encoder, samples.create_view(), LoadOp::Clear, purple, resolved.create_view());
    expect_every_pixel(resolved.read_rgba_f32(), purple, 1e-3f);

    // A later pass that loads the samples resolves the same picture again.
    colour_pass(encoder, resolved.create_view(), LoadOp::Clear, dark);
    // resolved holds dark at this point, so purple can only come from the samples keeping their
    // earlier clear.
    colour_pass(encoder, samples.create_view(), LoadOp::Load, dark, resolved.create_view());
    expect_every_pixel(resolved.read_rgba_f32(), purple, 1e-3f);
    EXPECT_TRUE(errors.empty());
}

TEST_F(GpuTest, DepthIsClearedOrLoaded) {
    auto colour = texture("colour", 4, 4, TextureFormat::Rgba16Float);
    auto depth = texture("depth", 4, 4, TextureFormat::Depth32Float);
    auto encoder = device().create_command_encoder();
    // The colour attachment is only loaded, with a default clear colour, so each pass changes only
    // the depth attachment.
    auto depth_pass = [&](LoadOp load, float value) {
        gpu::RenderPassDescriptor pass;
        pass.color_attachments.push_back({colour.create_view(), std::nullopt, LoadOp::Load, {}, gpu::StoreOp::Store});
        pass.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{depth.create_view(), load, value};
        encoder.begin_render_pass(pass).end();
    };
    depth_pass(LoadOp::Clear, 0.25f);
    for (float d : depth.read_depth_f32()) ASSERT_FLOAT_EQ(d, 0.25f);
    // The 1.0 passed here is ignored under Load, so 0.25 stays.
    depth_pass(LoadOp::Load, 1.0f);
    for (float d : depth.read_depth_f32()) ASSERT_FLOAT_EQ(d, 0.25f);
    depth_pass(LoadOp::Clear, 1.0f);
    for (float d : depth.read_depth_f32()) ASSERT_FLOAT_EQ(d, 1.0f);
    EXPECT_TRUE(errors.empty());
}

// Each descriptor is wrong in exactly one way: zero width, a width of 1 << 20, three samples, no
// usage flags or nine mip levels on a 4 by 4 texture. Each case expects exactly one error under
// the texture's label, with the given word in its message.
TEST_F(GpuTest, TexturesThatCannotExistAreReportedByLabel) {
    struct Case {
        const char* label;
        gpu::TextureDescriptor descriptor;
        const char* says;
    };
    const Case cases[] = {
        {"empty", {"empty", {0, 4, 1}, 1, 1, TextureFormat::Rgba16Float, gpu::TextureUsage::RenderAttachment}, "size"},
        {"huge", {"huge", {1u << 20, 4, 1}, 1, 1, TextureFormat::Rgba16Float, gpu::TextureUsage::RenderAttachment}, "largest"},
        {"three samples", {"three samples", {4, 4, 1}, 1, 3, TextureFormat::Depth32Float, gpu::TextureUsage::RenderAttachment}, "sample count"},
        {"no usage", {"no usage", {4, 4, 1}, 1, 1, TextureFormat::Rgba8Unorm, 0}, "usage"},
        {"mips", {"mips", {4, 4, 1}, 9, 1, TextureFormat::Rgba8Unorm, gpu::TextureUsage::RenderAttachment}, "mip"},
    };
    for (const auto& c : cases) {
        // Cleared per case so the count of one belongs to that descriptor alone.
        errors.clear();
        auto t = device().create_texture(c.descriptor);
        EXPECT_FALSE(t.valid()) << c.label;
        ASSERT_EQ(errors.size(), 1u) << c.label;
        EXPECT_EQ(errors[0].label, c.label);
        EXPECT_THAT(errors[0].message, HasSubstr(c.says)) << c.label;
    }
}

TEST_F(GpuTest, PassesWithMismatchedAttachmentsAreRefusedAndTouchNothing) {
    auto frame = texture("frame", 4, 4, TextureFormat::Rgba16Float);
    auto encoder = device().create_command_encoder();
    // The frame is cleared to dark before the bad passes, so any pass that wrote anything would
    // leave a colour other than dark.
    colour_pass(encoder, frame.create_view(), LoadOp::Clear, dark);
    // Drops anything the setup reported so that only the refusals are counted.
    errors.clear();

    struct Case {
        const char* name;
        gpu::RenderPassDescriptor pass;
        const char* says;
    };
    auto msaa = texture("msaa", 4, 4, TextureFormat::Rgba16Float, 4);
    auto small_depth = texture("small depth", 2, 2, TextureFormat::Depth32Float);
    auto sampled_only = texture("sampled only", 4, 4, TextureFormat::Rgba16Float, 1,
                                gpu::TextureUsage::TextureBinding);
    auto rgba8 = texture("rgba8", 4, 4, TextureFormat::Rgba8Unorm);
    std::vector<Case> cases;
    {
        // A 2 by 2 depth attachment beside a 4 by 4 colour attachment. The message is expected to
        // name the depth texture by its label, while the error itself carries the pass label.
        gpu::RenderPassDescriptor p{"depth too small", {{frame.create_view(), std::nullopt, LoadOp::Clear, purple}}, {}};
        p.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{small_depth.create_view()};
        cases.push_back({"depth size", p, "small depth"});
    }
    cases.push_back({"usage", {"no attachment usage", {{sampled_only.create_view(), std::nullopt, LoadOp::Clear, purple}}, {}}, "render-attachment"});
    cases.push_back({"resolve format", {"resolve format", {{msaa.create_view(), rgba8.create_view(), LoadOp::Clear, purple}}, {}}, "format"});
    // frame has one sample, so resolving it anywhere is refused.
    cases.push_back({"single-sample resolve", {"single resolve", {{frame.create_view(), rgba8.create_view(), LoadOp::Clear, purple}}, {}}, "one sample"});
    cases.push_back({"depth as colour", {"depth as colour", {{small_depth.create_view(), std::nullopt, LoadOp::Clear, purple}}, {}}, "not a colour format"});
    // No colour attachments and no depth attachment.
    cases.push_back({"no attachments", {"nothing", {}, {}}, "no attachments"});
    for (const auto& c : cases) {
        errors.clear();
        // A refused descriptor still yields a pass that can be ended without a second error.
        auto pass = encoder.begin_render_pass(c.pass);
        pass.end();
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].label, c.pass.label) << c.name;
        EXPECT_THAT(errors[0].message, HasSubstr(c.says)) << c.name;
    }
    // The frame still holds its first clear, and the encoder still works.
    expect_every_pixel(frame.read_rgba_f32(), dark, 1e-3f);
    // After the refusals a plain clear still works, so the encoder was left usable.
    errors.clear();
    colour_pass(encoder, frame.create_view(), LoadOp::Clear, purple);
    expect_every_pixel(frame.read_rgba_f32(), purple, 1e-3f);
    EXPECT_TRUE(errors.empty());
}

TEST_F(GpuTest, EncoderRefusesCommandsWhileAPassIsOpenOrAfterFinish) {
    auto frame = texture("frame", 4, 4, TextureFormat::Rgba16Float);
    auto encoder = device().create_command_encoder("the encoder");
    // The same descriptor is reused, so the label of each error shows whether the encoder or the
    // pass reported it.
    gpu::RenderPassDescriptor descriptor{"outer", {{frame.create_view(), std::nullopt, LoadOp::Clear, purple}}, {}};
    {
        auto outer = encoder.begin_render_pass(descriptor);
        {
            // Refused while outer is open, and the error carries the encoder's label rather than
            // the pass label.
            auto inner = encoder.begin_render_pass(descriptor);
            EXPECT_THAT(error_labels(), ElementsAre("the encoder"));
        }
        // The refused inner pass does not close the outer one.
        auto again = encoder.begin_render_pass(descriptor);
        EXPECT_THAT(error_labels(), ElementsAre("the encoder", "the encoder"));
    }
    // Both passes are gone; the encoder takes a new one.
    errors.clear();
    // The passes were destroyed without end, and the encoder is expected to accept a new pass
    // afterwards.
    encoder.begin_render_pass(descriptor).end();
    EXPECT_TRUE(errors.empty());
    device().queue().submit(encoder.finish());
    // After finish, any new pass is refused, and the message says so.
    encoder.begin_render_pass(descriptor).end();
    EXPECT_THAT(error_labels(), ElementsAre("the encoder"));
    EXPECT_THAT(errors[0].message, HasSubstr("finished"));
}
