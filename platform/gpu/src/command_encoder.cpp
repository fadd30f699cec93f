/*
 * Records buffer-to-buffer copies on a CommandEncoder and closes it with finish. Every command
 * first passes encoder_accepts, which refuses it once the encoder is finished or while a render
 * pass holds pass_open; a refused command reports to the device and does nothing else. Copies are
 * carried out on GL at once rather than stored, and finish builds its CommandBuffer from the label
 * alone.
 */
#include "gpu/command.hpp"

#include "state.hpp"

namespace gpu {

namespace {

// Shared empty label returned for an encoder handle that has no state.
const std::string& no_label() {
    static const std::string none;
    return none;
}

// Refuses commands on a finished encoder or while a pass is open.
bool encoder_accepts(const detail::EncoderState& encoder, const char* command) {
    if (encoder.finished) {
        encoder.device->report(encoder.label, std::string(command) + " on a finished encoder");
        return false;
    }
    if (encoder.pass_open) {
        encoder.device->report(encoder.label,
                               std::string(command) + " while a render pass is open");
        return false;
    }
    return true;
}

}  // namespace

const std::string& CommandEncoder::label() const { return state_ ? state_->label : no_label(); }

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset,
                                           const Buffer& destination,
                                           std::uint64_t destination_offset, std::uint64_t size) {
    // A handle with no state ignores the command without reporting, since there is no device to
    // report to.
    if (!state_ || !encoder_accepts(*state_, "copy_buffer_to_buffer")) return;
    auto fail = [&](const std::string& label, const std::string& why) {
        state_->device->report(label, "buffer copy refused: " + why);
    };
    // Checks run in a fixed order and stop at the first failure, so only one reason is reported,
    // under the label of whichever buffer it concerns.
    if (!source.valid()) return fail(source.label(), "the source buffer is not usable");
    if (!destination.valid()) return fail(destination.label(), "the destination buffer is not usable");
    if ((source.usage() & BufferUsage::CopySrc) == 0) {
        return fail(source.label(), "the source buffer lacks the copy-source usage");
    }
    if ((destination.usage() & BufferUsage::CopyDst) == 0) {
        return fail(destination.label(), "the destination buffer lacks the copy-destination usage");
    }
    // Buffers that compare equal are refused whatever their ranges.
    if (source == destination) return fail(source.label(), "source and destination are one buffer");
    // Example: 12 bytes from offset 4 to offset 8 pass; 6 bytes, or any offset of 2, fail.
    if (size % 4 != 0 || source_offset % 4 != 0 || destination_offset % 4 != 0) {
        return fail(source.label(), "size and offsets must be multiples of 4 bytes");
    }
    // Same overflow-free form as Buffer::read: the offset against the size first, then the length
    // against what is left after it.
    if (source_offset > source.size() || size > source.size() - source_offset) {
        return fail(source.label(), std::to_string(size) + " bytes at " +
                                        std::to_string(source_offset) +
                                        " lie outside the source of " + std::to_string(source.size()));
    }
    if (destination_offset > destination.size() ||
        size > destination.size() - destination_offset) {
        return fail(destination.label(), std::to_string(size) + " bytes at " +
                                             std::to_string(destination_offset) +
                                             " lie outside the destination of " +
                                             std::to_string(destination.size()));
    }
    // A zero-sized copy that passed every check neither issues a barrier nor calls GL.
    if (size == 0) return;
    // The destination is about to be overwritten, so a barrier comes first if a draw since the
    // last barrier used it.
    detail::before_buffer_change(*state_->device, *destination.state());
    glCopyNamedBufferSubData(source.gl_name(), destination.gl_name(),
                             static_cast<GLintptr>(source_offset),
                             static_cast<GLintptr>(destination_offset), static_cast<GLsizeiptr>(size));
    state_->device->check_gl(destination.label(), "copying between buffers");
}

CommandBuffer CommandEncoder::finish() {
    if (!state_) return CommandBuffer();
    // An open pass is reported, but the encoder is still marked finished, so later commands are
    // refused.
    if (state_->pass_open) {
        state_->device->report(state_->label, "finish while a render pass is open");
    }
    state_->finished = true;
    return CommandBuffer(state_->label);
}

}  // namespace gpu
