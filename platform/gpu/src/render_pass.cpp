/*
 * Runs render passes directly on GL. begin_render_pass validates the attachments, builds a
 * framebuffer or uses the window's, clears what asks to be cleared and marks the encoder's pass
 * open; RenderPass::end, called directly, by the destructor or by move assignment, resolves
 * multisampled attachments, invalidates discarded ones and releases the framebuffer. In between,
 * set_pipeline checks the pipeline against the pass and applies its fixed-function state at once,
 * while bind groups, vertex and index buffers are only recorded. Each draw binds the recorded
 * resources, checks their ranges and stamps the buffers it uses with the next draw number, so
 * later writes know to place a barrier.
 */
#include <algorithm>

#include "gpu/command.hpp"
#include "state.hpp"

namespace gpu {

namespace {

// Converters from API enums to GL enums; each ends with a fallback that only a value outside the
// enumerators reaches.
GLenum gl_compare(CompareFunction f) {
    switch (f) {
        case CompareFunction::Never: return GL_NEVER;
        case CompareFunction::Less: return GL_LESS;
        case CompareFunction::Equal: return GL_EQUAL;
        case CompareFunction::LessEqual: return GL_LEQUAL;
        case CompareFunction::Greater: return GL_GREATER;
        case CompareFunction::NotEqual: return GL_NOTEQUAL;
        case CompareFunction::GreaterEqual: return GL_GEQUAL;
        case CompareFunction::Always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

GLenum gl_stencil(StencilOperation op) {
    switch (op) {
        case StencilOperation::Keep: return GL_KEEP;
        case StencilOperation::Zero: return GL_ZERO;
        case StencilOperation::Replace: return GL_REPLACE;
        case StencilOperation::Invert: return GL_INVERT;
        // Clamp variants map to GL_INCR and GL_DECR, which saturate at the ends of the range; the
        // wrap variants wrap around.
        case StencilOperation::IncrementClamp: return GL_INCR;
        case StencilOperation::DecrementClamp: return GL_DECR;
        case StencilOperation::IncrementWrap: return GL_INCR_WRAP;
        case StencilOperation::DecrementWrap: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

GLenum gl_blend_factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::Src: return GL_SRC_COLOR;
        case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::Dst: return GL_DST_COLOR;
        case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::DstAlpha: return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    }
    return GL_ONE;
}

GLenum gl_blend_operation(BlendOperation op) {
    switch (op) {
        case BlendOperation::Add: return GL_FUNC_ADD;
        case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
        case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOperation::Min: return GL_MIN;
        case BlendOperation::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum gl_topology(PrimitiveTopology t) {
    switch (t) {
        case PrimitiveTopology::PointList: return GL_POINTS;
        case PrimitiveTopology::LineList: return GL_LINES;
        case PrimitiveTopology::LineStrip: return GL_LINE_STRIP;
        case PrimitiveTopology::TriangleList: return GL_TRIANGLES;
        case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
    }
    return GL_TRIANGLES;
}

// Combined depth-stencil formats use the shared attachment point, so one attachment covers both
// parts.
GLenum gl_depth_attachment(TextureFormat format) {
    return has_stencil(format) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

// A face that always passes and keeps every value cannot change the stencil buffer, so
// set_pipeline turns the stencil test off when both faces are like this.
bool keeps_everything(const StencilFaceState& face) {
    return face.compare == CompareFunction::Always && face.fail_op == StencilOperation::Keep &&
           face.depth_fail_op == StencilOperation::Keep && face.pass_op == StencilOperation::Keep;
}

// Why a view cannot be an attachment of this pass, or empty when it can.
std::string attachment_fault(const TextureView& view, bool depth) {
    if (!view) return "the attachment has no view";
    // The window framebuffer passes as a colour attachment without usage or format checks, since
    // it has no texture to inspect.
    if (view.is_window_framebuffer()) {
        return depth ? "the window framebuffer cannot be a depth attachment" : std::string();
    }
    const Texture texture = view.texture();
    if (!texture.valid()) return "texture \"" + view.label() + "\" is not usable";
    if ((texture.descriptor().usage & TextureUsage::RenderAttachment) == 0) {
        return "texture \"" + view.label() + "\" lacks the render-attachment usage";
    }
    // Example: a Depth32Float view offered as colour fails here, and so does an Rgba8Unorm view
    // offered as depth.
    if (is_depth_format(texture.format()) != depth) {
        return "texture \"" + view.label() + "\" has format " + format_name(texture.format()) +
               (depth ? ", not a depth format" : ", not a colour format");
    }
    return {};
}

std::string size_text(Extent3d size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// Checks every attachment and fills the pass's size, sample count and formats.
std::string pass_fault(detail::RenderPassState& pass) {
    const auto& d = pass.descriptor;
    // A pass needs at least one colour or depth attachment.
    if (d.color_attachments.empty() && !d.depth_stencil_attachment) return "the pass has no attachments";
    bool first = true;
    // The first attachment taken fixes the pass's size and sample count; each later one, colour or
    // depth, must equal them.
    auto take = [&](const TextureView& view) -> std::string {
        if (first) {
            pass.size = view.size();
            pass.sample_count = view.sample_count();
            first = false;
            return {};
        }
        if (view.size() != pass.size) {
            return "attachment \"" + view.label() + "\" is " + size_text(view.size()) +
                   ", the pass " + size_text(pass.size);
        }
        // Sample counts must agree too, so a multisampled colour target cannot pair with a
        // single-sampled depth attachment.
        if (view.sample_count() != pass.sample_count) {
            return "attachment \"" + view.label() + "\" has " + std::to_string(view.sample_count()) +
                   " samples, the pass " + std::to_string(pass.sample_count);
        }
        return {};
    };
    for (std::size_t i = 0; i < d.color_attachments.size(); ++i) {
        const auto& attachment = d.color_attachments[i];
        if (auto fault = attachment_fault(attachment.view, false); !fault.empty()) return fault;
        // Framebuffer 0 cannot be combined with textures, so a window attachment must be the only
        // colour attachment and come with no depth.
        if (attachment.view.is_window_framebuffer() &&
            (d.color_attachments.size() != 1 || d.depth_stencil_attachment)) {
            return "the window framebuffer can only be a pass's single attachment";
        }
        if (auto fault = take(attachment.view); !fault.empty()) return fault;
        // color_formats is later compared, in order, with a pipeline's targets by set_pipeline.
        pass.color_formats.push_back(attachment.view.format());
        if (attachment.resolve_target) {
            const TextureView& target = *attachment.resolve_target;
            if (auto fault = attachment_fault(target, false); !fault.empty()) return fault;
            // Resolving needs a multisampled source and a single-sampled target of the same size.
            if (attachment.view.sample_count() == 1) {
                return "attachment \"" + attachment.view.label() +
                       "\" has one sample and cannot be resolved";
            }
            if (target.sample_count() != 1) {
                return "resolve target \"" + target.label() + "\" is multisampled";
            }
            if (target.size() != attachment.view.size()) {
                return "resolve target \"" + target.label() + "\" is " + size_text(target.size()) +
                       ", its attachment " + size_text(attachment.view.size());
            }
            // The window framebuffer's format is not known here, so only texture targets are
            // compared.
            if (!target.is_window_framebuffer() && target.format() != attachment.view.format()) {
                return "resolve target \"" + target.label() + "\" has format " +
                       format_name(target.format()) + ", its attachment " +
                       format_name(attachment.view.format());
            }
        }
    }
    if (d.depth_stencil_attachment) {
        const auto& depth = *d.depth_stencil_attachment;
        if (auto fault = attachment_fault(depth.view, true); !fault.empty()) return fault;
        if (auto fault = take(depth.view); !fault.empty()) return fault;
        // depth_format is set only when there is a depth attachment; set_pipeline and end test its
        // presence.
        pass.depth_format = depth.view.format();
    }
    return {};
}

void attach(GLuint framebuffer, GLenum point, const TextureView& view) {
    // Always binds mip level 0 of the view's texture.
    glNamedFramebufferTexture(framebuffer, point, view.texture().gl_name(), 0);
}

}  // namespace

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) {
    auto pass = std::make_unique<detail::RenderPassState>();
    pass->encoder = state_;
    pass->descriptor = descriptor;
    // A pass with no label of its own reports under the encoder's label.
    pass->label = descriptor.label.empty() ? (state_ ? state_->label : std::string()) : descriptor.label;
    // A handle with no encoder state yields a pass that is never valid, so all its calls do
    // nothing.
    if (!state_) return RenderPass(std::move(pass));
    const bool accepted = !state_->finished && !state_->pass_open;
    if (!accepted) {
        state_->device->report(state_->label, state_->finished
                                                  ? "begin_render_pass on a finished encoder"
                                                  : "begin_render_pass while a render pass is open");
        return RenderPass(std::move(pass));
    }
    // pass_open is set before validation, so even a refused pass blocks other commands until it
    // ends; holds_encoder marks this pass as the one that end must release the encoder for.
    state_->pass_open = true;
    pass->holds_encoder = true;
    if (std::string fault = pass_fault(*pass); !fault.empty()) {
        state_->device->report(pass->label, "render pass refused: " + fault);
        return RenderPass(std::move(pass));
    }

    // pass_fault has already made sure a window attachment is the only attachment, so checking the
    // first one is enough.
    const bool window = !descriptor.color_attachments.empty() &&
                        descriptor.color_attachments[0].view.is_window_framebuffer();
    if (!window) {
        glCreateFramebuffers(1, &pass->framebuffer);
        std::vector<GLenum> draw_buffers;
        for (std::size_t i = 0; i < descriptor.color_attachments.size(); ++i) {
            // Colour attachment i always goes to GL_COLOR_ATTACHMENT0 + i, the index the clears,
            // resolves, blending and write masks also use.
            const GLenum point = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
            attach(pass->framebuffer, point, descriptor.color_attachments[i].view);
            draw_buffers.push_back(point);
        }
        if (descriptor.depth_stencil_attachment) {
            attach(pass->framebuffer, gl_depth_attachment(*pass->depth_format),
                   descriptor.depth_stencil_attachment->view);
        }
        // A depth-only pass draws to no colour buffer.
        if (draw_buffers.empty()) {
            glNamedFramebufferDrawBuffer(pass->framebuffer, GL_NONE);
        } else {
            glNamedFramebufferDrawBuffers(pass->framebuffer, static_cast<GLsizei>(draw_buffers.size()),
                                          draw_buffers.data());
        }
        // GL checks completeness once every attachment is in place, catching combinations
        // pass_fault does not look at; the report includes the status in hex.
        const GLenum status = glCheckNamedFramebufferStatus(pass->framebuffer, GL_DRAW_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            char text[80];
            std::snprintf(text, sizeof text, "render pass refused: framebuffer incomplete (0x%04x)",
                          static_cast<unsigned>(status));
            state_->device->report(pass->label, text);
            // The incomplete framebuffer is deleted and its name zeroed here; valid is still
            // false, so end will not touch it.
            glDeleteFramebuffers(1, &pass->framebuffer);
            pass->framebuffer = 0;
            return RenderPass(std::move(pass));
        }
    }
    // For the window case the framebuffer is still 0, so this binds the default framebuffer.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass->framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(pass->size.width), static_cast<GLsizei>(pass->size.height));
    // set_viewport in an earlier pass may have changed the depth range, so it is reset along with
    // the viewport.
    glDepthRangef(0.0f, 1.0f);
    // Clears obey the scissor and the write masks, so open them fully first.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xffffffffu);
    glEnable(GL_FRAMEBUFFER_SRGB);
    for (std::size_t i = 0; i < descriptor.color_attachments.size(); ++i) {
        const auto& attachment = descriptor.color_attachments[i];
        if (attachment.load_op != LoadOp::Clear) continue;
        // Integer attachments must be cleared with integer values; each clear component is
        // truncated, so 3.0 becomes 3.
        if (is_uint_format(attachment.view.format())) {
            const GLuint value[4] = {static_cast<GLuint>(attachment.clear_value.r),
                                     static_cast<GLuint>(attachment.clear_value.g),
                                     static_cast<GLuint>(attachment.clear_value.b),
                                     static_cast<GLuint>(attachment.clear_value.a)};
            // Draw buffer index i matches colour attachment i; with the window framebuffer, name 0
            // clears the default framebuffer.
            glClearNamedFramebufferuiv(pass->framebuffer, GL_COLOR, static_cast<GLint>(i), value);
            continue;
        }
        const GLfloat colour[4] = {
            static_cast<GLfloat>(attachment.clear_value.r), static_cast<GLfloat>(attachment.clear_value.g),
            static_cast<GLfloat>(attachment.clear_value.b), static_cast<GLfloat>(attachment.clear_value.a)};
        glClearNamedFramebufferfv(pass->framebuffer, GL_COLOR, static_cast<GLint>(i), colour);
    }
    if (descriptor.depth_stencil_attachment) {
        const auto& depth = *descriptor.depth_stencil_attachment;
        const bool clear_depth = depth.depth_load_op == LoadOp::Clear;
        // Stencil is cleared only when the format has a stencil part.
        const bool clear_stencil = has_stencil(*pass->depth_format) && depth.stencil_load_op == LoadOp::Clear;
        // Clearing depth and stencil together needs the combined call; each alone uses its own
        // typed call.
        if (clear_depth && clear_stencil) {
            glClearNamedFramebufferfi(pass->framebuffer, GL_DEPTH_STENCIL, 0, depth.depth_clear_value,
                                      static_cast<GLint>(depth.stencil_clear_value));
        } else if (clear_depth) {
            glClearNamedFramebufferfv(pass->framebuffer, GL_DEPTH, 0, &depth.depth_clear_value);
        } else if (clear_stencil) {
            const auto stencil = static_cast<GLint>(depth.stencil_clear_value);
            glClearNamedFramebufferiv(pass->framebuffer, GL_STENCIL, 0, &stencil);
        }
    }
    // valid is set only after every step above succeeded, so end resolves and releases only a pass
    // that really began.
    pass->valid = true;
    state_->device->check_gl(pass->label, "beginning a render pass");
    return RenderPass(std::move(pass));
}

RenderPass::RenderPass(std::unique_ptr<detail::RenderPassState> state) : state_(std::move(state)) {}
RenderPass::RenderPass(RenderPass&&) noexcept = default;
// The pass being replaced is ended first, so its encoder is released and its framebuffer freed
// before the other state moves in.
RenderPass& RenderPass::operator=(RenderPass&& other) noexcept {
    if (this != &other) {
        end();
        state_ = std::move(other.state_);
    }
    return *this;
}
// Destroying a pass ends it, so a pass that goes out of scope does not leave its encoder blocked.
RenderPass::~RenderPass() { end(); }

void RenderPass::end() {
    // end runs at most once; ended also makes later commands on the pass do nothing.
    if (!state_ || state_->ended) return;
    state_->ended = true;
    if (!state_->encoder) return;
    auto& encoder = *state_->encoder;
    // The encoder is released even for a refused pass, as long as this pass is the one that set
    // pass_open.
    if (state_->holds_encoder) encoder.pass_open = false;
    if (!state_->valid) return;
    const auto& d = state_->descriptor;
    const auto width = static_cast<GLint>(state_->size.width);
    const auto height = static_cast<GLint>(state_->size.height);
    // Blits obey the scissor test and the colour mask, so both are opened before resolving.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (std::size_t i = 0; i < d.color_attachments.size(); ++i) {
        const auto& attachment = d.color_attachments[i];
        if (!attachment.resolve_target) continue;
        GLuint target = 0;
        // A window resolve target is blitted into framebuffer 0 directly; a texture target gets a
        // temporary framebuffer that is deleted right after.
        if (!attachment.resolve_target->is_window_framebuffer()) {
            glCreateFramebuffers(1, &target);
            attach(target, GL_COLOR_ATTACHMENT0, *attachment.resolve_target);
            glNamedFramebufferDrawBuffer(target, GL_COLOR_ATTACHMENT0);
        }
        glNamedFramebufferReadBuffer(state_->framebuffer, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
        // A same-size blit from a multisampled source resolves its samples into one value per
        // pixel.
        glBlitNamedFramebuffer(state_->framebuffer, target, 0, 0, width, height, 0, 0, width, height,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (target != 0) glDeleteFramebuffers(1, &target);
    }
    // Invalidation tells GL the contents need not be kept; it comes after the resolve, so the
    // resolve still reads the data.
    std::vector<GLenum> discarded;
    for (std::size_t i = 0; i < d.color_attachments.size(); ++i) {
        if (d.color_attachments[i].store_op == StoreOp::Discard) {
            // The default framebuffer names its colour buffer as GL_COLOR; a created framebuffer
            // uses the attachment point.
            discarded.push_back(state_->framebuffer == 0 ? GL_COLOR
                                                          : GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
        }
    }
    // Only the depth store op is consulted; with a stencil format both parts are discarded
    // together.
    if (d.depth_stencil_attachment && d.depth_stencil_attachment->depth_store_op == StoreOp::Discard) {
        discarded.push_back(has_stencil(*state_->depth_format) ? GL_DEPTH_STENCIL_ATTACHMENT
                                                               : GL_DEPTH_ATTACHMENT);
    }
    if (!discarded.empty()) {
        glInvalidateNamedFramebufferData(state_->framebuffer, static_cast<GLsizei>(discarded.size()),
                                         discarded.data());
    }
    // Leaves later GL work, including the next pass, with the default framebuffer and no vertex
    // array bound.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindVertexArray(0);
    if (state_->framebuffer != 0) glDeleteFramebuffers(1, &state_->framebuffer);
    state_->framebuffer = 0;
    encoder.device->check_gl(state_->label, "ending a render pass");
}

// Calls on a refused or ended pass do nothing and report nothing.
void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    if (!state_ || !state_->valid || state_->ended) return;
    auto& device = *state_->encoder->device;
    if (!pipeline.valid()) {
        device.report(pipeline.label(), "set_pipeline refused: the pipeline is not usable");
        // A refused pipeline also clears the current one, so draws are skipped until a matching
        // pipeline is set.
        state_->pipeline.reset();
        return;
    }
    const auto& d = pipeline.state()->descriptor;
    std::vector<TextureFormat> targets;
    if (d.fragment) {
        for (const auto& target : d.fragment->targets) targets.push_back(target.format);
    }
    std::string fault;
    // Formats must match attachment by attachment in order; a pipeline without a fragment stage
    // only fits a pass with no colour attachments.
    if (targets != state_->color_formats) {
        fault = "its colour targets do not match the pass's colour attachments";
    } else if (d.multisample.count != state_->sample_count) {
        fault = "it renders " + std::to_string(d.multisample.count) + " samples, the pass has " +
                std::to_string(state_->sample_count);
    } else if (d.depth_stencil.has_value() != state_->depth_format.has_value() ||
               (d.depth_stencil && d.depth_stencil->format != *state_->depth_format)) {
        fault = "its depth format does not match the pass's depth attachment";
    }
    if (!fault.empty()) {
        device.report(pipeline.label(), "set_pipeline refused in pass \"" + state_->label + "\": " + fault);
        state_->pipeline.reset();
        return;
    }
    state_->pipeline = pipeline.state();

    // Program and vertex array stay bound until another pipeline replaces them or end unbinds the
    // vertex array.
    glUseProgram(state_->pipeline->program);
    glBindVertexArray(state_->pipeline->vertex_array);
    const auto& primitive = d.primitive;
    if (primitive.cull_mode == CullMode::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(primitive.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    glFrontFace(primitive.front_face == FrontFace::Ccw ? GL_CCW : GL_CW);
    glPolygonMode(GL_FRONT_AND_BACK, primitive.polygon_mode == PolygonMode::Fill   ? GL_FILL
                                     : primitive.polygon_mode == PolygonMode::Line ? GL_LINE
                                                                                   : GL_POINT);
    // Strip topologies turn on restart at the fixed index, all bits set for the index type, so
    // 0xffff in Uint16 indices starts a new strip.
    const bool strip = primitive.topology == PrimitiveTopology::LineStrip ||
                       primitive.topology == PrimitiveTopology::TriangleStrip;
    if (strip) {
        glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    } else {
        glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    }

    // Without a depth-stencil state, depth test, depth writes, stencil and bias are all turned
    // off.
    if (d.depth_stencil) {
        const auto& ds = *d.depth_stencil;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(gl_compare(ds.depth_compare));
        glDepthMask(ds.depth_write_enabled ? GL_TRUE : GL_FALSE);
        if (keeps_everything(ds.stencil.front) && keeps_everything(ds.stencil.back)) {
            glDisable(GL_STENCIL_TEST);
        } else {
            glEnable(GL_STENCIL_TEST);
            // Both faces take the same read and write masks and a reference value of 0.
            for (auto [face, state] : {std::pair{GL_FRONT, ds.stencil.front}, std::pair{GL_BACK, ds.stencil.back}}) {
                glStencilFuncSeparate(face, gl_compare(state.compare), 0, ds.stencil.read_mask);
                glStencilOpSeparate(face, gl_stencil(state.fail_op), gl_stencil(state.depth_fail_op),
                                    gl_stencil(state.pass_op));
                glStencilMaskSeparate(face, ds.stencil.write_mask);
            }
        }
        // Bias applies only to filled polygons; a zero constant and slope turn it off.
        if (ds.bias.constant != 0 || ds.bias.slope_scale != 0.0f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffsetClamp(ds.bias.slope_scale, static_cast<float>(ds.bias.constant), ds.bias.clamp);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    // Blending and the colour write mask are set per draw buffer, index i matching colour
    // attachment i.
    if (d.fragment) {
        for (std::size_t i = 0; i < d.fragment->targets.size(); ++i) {
            const auto& target = d.fragment->targets[i];
            const auto index = static_cast<GLuint>(i);
            if (target.blend) {
                const auto& b = *target.blend;
                glEnablei(GL_BLEND, index);
                glBlendFuncSeparatei(index, gl_blend_factor(b.color.src_factor),
                                     gl_blend_factor(b.color.dst_factor), gl_blend_factor(b.alpha.src_factor),
                                     gl_blend_factor(b.alpha.dst_factor));
                glBlendEquationSeparatei(index, gl_blend_operation(b.color.operation),
                                         gl_blend_operation(b.alpha.operation));
            } else {
                glDisablei(GL_BLEND, index);
            }
            // Example: a mask of Red and Alpha writes those two channels and leaves green and blue
            // as they were.
            const auto m = target.write_mask;
            glColorMaski(index, (m & ColorWrites::Red) != 0, (m & ColorWrites::Green) != 0,
                         (m & ColorWrites::Blue) != 0, (m & ColorWrites::Alpha) != 0);
        }
    }
    if (d.multisample.count > 1) {
        glEnable(GL_MULTISAMPLE);
    }
    // Only the low 32 bits of the sample mask are used; an all-ones mask turns masking off rather
    // than setting it.
    const auto mask = static_cast<GLbitfield>(d.multisample.mask & 0xffffffffu);
    if (mask == 0xffffffffu) {
        glDisable(GL_SAMPLE_MASK);
    } else {
        glEnable(GL_SAMPLE_MASK);
        glSampleMaski(0, mask);
    }
    if (d.multisample.alpha_to_coverage_enabled) {
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    } else {
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group,
                                std::span<const std::uint32_t> dynamic_offsets) {
    if (!state_ || !state_->valid || state_->ended) return;
    // Indices 0 to 7 are accepted; higher ones are reported and ignored.
    if (index >= 8) {
        state_->encoder->device->report(state_->label, "bind group index " + std::to_string(index) +
                                                           " is beyond the 8 groups a pass holds");
        return;
    }
    // Groups are only stored here and bound at draw time; the dynamic offsets are copied, so the
    // caller's span need not outlive this call.
    if (state_->groups.size() <= index) state_->groups.resize(index + 1);
    state_->groups[index] = {group.state(),
                             std::vector<std::uint32_t>(dynamic_offsets.begin(), dynamic_offsets.end())};
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                   std::optional<std::uint64_t> size) {
    if (!state_ || !state_->valid || state_->ended) return;
    auto& device = *state_->encoder->device;
    if (slot >= 16) {
        device.report(state_->label, "vertex buffer slot " + std::to_string(slot) + " is beyond 16");
        return;
    }
    if (state_->vertex_buffers.size() <= slot) state_->vertex_buffers.resize(slot + 1);
    // The slot is cleared before validation, so a refused buffer leaves it empty and the next draw
    // is skipped instead of using the previous buffer.
    state_->vertex_buffers[slot] = {};
    if (!buffer.valid() || (buffer.usage() & BufferUsage::Vertex) == 0) {
        device.report(buffer.label(), "set_vertex_buffer refused: the buffer is not a usable vertex buffer");
        return;
    }
    // Without a size the range runs to the end of the buffer; an offset past the end gives 0 here
    // and is refused just below.
    const std::uint64_t range = size.value_or(offset <= buffer.size() ? buffer.size() - offset : 0);
    if (offset > buffer.size() || range > buffer.size() - offset) {
        device.report(buffer.label(), "set_vertex_buffer refused: the range lies outside the buffer");
        return;
    }
    state_->vertex_buffers[slot] = {buffer.state(), offset, range};
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset,
                                  std::optional<std::uint64_t> size) {
    if (!state_ || !state_->valid || state_->ended) return;
    auto& device = *state_->encoder->device;
    // Cleared before validation, so a refused buffer leaves no index buffer set and indexed draws
    // are skipped.
    state_->index_buffer = {};
    if (!buffer.valid() || (buffer.usage() & BufferUsage::Index) == 0) {
        device.report(buffer.label(), "set_index_buffer refused: the buffer is not a usable index buffer");
        return;
    }
    const std::uint64_t range = size.value_or(offset <= buffer.size() ? buffer.size() - offset : 0);
    if (offset > buffer.size() || range > buffer.size() - offset) {
        device.report(buffer.label(), "set_index_buffer refused: the range lies outside the buffer");
        return;
    }
    state_->index_buffer = {buffer.state(), format, offset, range};
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth,
                              float max_depth) {
    if (!state_ || !state_->valid || state_->ended) return;
    // Only viewport 0 changes; it stays until the next pass resets it to the full attachment.
    glViewportIndexedf(0, x, y, width, height);
    glDepthRangef(min_depth, max_depth);
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height) {
    if (!state_ || !state_->valid || state_->ended) return;
    // Once set, scissoring stays on for the rest of the pass; the next begin_render_pass and end
    // turn it off.
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
              static_cast<GLsizei>(height));
}

namespace {

// Layouts match when they are one object, or have the same bindings in the same order with the
// same kind of resource and, for buffers, the same buffer type and dynamic-offset flag.
bool same_layout(const detail::BindGroupLayoutState* a, const detail::BindGroupLayoutState* b) {
    if (a == b) return true;
    if (!a || !b || a->entries.size() != b->entries.size()) return false;
    for (std::size_t i = 0; i < a->entries.size(); ++i) {
        const auto& x = a->entries[i];
        const auto& y = b->entries[i];
        if (x.binding != y.binding || x.type.index() != y.type.index()) return false;
        if (const auto* bx = std::get_if<BufferBindingLayout>(&x.type)) {
            const auto& by = std::get<BufferBindingLayout>(y.type);
            if (bx->type != by.type || bx->has_dynamic_offset != by.has_dynamic_offset) return false;
        }
    }
    return true;
}

// Binds the groups the pipeline's layout names; false (after a report) when one is missing.
bool bind_groups(detail::RenderPassState& pass) {
    auto& device = *pass.encoder->device;
    const auto& layouts = pass.pipeline->descriptor.layout.state()->layouts;
    // Each group index the pipeline layout lists must hold a usable, matching group; extra groups
    // set on the pass are ignored.
    for (std::size_t index = 0; index < layouts.size(); ++index) {
        const detail::BindGroupState* group =
            index < pass.groups.size() ? pass.groups[index].group.get() : nullptr;
        // A missing index, an unusable group or a mismatched layout skips the whole draw after one
        // report.
        if (!group || !group->valid) {
            device.report(pass.label, "draw skipped: no usable bind group at index " + std::to_string(index));
            return false;
        }
        if (!same_layout(group->layout.get(), layouts[index].get())) {
            device.report(group->label, "draw skipped: the group does not match layout \"" +
                                            (layouts[index] ? layouts[index]->label : std::string()) +
                                            "\" of pipeline \"" + pass.pipeline->label + "\"");
            return false;
        }
        const auto& offsets = pass.groups[index].dynamic_offsets;
        // Dynamic offsets are used in entry order, one for each buffer entry marked dynamic.
        std::size_t next_offset = 0;
        for (std::size_t e = 0; e < group->entries.size(); ++e) {
            const auto& layout_entry = group->layout->entries[e];
            const auto& resource = group->entries[e].resource;
            if (const auto* bound = std::get_if<BufferBinding>(&resource)) {
                const auto& buffer_layout = std::get<BufferBindingLayout>(layout_entry.type);
                std::uint64_t offset = bound->offset;
                std::uint64_t size = bound->size.value_or(bound->buffer.size() - bound->offset);
                if (buffer_layout.has_dynamic_offset) {
                    if (next_offset >= offsets.size()) {
                        device.report(group->label, "draw skipped: a dynamic offset is missing");
                        return false;
                    }
                    // Example: 256 bytes at static offset 0 with dynamic offset 512 bind bytes 512
                    // to 767; in a 1024-byte buffer that passes, while dynamic offset 896 would
                    // leave the buffer.
                    offset += offsets[next_offset++];
                    if (offset > bound->buffer.size() || size > bound->buffer.size() - offset) {
                        device.report(group->label, "draw skipped: a dynamic offset leaves the buffer");
                        return false;
                    }
                }
                // The entry's binding number is used directly as the GL uniform or storage binding
                // point.
                const GLenum target = buffer_layout.type == BufferBindingType::Uniform
                                          ? GL_UNIFORM_BUFFER
                                          : GL_SHADER_STORAGE_BUFFER;
                glBindBufferRange(target, layout_entry.binding, bound->buffer.gl_name(),
                                  static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size));
                // Stamped with the number this draw is about to take, so a later write sees
                // last_draw above the last barrier.
                bound->buffer.state()->last_draw = device.draws + 1;
            } else if (const auto* sampled = std::get_if<SampledTexture>(&resource)) {
                glBindTextureUnit(layout_entry.binding, sampled->view.texture().gl_name());
                // Without a sampler, unit 0 of samplers is bound, so the texture's own sampling
                // state applies.
                glBindSampler(layout_entry.binding, sampled->sampler ? sampled->sampler.gl_name() : 0);
            }
        }
    }
    return true;
}

// Attaches the vertex buffers with the pipeline's strides; checks that
// `vertices` vertices and `instances` instances fit every buffer.
bool bind_vertex_buffers(detail::RenderPassState& pass, std::uint64_t vertices,
                         std::uint64_t instances) {
    auto& device = *pass.encoder->device;
    const auto& layouts = pass.pipeline->descriptor.vertex.buffers;
    for (std::size_t slot = 0; slot < layouts.size(); ++slot) {
        const auto& layout = layouts[slot];
        const detail::VertexBinding* bound =
            slot < pass.vertex_buffers.size() ? &pass.vertex_buffers[slot] : nullptr;
        if (!bound || !bound->buffer) {
            device.report(pass.label, "draw skipped: no vertex buffer in slot " + std::to_string(slot));
            return false;
        }
        // Example: stride 12 and 100 vertices need 1200 bytes, so a 1000-byte binding is refused;
        // a stride of 0 skips the check.
        const std::uint64_t count = layout.step_mode == VertexStepMode::Vertex ? vertices : instances;
        if (count > 0 && layout.array_stride > 0 && count * layout.array_stride > bound->size) {
            device.report(bound->buffer->label,
                          "draw skipped: " + std::to_string(count) + " elements of " +
                              std::to_string(layout.array_stride) + " bytes do not fit the " +
                              std::to_string(bound->size) + " bound bytes");
            return false;
        }
        // The stride comes from the pipeline, so the same buffer can be read with different
        // layouts by different pipelines.
        glVertexArrayVertexBuffer(pass.pipeline->vertex_array, static_cast<GLuint>(slot),
                                  bound->buffer->name, static_cast<GLintptr>(bound->offset),
                                  static_cast<GLsizei>(layout.array_stride));
        bound->buffer->last_draw = device.draws + 1;
    }
    return true;
}

bool ready_to_draw(detail::RenderPassState* pass) {
    // Nothing is reported for a refused or ended pass, as with the setters.
    if (!pass || !pass->valid || pass->ended) return false;
    if (!pass->pipeline) {
        pass->encoder->device->report(pass->label, "draw skipped: no usable pipeline is set");
        return false;
    }
    // Vertex buffers are bound by each draw, since the counts they must hold differ between draw
    // and draw_indexed.
    return bind_groups(*pass);
}

}  // namespace

void RenderPass::draw(std::uint32_t first_vertex, std::uint32_t vertex_count,
                      std::uint32_t first_instance, std::uint32_t instance_count) {
    if (!ready_to_draw(state_.get())) return;
    // Counts are passed as end positions in 64 bits: first_vertex 10 and vertex_count 5 require
    // room for 15 vertices, and the sum cannot overflow.
    if (!bind_vertex_buffers(*state_, std::uint64_t{first_vertex} + vertex_count,
                             std::uint64_t{first_instance} + instance_count)) {
        return;
    }
    // Empty draws still validate and bind, but do not advance the draw counter.
    if (vertex_count == 0 || instance_count == 0) return;
    // The counter advances only for draws that reach GL; the buffers bound above were stamped with
    // this new value.
    ++state_->encoder->device->draws;
    glDrawArraysInstancedBaseInstance(gl_topology(state_->pipeline->descriptor.primitive.topology),
                                      static_cast<GLint>(first_vertex), static_cast<GLsizei>(vertex_count),
                                      static_cast<GLsizei>(instance_count), first_instance);
}

void RenderPass::draw_indexed(std::uint32_t first_index, std::uint32_t index_count,
                              std::int32_t base_vertex, std::uint32_t first_instance,
                              std::uint32_t instance_count) {
    if (!ready_to_draw(state_.get())) return;
    auto& device = *state_->encoder->device;
    const auto& index = state_->index_buffer;
    // draw_indexed checks the pipeline and groups first, then the index buffer and its range, then
    // the instance range of the vertex buffers.
    if (!index.buffer) {
        device.report(state_->label, "draw skipped: no index buffer is set");
        return;
    }
    const std::uint64_t index_size = index.format == IndexFormat::Uint16 ? 2 : 4;
    // Example: Uint16 indices with first 10 and count 6 need (10 + 6) * 2 = 32 bytes of the bound
    // range.
    if ((std::uint64_t{first_index} + index_count) * index_size > index.size) {
        device.report(index.buffer->label, "draw skipped: the indices lie outside the index buffer");
        return;
    }
    // Vertex ranges of indexed draws depend on the indices; GL reads them
    // robustly, so only the instance ranges are checked.
    if (!bind_vertex_buffers(*state_, 0, std::uint64_t{first_instance} + instance_count)) return;
    if (index_count == 0 || instance_count == 0) return;
    // The index buffer is attached to the pipeline's vertex array just before drawing, since only
    // this call knows which buffer to use.
    glVertexArrayElementBuffer(state_->pipeline->vertex_array, index.buffer->name);
    index.buffer->last_draw = device.draws + 1;
    ++device.draws;
    // GL takes the byte offset into the element buffer as a pointer value: bound offset 64 plus 10
    // Uint16 indices gives 84.
    const auto offset = index.offset + first_index * index_size;
    glDrawElementsInstancedBaseVertexBaseInstance(
        gl_topology(state_->pipeline->descriptor.primitive.topology), static_cast<GLsizei>(index_count),
        index.format == IndexFormat::Uint16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)),
        static_cast<GLsizei>(instance_count), base_vertex, first_instance);
}

}  // namespace gpu
